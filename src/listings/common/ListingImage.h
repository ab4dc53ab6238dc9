#pragma once

#include "core/store/Row.h"

#include <QString>

#include <vector>

namespace zd {

// One image that passed the image check, as both listing generators read it from their
// products_images_ok table; a missing column reads like NULL.
struct ListingImage {
    QString imageUrl;                              // "" when NULL
    QString imageType = QStringLiteral("gallery"); // "gallery" when NULL
    qint64 sortOrder = 0;                          // 0 when missing or not an integer
    bool hasChineseText = false;                   // an integer of 1 or more
    bool hasWatermark = false;

    static ListingImage fromRow(const Row &row);
    bool operator==(const ListingImage &) const = default;
};

// The images of type "gallery", by sort order (ties keep their order).
std::vector<ListingImage> galleryImages(const std::vector<ListingImage> &images);
// Moves the first image without Chinese text and without watermark to the front; the others
// keep their order.
void moveCleanImageFirst(std::vector<ListingImage> &images);

} // namespace zd
