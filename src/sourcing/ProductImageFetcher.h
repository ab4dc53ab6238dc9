#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <chrono>
#include <stop_token>

namespace zd {

// A downloaded and decoded product picture, or why there is none.
struct FetchedImage {
    QImage image;
    QString problem; // empty when `image` holds the picture

    bool usable() const { return problem.isEmpty(); }
};

// Downloads product pictures over http or https and decodes them, refusing what would be
// unsafe or pointless to read: non-200 answers, oversized bodies, bytes that are no picture,
// and pictures whose header announces more pixels than the limit (checked before decoding, so
// a small file cannot make the decoder allocate gigabytes).
class ProductImageFetcher {
public:
    struct Limits {
        // The longest wait without data, as for any page load.
        std::chrono::milliseconds timeout{15000};
        // Product pictures are well under a few megabytes; this leaves room for long detail strips.
        qint64 maxBytes = 32LL * 1024 * 1024;
        // About 40 megapixels: 160 MB once decoded.
        qint64 maxPixels = 40'000'000;
    };

    ProductImageFetcher() = default;
    explicit ProductImageFetcher(Limits limits) : limits_(limits) {}

    // Never throws, except zd::Cancelled when `stop` is triggered during the download.
    FetchedImage fetch(const QString &url, std::stop_token stop = {}) const;
    // The decoding half on its own.
    FetchedImage decode(const QByteArray &bytes) const;

    const Limits &limits() const { return limits_; }

private:
    Limits limits_;
};

} // namespace zd
