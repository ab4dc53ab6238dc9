// The zip reader on arbitrary bytes: the central directory walk, the name and size checks,
// and reading every entry (local header, inflate, CRC). Any crash, sanitizer report or
// broken invariant is a finding; ArchiveError is the expected answer to bad input.
#include "listings/xlsx/ZipArchive.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView archive(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const auto entries = zd::ZipArchive::parseCentralDirectory(archive);
        zd::ZipArchive::checkEntries(entries);
        for (const auto &entry : entries) {
            // A name that passed the checks must stay below the destination.
            const QString joined = QDir::cleanPath(QStringLiteral("/dest/") + entry.filename);
            if (!joined.startsWith(QStringLiteral("/dest/")) && joined != QStringLiteral("/dest"))
                __builtin_trap();
            if (entry.isFolder())
                continue;
            try {
                const QByteArray bytes = zd::ZipArchive::readEntryBytes(entry, archive);
                if (quint64(bytes.size()) != entry.uncompressedSize && entry.method == 8)
                    __builtin_trap(); // inflate must end exactly at the declared size
            } catch (const zd::ZipArchive::ArchiveError &) {
            }
        }
    } catch (const zd::ZipArchive::ArchiveError &) {
    }
    return 0;
}
