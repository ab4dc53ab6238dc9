#pragma once

#include "ExternalTool.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd::test {

// One entry of an archive crafted byte by byte, to give the reader what no honest writer makes.
struct RawEntry {
    QByteArray name;
    QByteArray content;                // uncompressed bytes
    quint16 method = 8;                // 8 deflates `content`; any other method stores it as it is
    std::optional<QByteArray> payload; // bytes placed in the archive instead
    std::optional<quint32> crc;        // instead of the CRC-32 of `content`
    std::optional<quint32> compressedSize;
    std::optional<quint32> uncompressedSize;
};
// A complete archive: local headers with data, central directory, end record with `comment`.
QByteArray buildZip(const QList<RawEntry> &entries, const QByteArray &comment = QByteArray());

// Everything below `root`: relative path to content, folders as "name/" with no content.
QMap<QString, QByteArray> treeOf(const QString &root);
// Writes a small tree of files (relative path to content; a name ending in "/" is a folder).
void makeTree(const QString &root, const QMap<QString, QByteArray> &tree);

} // namespace zd::test
