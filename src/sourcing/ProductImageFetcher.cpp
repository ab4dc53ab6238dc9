#include "sourcing/ProductImageFetcher.h"

#include "core/net/HttpClient.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <mutex>

namespace zd {

namespace {

FetchedImage tooLarge(const QSize &size, qint64 maxPixels)
{
    return {QImage(), QStringLiteral("picture too large: ") + QString::number(size.width()) + QLatin1Char('x') +
                          QString::number(size.height()) + QStringLiteral(" pixels (limit ") +
                          QString::number(maxPixels) + QLatin1Char(')')};
}

// The decoder refuses, process-wide, any picture whose decoded form exceeds its allocation
// limit (128 MB by default), which would turn pictures inside our own pixel limit into
// "cannot decode". Raise it to what each fetcher's limit needs, so a fetcher with a small limit
// that decodes first does not leave the decoder too tight for a larger one; never lower it.
void allowDecodingUpTo(qint64 maxPixels)
{
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    const qint64 neededMb = std::min<qint64>(maxPixels * 4 / (1024 * 1024) + 16, 1024);
    const int current = QImageReader::allocationLimit();
    if (current != 0 && current < neededMb)
        QImageReader::setAllocationLimit(static_cast<int>(neededMb));
}

} // namespace

FetchedImage ProductImageFetcher::decode(const QByteArray &bytes) const
{
    if (bytes.isEmpty())
        return {QImage(), QStringLiteral("empty response body")};
    allowDecodingUpTo(limits_.maxPixels);

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize announced = reader.size();
    if (announced.isValid() && qint64(announced.width()) * announced.height() > limits_.maxPixels)
        return tooLarge(announced, limits_.maxPixels);

    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        const QString why = reader.errorString();
        return {QImage(),
                QStringLiteral("not a readable picture") + (why.isEmpty() ? QString() : QStringLiteral(": ") + why)};
    }
    // Formats that tell their size only while decoding: the allocation limit kept the decoder
    // bounded, and the rule still holds for what came out.
    if (qint64(image.width()) * image.height() > limits_.maxPixels)
        return tooLarge(image.size(), limits_.maxPixels);
    return {std::move(image), QString()};
}

FetchedImage ProductImageFetcher::fetch(const QString &url, std::stop_token stop) const
{
    HttpRequest request;
    request.url = url;
    request.timeout = limits_.timeout;
    request.maxBytes = limits_.maxBytes;
    HttpResponse response;
    try {
        response = HttpClient::send(request, stop);
    } catch (const HttpError &e) {
        return {QImage(), QStringLiteral("download failed: ") + e.description()};
    }
    if (response.status != 200)
        return {QImage(), QStringLiteral("HTTP status ") + QString::number(response.status)};
    return decode(response.body);
}

} // namespace zd
