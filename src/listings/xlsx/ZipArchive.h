#pragma once

#include "core/Error.h"
#include "core/files/AtomicFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace zd {

// The program's own reader and writer of zip archives, the container of xlsx workbooks. It
// covers what workbooks need: entries stored (method 0) or raw-deflated (method 8), one disk,
// no encryption, no zip64, no comments and no extra fields written. Stateless; every failure
// is thrown: ArchiveError for the archive itself, zd::Error of domain "File" for the file system.
class ZipArchive {
public:
    class ArchiveError;

    // Creates `destination` with its missing parents and unpacks every entry below it, in
    // central-directory order, with every CRC-32 checked. Nothing is ever written outside the
    // destination: unsafe names and oversized entries refuse the whole archive before the first
    // entry is written, and no symbolic link below the destination is followed.
    static void unzip(const QString &archive, const QString &destination);

    // Packs every folder and file below `directory` (names beginning with a period included)
    // into `output`: folders as stored entries ending in "/", empty files stored, other files
    // raw-deflated, in path order. The archive is built beside `output` and renamed over it, so
    // a failure leaves any earlier file there untouched. A missing folder gives an empty archive.
    // `sweep` says whether `output`'s folder is the program's own, cleared of stale temporaries
    // first (see AtomicFile.h).
    static void zip(const QString &directory, const QString &output, TemporarySweep sweep = TemporarySweep::Off);

    // Unpacking limits against archives built to exhaust memory or disk.
    static constexpr quint64 kMaxEntrySize = 256ull << 20;
    static constexpr quint64 kMaxExpansion = 1100; // deflate itself never exceeds about 1032
    static constexpr quint64 kMaxArchiveSize = 1ull << 30;

    // The building blocks of unzip, public for the tests and the fuzz target.
    struct Entry {
        QString filename; // the stored name as UTF-8; empty when the bytes are not valid UTF-8
        quint16 method = 0;
        quint32 crc = 0;
        quint32 compressedSize = 0;
        quint32 uncompressedSize = 0;
        quint32 localHeaderOffset = 0;

        // A folder entry: its name ends in "/". An entry of size 0 without it is an empty file.
        bool isFolder() const { return filename.endsWith(QLatin1Char('/')); }
    };
    // The central directory, every header bounds-checked; throws invalidArchive.
    static QList<Entry> parseCentralDirectory(QByteArrayView archive);
    // Refuses unsafe names and the entries beyond the limits above; throws invalidArchive.
    static void checkEntries(const QList<Entry> &entries);
    // An entry's uncompressed bytes with the CRC-32 verified; throws invalidArchive,
    // unsupportedMethod, crcMismatch or inflateFailed.
    static QByteArray readEntryBytes(const Entry &entry, QByteArrayView archive);
    // A raw deflate stream that must end exactly at `uncompressedSize` bytes.
    static QByteArray inflateRaw(QByteArrayView data, quint32 uncompressedSize);
    static QByteArray deflateRaw(QByteArrayView data);
    static quint32 crc32Of(QByteArrayView data);
};

// The container's errors. description() is the user text ("invalid zip archive: ..."),
// describe() the case name with its values: crcMismatch(filename: "a.xml", expected: 1, got: 2).
class ZipArchive::ArchiveError : public Error {
public:
    enum Case {
        ReadFailed = 1,
        WriteFailed,
        InvalidArchive,
        UnsupportedMethod,
        CrcMismatch,
        DeflateFailed,
        InflateFailed,
    };

    static ArchiveError readFailed(const QString &text);
    static ArchiveError writeFailed(const QString &text);
    static ArchiveError invalidArchive(const QString &text);
    static ArchiveError unsupportedMethod(quint16 method, const QString &filename);
    static ArchiveError crcMismatch(const QString &filename, quint32 expected, quint32 got);
    static ArchiveError deflateFailed(qint32 status);
    static ArchiveError inflateFailed(qint32 status);

    Case archiveCase() const noexcept { return static_cast<Case>(code()); }
    QString describe() const override;

private:
    ArchiveError(Case c, QString description, QList<CaseValue> values);
    QList<CaseValue> values_;
};

} // namespace zd
