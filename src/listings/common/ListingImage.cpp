/*
 * Reads image rows into ListingImage values and orders image lists for listings: it picks the
 * gallery images in sort order and moves the first image without Chinese text or watermark to the
 * front.
 */
#include "listings/common/ListingImage.h"

#include <algorithm>

namespace zd {

namespace {

bool flag(const Row &row, const QString &column)
{
    const std::optional<qint64> value = row.intValue(column);
    // Any integer of 1 or more counts as set; 0, a negative number, NULL or a non-integer counts
    // as unset.
    return value && *value >= 1;
}

} // namespace

ListingImage ListingImage::fromRow(const Row &row)
{
    ListingImage image;
    image.imageUrl = row.string(QStringLiteral("image_url")).value_or(QString());
    image.imageType = row.string(QStringLiteral("image_type")).value_or(QStringLiteral("gallery"));
    image.sortOrder = row.intValue(QStringLiteral("sort_order")).value_or(0);
    image.hasChineseText = flag(row, QStringLiteral("has_chinese_text"));
    image.hasWatermark = flag(row, QStringLiteral("has_watermark"));
    return image;
}

std::vector<ListingImage> galleryImages(const std::vector<ListingImage> &images)
{
    std::vector<ListingImage> gallery;
    std::copy_if(images.begin(), images.end(), std::back_inserter(gallery),
                 [](const ListingImage &image) { return image.imageType == QLatin1String("gallery"); });
    std::stable_sort(gallery.begin(), gallery.end(),
                     [](const ListingImage &a, const ListingImage &b) { return a.sortOrder < b.sortOrder; });
    return gallery;
}

void moveCleanImageFirst(std::vector<ListingImage> &images)
{
    const auto clean = std::find_if(images.begin(), images.end(), [](const ListingImage &image) {
        return !image.hasChineseText && !image.hasWatermark;
    });
    if (clean != images.end())
        std::rotate(images.begin(), clean, clean + 1);
}

} // namespace zd
