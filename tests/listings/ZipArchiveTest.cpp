// The zip container on its own: the bytes it writes, and how its reader treats damaged,
// hostile and unusual archives.
#include "ZipTestSupport.h"
#include "listings/xlsx/ZipArchive.h"
#include "support/TempHome.h"

#include <QDir>
#include <QMap>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using zd::ZipArchive;
using ArchiveError = zd::ZipArchive::ArchiveError;
using zd::test::buildZip;
using zd::test::RawEntry;
using zd::test::readFile;
using zd::test::treeOf;
using zd::test::writeFile;

namespace {

// Reads a little-endian 16-bit field at byte at, the byte order zip uses for every number. There
// is no bounds check, so at+1 must lie inside b.
quint16 u16(const QByteArray &b, qsizetype at)
{
    return quint16(uchar(b[at]) | uchar(b[at + 1]) << 8);
}

// Reads a little-endian 32-bit field as two 16-bit halves, low half first.
quint32 u32(const QByteArray &b, qsizetype at)
{
    return quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16;
}

// Each test runs inside a temporary home folder from TempHomeTest, and path maps a relative name
// to a file in that folder.
class ZipArchiveTest : public zd::test::TempHomeTest {
protected:
    QString path(const QString &relative) const { return homeFile(relative); }

    // Unpacks crafted bytes into "out" and returns the error thrown.
    ArchiveError unzipError(const QByteArray &archive)
    {
        // The bytes always go to in.zip and unpack into out, so callers inspect out afterwards.
        writeFile(path(QStringLiteral("in.zip")), archive);
        try {
            ZipArchive::unzip(path(QStringLiteral("in.zip")), path(QStringLiteral("out")));
        } catch (const ArchiveError &e) {
            return e;
        }
        // Getting here means unzip succeeded. The test is marked failed, and an empty readFailed
        // error is returned so the caller's checks still have an object to look at.
        ADD_FAILURE() << "no ArchiveError";
        return ArchiveError::readFailed(QString());
    }
};

TEST_F(ZipArchiveTest, EmptyOrMissingFolderPacksToBareEndRecord)
{
    // Only "empty" is created, so the loop covers both an existing empty folder and a folder that
    // does not exist.
    QDir().mkpath(path(QStringLiteral("empty")));
    for (const QString &folder : {path(QStringLiteral("empty")), path(QStringLiteral("missing"))}) {
        ZipArchive::zip(folder, path(QStringLiteral("a.zip")));
        // Both give a single 22-byte end record: its four-byte signature followed by eighteen zero
        // bytes, meaning no entries, no directory and no comment.
        EXPECT_EQ(readFile(path(QStringLiteral("a.zip"))), QByteArray::fromHex("504b0506") + QByteArray(18, '\0'));
    }
}

TEST_F(ZipArchiveTest, EmptyFileIsStoredWithTheFormatsLayout)
{
    writeFile(path(QStringLiteral("src/a.txt")), QByteArray());
    ZipArchive::zip(path(QStringLiteral("src")), path(QStringLiteral("a.zip")));
    const QByteArray z = readFile(path(QStringLiteral("a.zip")));
    // 35 is the 30-byte local header plus the five-byte name, 51 is the 46-byte central header
    // plus the name, and 22 is the end record. An empty stored file adds no data bytes.
    ASSERT_EQ(z.size(), 35 + 51 + 22);
    // Local header: version 20, no flags, stored, CRC and sizes 0, name length 5, no extra.
    EXPECT_EQ(u32(z, 0), 0x04034B50u);
    // Local header offsets: 4 version needed, 6 flags, 8 method, 14 CRC, 18 compressed size, 22
    // uncompressed size, 26 name length, 28 extra length, and 30 the name itself.
    EXPECT_EQ(u16(z, 4), 20);
    EXPECT_EQ(u16(z, 6), 0);
    EXPECT_EQ(u16(z, 8), 0) << "an empty file is stored, not an empty deflate stream";
    EXPECT_EQ(u32(z, 14), 0u);
    EXPECT_EQ(u32(z, 18), 0u);
    EXPECT_EQ(u32(z, 22), 0u);
    EXPECT_EQ(u16(z, 26), 5);
    EXPECT_EQ(u16(z, 28), 0);
    EXPECT_EQ(z.mid(30, 5), QByteArray("a.txt"));
    // Central header at 35: made by UNIX 3.0, file mode 0644, local header at 0.
    EXPECT_EQ(u32(z, 35), 0x02014B50u);
    // 0x031E holds the host in the high byte (3) and version 30, read as 3.0, in the low byte.
    EXPECT_EQ(u16(z, 35 + 4), 0x031E);
    EXPECT_EQ(u16(z, 35 + 6), 20);
    EXPECT_EQ(u16(z, 35 + 10), 0);
    EXPECT_EQ(u16(z, 35 + 30), 0);
    EXPECT_EQ(u16(z, 35 + 32), 0);
    // The external attributes carry the UNIX mode in their high 16 bits: the regular-file type
    // with permissions 0644.
    EXPECT_EQ(u32(z, 35 + 38), 0100644u << 16);
    EXPECT_EQ(u32(z, 35 + 42), 0u);
    // End record: one entry, directory of 51 bytes at 35, no comment.
    EXPECT_EQ(u32(z, 86), 0x06054B50u);
    EXPECT_EQ(u16(z, 86 + 8), 1);
    EXPECT_EQ(u16(z, 86 + 10), 1);
    // A directory size of 51 at offset 35 puts the end record at byte 86.
    EXPECT_EQ(u32(z, 86 + 12), 51u);
    EXPECT_EQ(u32(z, 86 + 16), 35u);
    EXPECT_EQ(u16(z, 86 + 20), 0);
}

TEST_F(ZipArchiveTest, WorkbookFolderPacksInPathOrderAndComesBackWhole)
{
    // 70000 pseudo-random bytes made from a multiplicative hash of each index. They are not
    // expected to shrink under deflate, so they show that method 8 is used anyway.
    QByteArray noise(70000, Qt::Uninitialized);
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    // The tree holds a UTF-8 file name, an empty file, an explicit empty folder, and "xl.txt",
    // whose name is ordered against the "xl/" entries.
    const QMap<QString, QByteArray> tree{
        {QStringLiteral("[Content_Types].xml"), "<Types/>"},
        {QStringLiteral("_rels/.rels"), "<Relationships/>"},
        {QStringLiteral("xl/workbook.xml"), QByteArray(5000, 'w')},
        {QStringLiteral("xl/worksheets/sheet1.xml"), "<worksheet/>"},
        {QStringLiteral("xl/media/noise.bin"), noise},
        {QStringLiteral("xl/empty.txt"), QByteArray()},
        {QStringLiteral("xl/printerSettings/"), QByteArray()},
        {QStringLiteral("xl.txt"), "sorts between xl and xl/..."},
        {QStringLiteral("名前.xml"), "utf-8 name"},
    };
    zd::test::makeTree(path(QStringLiteral("src")), tree);
    ZipArchive::zip(path(QStringLiteral("src")), path(QStringLiteral("book.xlsx")));

    const QByteArray z = readFile(path(QStringLiteral("book.xlsx")));
    // Reading the directory straight from the bytes checks what zip wrote, without going through
    // unzip.
    const auto entries = ZipArchive::parseCentralDirectory(z);
    QStringList names;
    for (const auto &e : entries) {
        names.append(e.filename);
        // Folder entries are stored with no data, and every file with content is deflated.
        if (e.isFolder()) {
            EXPECT_EQ(e.method, 0);
            EXPECT_EQ(e.compressedSize, 0u);
        } else if (e.uncompressedSize > 0) {
            EXPECT_EQ(e.method, 8) << "deflated even when it does not shrink: " << e.filename.toStdString();
        }
    }
    // Each intermediate folder gets its own entry ahead of its contents. "xl.txt" comes after the
    // "xl/" entry but before "xl/empty.txt".
    EXPECT_EQ(names, (QStringList{
                         QStringLiteral("[Content_Types].xml"),
                         QStringLiteral("_rels/"),
                         QStringLiteral("_rels/.rels"),
                         QStringLiteral("xl/"),
                         QStringLiteral("xl.txt"),
                         QStringLiteral("xl/empty.txt"),
                         QStringLiteral("xl/media/"),
                         QStringLiteral("xl/media/noise.bin"),
                         QStringLiteral("xl/printerSettings/"),
                         QStringLiteral("xl/workbook.xml"),
                         QStringLiteral("xl/worksheets/"),
                         QStringLiteral("xl/worksheets/sheet1.xml"),
                         QStringLiteral("名前.xml"),
                     }));

    ZipArchive::unzip(path(QStringLiteral("book.xlsx")), path(QStringLiteral("back")));
    // Unpacking also recreates the folder entries that zip added, so the expected tree gains each
    // of them with no data.
    QMap<QString, QByteArray> expected = tree;
    for (const QString &folder : {QStringLiteral("_rels/"), QStringLiteral("xl/"), QStringLiteral("xl/media/"),
                                  QStringLiteral("xl/worksheets/")})
        expected.insert(folder, QByteArray());
    EXPECT_EQ(treeOf(path(QStringLiteral("back"))), expected);
}

// Entries far larger than the pieces they are read, compressed and inflated in: the compressed
// bytes are those of one deflate of the whole file, and they unpack to the same bytes.
TEST_F(ZipArchiveTest, LargeEntriesGoThroughInPiecesUnchanged)
{
    QByteArray text;
    // About 3 MB of repetitive, row-like text that compresses well.
    for (int i = 0; text.size() < 3'000'000; ++i)
        text += "<row r=\"" + QByteArray::number(i) + "\"><c t=\"inlineStr\"><is><t>" +
                QByteArray::number(qint64(i) * 2654435761 % 1000003) + "</t></is></c></row>";
    QByteArray noise(700'000, Qt::Uninitialized);
    quint32 x = 12345;
    // A linear congruential sequence that keeps the top byte of each step.
    for (char &c : noise)
        c = char((x = x * 1103515245 + 12345) >> 24); // barely compressible
    writeFile(path(QStringLiteral("src/xl/worksheets/sheet1.xml")), text);
    writeFile(path(QStringLiteral("src/noise.bin")), noise);
    ZipArchive::zip(path(QStringLiteral("src")), path(QStringLiteral("big.zip")));

    const QByteArray z = readFile(path(QStringLiteral("big.zip")));
    const QMap<QString, QByteArray> files{{QStringLiteral("noise.bin"), noise},
                                          {QStringLiteral("xl/worksheets/sheet1.xml"), text}};
    for (const auto &entry : ZipArchive::parseCentralDirectory(z)) {
        if (entry.isFolder())
            continue;
        SCOPED_TRACE(entry.filename.toStdString());
        // Every file entry here is one of the two files written, so value() always finds its
        // bytes.
        const QByteArray &original = files.value(entry.filename);
        // A single deflateRaw over the whole file is the reference. The archive's compressed size
        // and bytes must both equal it, so writing in pieces must not change the stream.
        const QByteArray deflated = ZipArchive::deflateRaw(original);
        EXPECT_EQ(entry.compressedSize, quint32(deflated.size()));
        // Entry data begins after the 30-byte local header and the UTF-8 name. This relies on the
        // local header having no extra field, as the empty-file test shows for zip's output.
        EXPECT_TRUE(z.mid(entry.localHeaderOffset + 30 + entry.filename.toUtf8().size(), deflated.size()) == deflated);
        EXPECT_EQ(entry.crc, ZipArchive::crc32Of(original));
        // readEntryBytes inflates the entry from the whole archive's bytes and must return the
        // original.
        EXPECT_TRUE(ZipArchive::readEntryBytes(entry, z) == original);
    }
    ZipArchive::unzip(path(QStringLiteral("big.zip")), path(QStringLiteral("back")));
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        EXPECT_TRUE(readFile(path(QStringLiteral("back/")) + it.key()) == it.value()) << it.key().toStdString();
}

TEST_F(ZipArchiveTest, PackingReplacesOutputAtomically)
{
    writeFile(path(QStringLiteral("src/a.txt")), "new content");
    writeFile(path(QStringLiteral("out.zip")), "earlier archive");
    // Packing over an existing output replaces it whole, and the new archive gets mode 0644.
    ZipArchive::zip(path(QStringLiteral("src")), path(QStringLiteral("out.zip")));
    EXPECT_EQ(zd::test::fileMode(path(QStringLiteral("out.zip"))), 0644u);
    ZipArchive::unzip(path(QStringLiteral("out.zip")), path(QStringLiteral("back")));
    EXPECT_EQ(readFile(path(QStringLiteral("back/a.txt"))), QByteArray("new content"));

    // A file too large for the format fails after earlier entries went out: the earlier
    // archive stays and no partial file is left beside it. (Sparse: it takes no disk.)
    writeFile(path(QStringLiteral("src/z.bin")), QByteArray());
    // Growing the empty file to 0x100000000 bytes, one more than a 32-bit size field can hold,
    // gives a sparse file whose size the format cannot record.
    ASSERT_EQ(::truncate(QFile::encodeName(path(QStringLiteral("src/z.bin"))).constData(), 0x100000000ll), 0);
    const QByteArray before = readFile(path(QStringLiteral("out.zip")));
    try {
        // a.txt still packs before z.bin fails, so the error arrives after part of the new archive
        // was produced.
        ZipArchive::zip(path(QStringLiteral("src")), path(QStringLiteral("out.zip")));
        FAIL() << "no error";
    } catch (const ArchiveError &e) {
        EXPECT_EQ(e.archiveCase(), ArchiveError::WriteFailed);
        EXPECT_TRUE(e.description().contains(QStringLiteral("z.bin"))) << e.description().toStdString();
    }
    // The earlier archive is byte-for-byte unchanged, and no hidden file starting with ".out.zip"
    // is left in the home folder.
    EXPECT_EQ(readFile(path(QStringLiteral("out.zip"))), before);
    EXPECT_EQ(QDir(home()).entryList(QStringList{QStringLiteral(".out.zip*")}, QDir::Hidden | QDir::Files),
              QStringList());
}

TEST_F(ZipArchiveTest, OutputInMissingFolderIsWriteFailedNamingThePath)
{
    writeFile(path(QStringLiteral("src/a.txt")), "x");
    const QString out = path(QStringLiteral("no/such/out.zip"));
    try {
        ZipArchive::zip(path(QStringLiteral("src")), out);
        FAIL() << "no error";
    } catch (const ArchiveError &e) {
        // description gives the readable message, while describe prints the case name with its
        // argument quoted.
        EXPECT_EQ(e.description(),
                  QStringLiteral("zip write failed: could not open ") + out + QStringLiteral(" for writing"));
        EXPECT_EQ(e.describe(),
                  QStringLiteral("writeFailed(\"could not open ") + out + QStringLiteral(" for writing\")"));
    }
}

TEST_F(ZipArchiveTest, SymlinksAndSpecialFilesAreNotPacked)
{
    writeFile(path(QStringLiteral("secret.txt")), "outside");
    writeFile(path(QStringLiteral("src/a.txt")), "inside");
    // A symlink pointing outside src and a FIFO sit next to a regular file, and only a.txt may
    // become an entry.
    ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("secret.txt"))).constData(),
                        QFile::encodeName(path(QStringLiteral("src/link.txt"))).constData()),
              0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("src/pipe"))).constData(), 0644), 0);
    ZipArchive::zip(path(QStringLiteral("src")), path(QStringLiteral("a.zip")));
    const auto entries = ZipArchive::parseCentralDirectory(readFile(path(QStringLiteral("a.zip"))));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].filename, QStringLiteral("a.txt"));
}

// One damaged archive, paired with the error case and the exact message that unzip must throw for
// it.
struct DamageCase {
    const char *what;
    QByteArray archive;
    ArchiveError::Case expectedCase;
    QString description;
};

TEST_F(ZipArchiveTest, DamagedArchivesAreRefusedWithTheirReason)
{
    // A small valid archive from the test helper. Every case not built with buildZip patches a
    // copy of it.
    const QByteArray good = buildZip({{"a.txt", "hello hello hello"}});
    // The end record has no comment, so it is the last 22 bytes. Its directory offset is the
    // 32-bit field at its byte 16, six bytes from the end of the file.
    const qsizetype cd = u32(good, good.size() - 6); // central directory offset
    const qsizetype eocd = good.size() - 22;

    // Returns a copy of good with bytes overwritten at the given offset, leaving good intact for
    // the next case.
    auto patched = [&](qsizetype at, QByteArray bytes) {
        QByteArray b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    const QByteArray ff = QByteArray::fromHex("ffffffff");

    // Keeps only 20 bytes of the 46-byte central header, then sets the end record's directory size
    // (its byte 12) to 0x14, which is 20. The directory range then stays inside the file, and the
    // header itself is what runs short.
    QByteArray shortCentral = good.left(cd + 20) + good.mid(eocd); // header cut mid-way
    shortCentral.replace(shortCentral.size() - 22 + 12, 4, QByteArray::fromHex("14000000"));

    // The patched central header fields are +20 compressed size, +28 name length and +42 local
    // header offset; in the end record, +12 and +16 are the directory size and offset. The
    // compressed size 0x1000 and the offset 0x10000 both point beyond this small file.
    const QList<DamageCase> cases{
        {"shorter than an end record", QByteArray("PK\x05\x06", 4), ArchiveError::InvalidArchive,
         QStringLiteral("invalid zip archive: end-of-central-directory signature not found (file truncated?)")},
        {"no end record", good.left(eocd), ArchiveError::InvalidArchive,
         QStringLiteral("invalid zip archive: end-of-central-directory signature not found (file truncated?)")},
        {"zip64 placeholders", patched(eocd + 12, ff + ff), ArchiveError::InvalidArchive,
         QStringLiteral("invalid zip archive: central directory range extends past EOF")},
        {"central signature", patched(cd, "PK\x01\x09"), ArchiveError::InvalidArchive,
         QStringLiteral("invalid zip archive: expected central-directory file-header signature at offset ") +
             QString::number(cd)},
        {"name past end", patched(cd + 28, QByteArray::fromHex("ffff")), ArchiveError::InvalidArchive,
         QStringLiteral("invalid zip archive: filename runs past EOF")},
        {"central header cut", shortCentral, ArchiveError::InvalidArchive,
         QStringLiteral("invalid zip archive: central-directory file header at offset ") + QString::number(cd) +
             QStringLiteral(" runs past EOF")},
        {"local signature", patched(0, "XXXX"), ArchiveError::InvalidArchive,
         QStringLiteral("invalid zip archive: local-file-header signature missing at offset 0")},
        {"local offset past end", patched(cd + 42, QByteArray::fromHex("00000100")), ArchiveError::InvalidArchive,
         QStringLiteral("invalid zip archive: local-file-header signature missing at offset 65536")},
        {"data past end", patched(cd + 20, QByteArray::fromHex("00100000")), ArchiveError::InvalidArchive,
         QStringLiteral("invalid zip archive: entry a.txt data runs past EOF")},
        {"method 12", buildZip({{"x.bin", "abc", 12}}), ArchiveError::UnsupportedMethod,
         QStringLiteral("unsupported compression method 12 in x.bin (only 0=stored and 8=deflate are supported)")},
        {"crc", buildZip({{"a.txt", "hello", 0, std::nullopt, 0x0abcdef1}}), ArchiveError::CrcMismatch,
         QStringLiteral("CRC32 mismatch in a.txt: expected abcdef1, got 3610a686")},
        {"broken deflate stream", buildZip({{"a.txt", "hello", 8, QByteArray("\xff\xff\xff\xff", 4)}}),
         ArchiveError::InflateFailed, QStringLiteral("zlib inflate failed: -3")},
        {"stream longer than declared",
         buildZip({{"a.txt", "hello world", 8, std::nullopt, std::nullopt, std::nullopt, 5}}),
         ArchiveError::InflateFailed, QStringLiteral("zlib inflate failed: -5")},
        {"stream shorter than declared", buildZip({{"a.txt", "hello", 8, std::nullopt, std::nullopt, std::nullopt, 9}}),
         ArchiveError::InflateFailed, QStringLiteral("zlib inflate failed: -3")},
        {"stream cut",
         buildZip({{"a.txt", QByteArray(4000, 'q') + "tail", 8,
                    ZipArchive::deflateRaw(QByteArray(4000, 'q') + "tail").left(4)}}),
         ArchiveError::InflateFailed, QStringLiteral("zlib inflate failed: -5")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // unzipError adds a failure if a damaged archive unpacks without throwing.
        const ArchiveError e = unzipError(c.archive);
        EXPECT_EQ(e.archiveCase(), c.expectedCase);
        EXPECT_EQ(e.description(), c.description);
        // Nothing of the damaged entry reaches the disk; the destination itself exists.
        EXPECT_TRUE(QFileInfo(path(QStringLiteral("out"))).isDir());
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out/a.txt"))));
        // Removing out keeps each case independent of the previous one.
        QDir(path(QStringLiteral("out"))).removeRecursively();
    }
}

TEST_F(ZipArchiveTest, ErrorsPrintTheirCaseAndValues)
{
    // describe prints numbers in decimal (0x0abcdef1 is 180150001) and escapes quotes inside the
    // name. description writes CRCs in hex without leading zeros.
    EXPECT_EQ(ArchiveError::crcMismatch(QStringLiteral("xl/a \"b\".xml"), 0x0abcdef1, 7).describe(),
              QStringLiteral("crcMismatch(filename: \"xl/a \\\"b\\\".xml\", expected: 180150001, got: 7)"));
    EXPECT_EQ(ArchiveError::unsupportedMethod(12, QStringLiteral("x.bin")).describe(),
              QStringLiteral("unsupportedMethod(12, \"x.bin\")"));
    EXPECT_EQ(ArchiveError::inflateFailed(-3).describe(), QStringLiteral("inflateFailed(-3)"));
    EXPECT_EQ(ArchiveError::deflateFailed(-2).description(), QStringLiteral("zlib deflate failed: -2"));
    EXPECT_EQ(ArchiveError::invalidArchive(QStringLiteral("x")).describe(), QStringLiteral("invalidArchive(\"x\")"));
    EXPECT_EQ(ArchiveError::readFailed(QStringLiteral("x")).description(), QStringLiteral("zip read failed: x"));
}

TEST_F(ZipArchiveTest, ReaderAcceptsWhatTheFormatAllows)
{
    // Each entry uses a liberty the format allows: plain stored data, a deflated entry whose CRC
    // field is 0, an empty deflated file, a name ending in "/" that carries data, and an empty
    // file with an explicit compressed body. The 65535-byte comment is the most a 16-bit length
    // allows, which puts the end record that far from the end of the file.
    const QByteArray stored = buildZip(
        {
            {"plain.txt", "stored bytes", 0},
            {"nocrc.txt", "crc left out", 8, std::nullopt, 0},
            {"empty-file", QByteArray(), 8},
            {"folder-with-data/", "ignored", 0},
            {"declared-empty.txt", QByteArray(), 8, QByteArray::fromHex("0300")},
        },
        QByteArray(65535, 'c')); // the longest comment, searched through for the end record
    writeFile(path(QStringLiteral("in.zip")), stored);
    ZipArchive::unzip(path(QStringLiteral("in.zip")), path(QStringLiteral("out")));
    // The folder entry's data is never written; it comes back as a folder with nothing in it.
    EXPECT_EQ(treeOf(path(QStringLiteral("out"))), (QMap<QString, QByteArray>{
                                                       {QStringLiteral("plain.txt"), "stored bytes"},
                                                       {QStringLiteral("nocrc.txt"), "crc left out"},
                                                       {QStringLiteral("empty-file"), QByteArray()},
                                                       {QStringLiteral("folder-with-data/"), QByteArray()},
                                                       {QStringLiteral("declared-empty.txt"), QByteArray()},
                                                   }));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("out/empty-file"))).isFile()) << "a size-0 entry without / is a file";

    // Entries are written in directory order, replacing what stands there.
    writeFile(path(QStringLiteral("in.zip")), buildZip({{"a.txt", "first"}, {"a.txt", "second"}}));
    // The second entry with the same name is written last, so its content is what remains.
    ZipArchive::unzip(path(QStringLiteral("in.zip")), path(QStringLiteral("out")));
    EXPECT_EQ(readFile(path(QStringLiteral("out/a.txt"))), QByteArray("second"));
}

TEST_F(ZipArchiveTest, UnsafeNamesRefuseTheArchiveBeforeAnythingIsWritten)
{
    // Each name is bad in its own way: empty, absolute, climbing out with "..", ending in "..",
    // using backslashes, containing a NUL byte, or not valid UTF-8.
    const QList<QByteArray> names{
        QByteArray(),   "/etc/evil.txt",   "../evil.txt",         "a/../../evil.txt",
        "a/..",         "a\\..\\evil.txt", QByteArray("a\0b", 3),
        "\xff\xfe.txt", // not UTF-8
    };
    // out/a exists beforehand, so names that pass through "a" meet a real folder.
    QDir().mkpath(path(QStringLiteral("out/a")));
    for (const QByteArray &name : names) {
        SCOPED_TRACE(name.toHex().toStdString());
        // A harmless entry comes first, so finding no good.txt shows that every name is checked
        // before anything is written.
        const ArchiveError e = unzipError(buildZip({{"good.txt", "harmless"}, {name, "payload"}}));
        EXPECT_EQ(e.archiveCase(), ArchiveError::InvalidArchive);
        EXPECT_TRUE(e.description().startsWith(QStringLiteral("invalid zip archive: unsafe entry name: ")));
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out/good.txt")))) << "refused before the first write";
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("evil.txt"))));
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out/evil.txt"))));
    }
}

TEST_F(ZipArchiveTest, LinksBelowTheDestinationAreNeverFollowed)
{
    QDir().mkpath(path(QStringLiteral("elsewhere")));
    QDir().mkpath(path(QStringLiteral("out")));
    writeFile(path(QStringLiteral("elsewhere/target.txt")), "keep me");
    // out/xl links to a folder outside the destination and out/link.txt links to a file outside
    // it, so an entry under either would write through the link.
    ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("elsewhere"))).constData(),
                        QFile::encodeName(path(QStringLiteral("out/xl"))).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("elsewhere/target.txt"))).constData(),
                        QFile::encodeName(path(QStringLiteral("out/link.txt"))).constData()),
              0);
    for (const QByteArray &name : {QByteArray("xl/new.txt"), QByteArray("link.txt")}) {
        writeFile(path(QStringLiteral("in.zip")), buildZip({{name, "overwrite"}}));
        try {
            ZipArchive::unzip(path(QStringLiteral("in.zip")), path(QStringLiteral("out")));
            ADD_FAILURE() << "followed a link for " << name.constData();
        } catch (const zd::Error &e) {
            EXPECT_EQ(e.domain(), QStringLiteral("File")) << e.describe().toStdString();
        }
    }
    // Nothing outside the destination has changed.
    EXPECT_EQ(treeOf(path(QStringLiteral("elsewhere"))),
              (QMap<QString, QByteArray>{{QStringLiteral("target.txt"), "keep me"}}));
}

TEST_F(ZipArchiveTest, ArchivesBuiltToExhaustTheDiskAreRefused)
{
    // One MiB is 1048576 bytes. The limits in the messages are 256 MiB per entry and 1 GiB per
    // archive.
    const quint32 mib = 1u << 20;
    struct Bomb {
        const char *what;
        QList<RawEntry> entries;
        const char *detail;
    };
    // Builds an entry with no real data that declares the given sizes: declared uses method 8 and
    // stored uses method 0.
    auto declared = [](const char *name, quint32 compressed, quint32 uncompressed) {
        return RawEntry{name, QByteArray(), 8, QByteArray(), std::nullopt, compressed, uncompressed};
    };
    auto stored = [](const char *name, quint32 compressed, quint32 uncompressed) {
        return RawEntry{name, QByteArray(), 0, QByteArray(), std::nullopt, compressed, uncompressed};
    };
    // 257 MiB is 269484032, above the per-entry limit of 268435456. Five 250 MiB entries total
    // 1250 MiB, above 1073741824. 1100001 bytes from 1000 is just over 1100 times, and one byte
    // from zero compressed bytes exceeds any ratio. For stored entries the compressed size counts
    // even when the uncompressed field says 0.
    const QList<Bomb> bombs{
        {"stored entry declaring less than it holds",
         {stored("big.bin", 257 * mib, 0)},
         "entry big.bin unpacks to 269484032 bytes, more than the limit of 268435456"},
        {"stored entries sharing one body",
         {stored("1", 250 * mib, 0), stored("2", 250 * mib, 0), stored("3", 250 * mib, 0), stored("4", 250 * mib, 0),
          stored("5", 250 * mib, 0)},
         "archive unpacks to more than 1073741824 bytes"},
        {"one large entry",
         {declared("big.xml", 2 * mib, 257 * mib)},
         "entry big.xml unpacks to 269484032 bytes, more than the limit of 268435456"},
        {"extreme ratio",
         {declared("ratio.xml", 1000, 1100001)},
         "entry ratio.xml expands more than 1100 times its compressed size"},
        {"nothing declared as much",
         {declared("zero.xml", 0, 1)},
         "entry zero.xml expands more than 1100 times its compressed size"},
        {"many entries",
         {declared("1", mib, 250 * mib), declared("2", mib, 250 * mib), declared("3", mib, 250 * mib),
          declared("4", mib, 250 * mib), declared("5", mib, 250 * mib)},
         "archive unpacks to more than 1073741824 bytes"},
    };
    for (const auto &bomb : bombs) {
        SCOPED_TRACE(bomb.what);
        const ArchiveError e = unzipError(buildZip(bomb.entries));
        EXPECT_EQ(e.description(), QStringLiteral("invalid zip archive: ") + QString::fromUtf8(bomb.detail));
        // Each bomb is refused before any entry reaches out.
        EXPECT_EQ(QDir(path(QStringLiteral("out"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }
    // At the limit: a real stream of 1 MiB of zeros expands about 1000 times and is accepted.
    writeFile(path(QStringLiteral("in.zip")), buildZip({{"zeros.bin", QByteArray(int(mib), '\0')}}));
    // Zeros inflate to their full 1 MiB, which shows the ratio limit leaves room for real, highly
    // compressible data.
    ZipArchive::unzip(path(QStringLiteral("in.zip")), path(QStringLiteral("out")));
    EXPECT_EQ(QFileInfo(path(QStringLiteral("out/zeros.bin"))).size(), qint64(mib));
}

TEST_F(ZipArchiveTest, UnreadableArchiveIsTheFileSystemsError)
{
    // A missing archive fails when opened and must surface as the file system's ENOENT in domain
    // "File", not as an ArchiveError.
    try {
        ZipArchive::unzip(path(QStringLiteral("missing.zip")), path(QStringLiteral("out")));
        FAIL() << "no error";
    } catch (const ArchiveError &) {
        FAIL() << "an archive error for a missing file";
    } catch (const zd::Error &e) {
        EXPECT_EQ(e.domain(), QStringLiteral("File"));
        EXPECT_EQ(e.code(), ENOENT);
    }
}

TEST(ZipCodecPieces, DeflateAndInflateRoundTripAndCrcIsZipsOwn)
{
    // 0xCBF43926 is the standard CRC-32 check value for "123456789", and empty input gives 0.
    EXPECT_EQ(ZipArchive::crc32Of("123456789"), 0xCBF43926u);
    EXPECT_EQ(ZipArchive::crc32Of(QByteArray()), 0u);
    // deflateRaw of empty data yields no bytes at all.
    EXPECT_EQ(ZipArchive::deflateRaw(QByteArray()), QByteArray());
    // One byte, a long run of a single byte, and a repeated four-byte pattern must each survive
    // deflateRaw followed by inflateRaw, given their original size.
    for (const QByteArray &data :
         {QByteArray("x"), QByteArray(100000, 'a'), QByteArray::fromHex("00ff10ee").repeated(999)}) {
        const QByteArray packed = ZipArchive::deflateRaw(data);
        EXPECT_EQ(ZipArchive::inflateRaw(packed, quint32(data.size())), data);
    }
}

} // namespace
