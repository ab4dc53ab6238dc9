#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace zd {

// What the chat's input bar takes from files: picked, pasted and dropped images and picked text
// files. Plain blocking functions, run on a worker; nothing here touches the chat's state.
namespace ChatAttachments {

// An image to attach: the picture, its bytes exactly as read (never re-encoded) and the name
// the chip shows.
struct Image {
    QImage image;
    QByteArray bytes;
    QString fileName;
};
// A text file to append to the composer: the whole piece to append, fence included.
struct Text {
    QString appended;
};
// Nothing to do: the file could not be read, did not decode, or was not valid UTF-8.
using Picked = std::variant<std::monostate, Image, Text>;

// The extensions the file dialog offers (lower case).
const QStringList &pickableExtensions();
// The extensions whose files are read as images (lower case); every other file is read as text.
const QStringList &imageExtensions();

// The graphemes of a text file kept in the composer.
inline constexpr qsizetype kTextFileGraphemes = 10000;

// A picked file: an image by its extension (compared in lower case), else a text file. A text
// file is checked as UTF-8 while it is read in pieces; only its first kTextFileGraphemes
// graphemes are kept, fenced as "\n\n[File: <name>]\n```\n<text>\n```".
Picked readPickedFile(const QString &path);

// The first `graphemes` graphemes of a file that is valid UTF-8 from start to end, read in
// pieces of `pieceBytes`; nothing when it cannot be read or is not UTF-8.
std::optional<QString> readUtf8Prefix(const QString &path, qsizetype graphemes, qsizetype pieceBytes = 1 << 16);

// One dropped item: image data carried by the drag, or a local file.
struct Dropped {
    QByteArray data;
    QString localFile;
};
// The name a dropped image is attached under.
inline const QString kDroppedImageName = QStringLiteral("dropped-image.png");
// The last dropped item that decodes as an image, named kDroppedImageName; nothing when none
// does (text files and unreadable files are passed over).
std::optional<Image> readDroppedImage(const QList<Dropped> &items);

// The name a pasted image is attached under.
inline const QString kPastedImageName = QStringLiteral("clipboard.png");

} // namespace ChatAttachments
} // namespace zd
