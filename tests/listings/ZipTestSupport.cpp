/*
 * Builds zip archives byte by byte from RawEntry descriptions whose CRC, sizes and payload can be
 * overridden, and converts between a folder on disk and a map from relative path to content.
 * buildZip writes each local header with its data straight into the output while collecting the
 * matching central-directory records in a second buffer, then appends that directory and the end
 * record after the last entry. treeOf and makeTree share one key convention, a trailing '/' for a
 * folder, so a map written by makeTree reads back equal through treeOf once parent folders are
 * added.
 */
#include "ZipTestSupport.h"

#include "listings/xlsx/ZipArchive.h"
#include "support/TempHome.h"

#include <QDataStream>
#include <QDir>
#include <QDirIterator>

namespace zd::test {

QByteArray buildZip(const QList<RawEntry> &entries, const QByteArray &comment)
{
    QByteArray out;
    QByteArray central;
    QDataStream local(&out, QIODevice::WriteOnly);
    QDataStream directory(&central, QIODevice::WriteOnly);
    local.setByteOrder(QDataStream::LittleEndian);
    directory.setByteOrder(QDataStream::LittleEndian);
    for (const RawEntry &e : entries) {
        // An explicit payload wins; otherwise method 8 gets raw deflate and any other method the
        // content as is. The CRC and uncompressed size still describe content, while the
        // compressed size describes the bytes actually written, unless each is overridden.
        const QByteArray data = e.payload ? *e.payload : e.method == 8 ? ZipArchive::deflateRaw(e.content) : e.content;
        const quint32 crc = e.crc ? *e.crc : ZipArchive::crc32Of(e.content);
        const quint32 csize = e.compressedSize ? *e.compressedSize : quint32(data.size());
        const quint32 usize = e.uncompressedSize ? *e.uncompressedSize : quint32(e.content.size());
        // Offset of this local header, kept for the central record so a reader can find the entry
        // from the directory.
        const quint32 offset = quint32(out.size());
        const quint16 dosDate = 0x21; // 1980-01-01
        // Local header in zip field order: signature, version needed, flags 0, method, time 0,
        // date, CRC, both sizes, name length, and an extra-field length of 0.
        local << quint32(0x04034B50) << quint16(20) << quint16(0) << e.method << quint16(0) << dosDate << crc << csize
              << usize << quint16(e.name.size()) << quint16(0);
        local.writeRawData(e.name.constData(), int(e.name.size()));
        local.writeRawData(data.constData(), int(data.size()));

        // The central record repeats method, date, CRC and sizes; comment length, disk number,
        // internal and external attributes are all zero, so no file modes are recorded.
        directory << quint32(0x02014B50) << quint16(0x031E) << quint16(20) << quint16(0) << e.method << quint16(0)
                  << dosDate << crc << csize << usize << quint16(e.name.size()) << quint16(0) << quint16(0)
                  << quint16(0) << quint16(0) << quint32(0) << offset;
        directory.writeRawData(e.name.constData(), int(e.name.size()));
    }
    // The directory's offset is the length of everything before it, taken before the directory is
    // appended.
    const quint32 centralOffset = quint32(out.size());
    local.writeRawData(central.constData(), int(central.size()));
    // End record: both disk numbers zero, the entry count twice, then the directory's size and
    // offset and the comment length.
    local << quint32(0x06054B50) << quint16(0) << quint16(0) << quint16(entries.size()) << quint16(entries.size())
          << quint32(central.size()) << centralOffset << quint16(comment.size());
    local.writeRawData(comment.constData(), int(comment.size()));
    return out;
}

QMap<QString, QByteArray> treeOf(const QString &root)
{
    QMap<QString, QByteArray> tree;
    const QDir base(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = base.relativeFilePath(path);
        // Folders, empty ones included, become 'rel/' with no content; QDir::Hidden in the filter
        // is what brings in dot-named files such as '.rels'.
        if (it.fileInfo().isDir())
            tree.insert(rel + QLatin1Char('/'), QByteArray());
        else
            tree.insert(rel, readFile(path));
    }
    return tree;
}

void makeTree(const QString &root, const QMap<QString, QByteArray> &tree)
{
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        // Keys are visited in QMap's sorted order; a trailing '/' makes a folder with mkpath,
        // anything else a file.
        if (it.key().endsWith(QLatin1Char('/')))
            QDir().mkpath(root + QLatin1Char('/') + it.key());
        else
            writeFile(root + QLatin1Char('/') + it.key(), it.value());
    }
}

} // namespace zd::test
