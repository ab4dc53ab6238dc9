#include "gui/chat/ChatAttachments.h"

#include "core/text/Text.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace zd::ChatAttachments {

namespace {

// A text longer than this many UTF-16 units is cut at kTextFileGraphemes graphemes even if
// the count has not shown that much yet (a file of endless combining marks is not held whole).
constexpr qsizetype kMaxKeptUnits = qsizetype(4) << 20;

// The bytes of a regular file (devices and pipes never end, folders have none).
std::optional<QByteArray> readWhole(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace

const QStringList &pickableExtensions()
{
    static const QStringList extensions{QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                        QStringLiteral("gif"),  QStringLiteral("bmp"),  QStringLiteral("tif"),
                                        QStringLiteral("tiff"), QStringLiteral("webp"), QStringLiteral("heic"),
                                        QStringLiteral("pdf"),  QStringLiteral("txt"),  QStringLiteral("md"),
                                        QStringLiteral("json"), QStringLiteral("yaml"), QStringLiteral("yml"),
                                        QStringLiteral("csv"),  QStringLiteral("log")};
    return extensions;
}

const QStringList &imageExtensions()
{
    static const QStringList extensions{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                        QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("tiff"),
                                        QStringLiteral("webp")};
    return extensions;
}

std::optional<QString> readUtf8Prefix(const QString &path, qsizetype graphemes, qsizetype pieceBytes)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QString kept;
    bool full = false;
    QByteArray pending; // read, not decoded yet: a piece, and the cut sequence before it
    QByteArray piece(pieceBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(piece.data(), piece.size());
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        pending.append(piece.constData(), n);
        const qsizetype whole = text::utf8BoundaryPrefix(pending);
        const std::optional<QString> decoded = text::decodeUtf8(QByteArrayView(pending).first(whole));
        if (!decoded)
            return std::nullopt;
        pending.remove(0, whole);
        if (full)
            continue; // the rest is only checked
        kept += *decoded;
        // Appending text can move only the last grapheme boundary, so the first `graphemes`
        // are settled once two more have begun.
        if (kept.size() > graphemes + 1 && (kept.size() > kMaxKeptUnits || text::graphemeCount(kept) > graphemes + 1)) {
            kept = text::graphemePrefix(kept, graphemes);
            full = true;
        }
    }
    if (!pending.isEmpty())
        return std::nullopt; // the file ends inside a sequence
    return full ? kept : text::graphemePrefix(kept, graphemes);
}

Picked readPickedFile(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (imageExtensions().contains(info.suffix().toLower())) {
        std::optional<QByteArray> bytes = readWhole(path);
        if (!bytes)
            return {};
        QImage image = QImage::fromData(*bytes);
        if (image.isNull())
            return {};
        return Image{std::move(image), std::move(*bytes), name};
    }
    const std::optional<QString> text = readUtf8Prefix(path, kTextFileGraphemes);
    if (!text)
        return {};
    return Text{QStringLiteral("\n\n[File: ") + name + QStringLiteral("]\n```\n") + *text + QStringLiteral("\n```")};
}

std::optional<Image> readDroppedImage(const QList<Dropped> &items)
{
    std::optional<Image> last;
    for (const Dropped &item : items) {
        // A file is read only when its first bytes look like an image.
        if (!item.localFile.isEmpty() && !QImageReader(item.localFile).canRead())
            continue;
        std::optional<QByteArray> bytes =
            item.localFile.isEmpty() ? std::optional(item.data) : readWhole(item.localFile);
        if (!bytes || bytes->isEmpty())
            continue;
        QImage image = QImage::fromData(*bytes);
        if (!image.isNull())
            last = Image{std::move(image), std::move(*bytes), kDroppedImageName};
    }
    return last;
}

} // namespace zd::ChatAttachments
