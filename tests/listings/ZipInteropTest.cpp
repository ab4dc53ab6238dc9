// The zip container against the real tools: Info-ZIP zip and unzip, and Python's zipfile.
#include "ZipTestSupport.h"
#include "listings/xlsx/ZipArchive.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using zd::ZipArchive;
using zd::test::runPython;
using zd::test::runTool;
using zd::test::treeOf;

namespace {

// path() maps a relative name into the fixture's home folder through homeFile, so every source
// folder, archive and extraction folder a test makes lies there.
class ZipInteropTest : public zd::test::TempHomeTest {
protected:
    QString path(const QString &relative) const { return homeFile(relative); }

    // A folder like an unpacked workbook, with what trips careless writers: an empty file,
    // an empty folder, a name beginning with a period, a UTF-8 name, incompressible bytes.
    QMap<QString, QByteArray> sampleTree() const
    {
        // Pseudo-random bytes from a fixed-seed linear congruential step, keeping the high byte of
        // each state: the same 200000 bytes on every run, and ones deflate can barely shrink.
        QByteArray noise(200000, Qt::Uninitialized);
        quint32 x = 12345;
        for (qsizetype i = 0; i < noise.size(); ++i) {
            x = x * 1103515245u + 12345u;
            noise[i] = char(x >> 24);
        }
        QByteArray sheet = "<worksheet><sheetData>";
        // 3000 near-identical rows give a large, highly compressible member, the opposite of the
        // noise above.
        for (int r = 1; r <= 3000; ++r)
            sheet += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) +
                     "\" t=\"inlineStr\"><is><t>item " + QByteArray::number(r * 7) + "</t></is></c></row>";
        sheet += "</sheetData></worksheet>";
        // The key ending in '/' is an empty folder for makeTree; every other key is a file, and
        // 'xl/empty.xml' has zero bytes.
        return {
            {QStringLiteral("[Content_Types].xml"), "<Types/>"},  {QStringLiteral("_rels/.rels"), "<Relationships/>"},
            {QStringLiteral("xl/worksheets/sheet1.xml"), sheet},  {QStringLiteral("xl/media/image1.bin"), noise},
            {QStringLiteral("xl/empty.xml"), QByteArray()},       {QStringLiteral("xl/customXml/"), QByteArray()},
            {QStringLiteral("docProps/标题.xml"), "<t>名前</t>"},
        };
    }

    // Adds every parent folder of every key as 'name/' with no content, because treeOf lists each
    // folder present on disk. For 'xl/worksheets/sheet1.xml' it inserts 'xl/' and
    // 'xl/worksheets/'; the slash + 1 < size test skips a trailing slash, so a folder key adds
    // only its parents. Looping over the list returned by keys() lets insert run during the loop.
    static QMap<QString, QByteArray> withFolders(QMap<QString, QByteArray> tree)
    {
        for (const QString &key : tree.keys()) {
            for (qsizetype slash = key.indexOf(QLatin1Char('/')); slash >= 0 && slash + 1 < key.size();
                 slash = key.indexOf(QLatin1Char('/'), slash + 1))
                tree.insert(key.left(slash + 1), QByteArray());
        }
        return tree;
    }
};

// One archive made by ZipArchive::zip is checked by unzip -t, extracted by unzip and compared file
// by file, then read member by member in Python.
TEST_F(ZipInteropTest, PackedArchivesPassUnzipAndPython)
{
    const auto tree = sampleTree();
    zd::test::makeTree(path(QStringLiteral("src")), tree);
    const QString archive = path(QStringLiteral("book.xlsx"));
    ZipArchive::zip(path(QStringLiteral("src")), archive);

    const auto test = runTool(QStringLiteral("unzip"), {QStringLiteral("-t"), archive});
    EXPECT_EQ(test.exitCode, 0) << test.out.constData() << test.err.constData();
    EXPECT_TRUE(test.out.contains("No errors detected")) << test.out.constData();

    // Info-ZIP gives the files it creates readable modes from the external attributes.
    const auto unzip = runTool(QStringLiteral("unzip"),
                               {QStringLiteral("-q"), archive, QStringLiteral("-d"), path(QStringLiteral("byunzip"))});
    ASSERT_EQ(unzip.exitCode, 0) << unzip.err.constData();
    // The unpacked tree must match the source plus every parent folder.
    EXPECT_EQ(treeOf(path(QStringLiteral("byunzip"))), withFolders(tree));
    EXPECT_EQ(zd::test::fileMode(path(QStringLiteral("byunzip/xl/worksheets/sheet1.xml"))), 0644u);
    EXPECT_EQ(zd::test::fileMode(path(QStringLiteral("byunzip/xl/worksheets"))), 0755u);

    // Python checks every CRC (testzip) and reads each member back.
    const auto py = runPython(QStringLiteral(R"(
import sys, zipfile, hashlib
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None, z.testzip()
    for i in z.infolist():
        data = z.read(i)
        kind = "dir" if i.is_dir() else "file"
        print(i.filename, kind, i.compress_type, len(data), hashlib.sha1(data).hexdigest())
)"),
                              {archive});
    ASSERT_EQ(py.exitCode, 0) << py.err.constData();
    const QStringList lines = QString::fromUtf8(py.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Python prints one line per archive member, so matching withFolders(tree) in size means
    // ZipArchive writes an entry for each folder as well as each file.
    EXPECT_EQ(lines.size(), withFolders(tree).size());
    // Method 0 (stored) and length 0: the empty file, like the empty folder below, is stored with
    // no data rather than deflated.
    EXPECT_TRUE(lines.contains(QStringLiteral("xl/empty.xml file 0 0 da39a3ee5e6b4b0d3255bfef95601890afd80709")))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("xl/customXml/ dir 0 0 da39a3ee5e6b4b0d3255bfef95601890afd80709")));
}

// The reverse direction: archives written by Info-ZIP zip and by Python's zipfile must both unpack
// through ZipArchive::unzip into the source tree.
TEST_F(ZipInteropTest, ArchivesOfZipAndPythonUnpackIdentically)
{
    const auto tree = sampleTree();
    zd::test::makeTree(path(QStringLiteral("src")), tree);

    // -r recurses into subfolders, taking in the empty folder and the dot-named file; -q keeps zip
    // quiet.
    const auto zip = runTool(QStringLiteral("zip"),
                             {QStringLiteral("-qr"), path(QStringLiteral("infozip.zip")), QStringLiteral(".")},
                             path(QStringLiteral("src")));
    ASSERT_EQ(zip.exitCode, 0) << zip.err.constData();

    // Python: deflated and stored members, its own folder entries, and an empty file written
    // as a two-byte deflate stream.
    const auto py = runPython(QStringLiteral(R"(
import sys, os, zipfile
root, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w") as z:
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel != ".":
            z.write(folder, rel)
        for i, name in enumerate(sorted(files)):
            kind = zipfile.ZIP_STORED if i % 2 else zipfile.ZIP_DEFLATED
            z.write(os.path.join(folder, name), os.path.normpath(os.path.join(rel, name)), compress_type=kind)
)"),
                              {path(QStringLiteral("src")), path(QStringLiteral("python.zip"))});
    ASSERT_EQ(py.exitCode, 0) << py.err.constData();

    // SCOPED_TRACE tags any failure with the archive it came from; each archive unpacks into its
    // own out- folder.
    for (const QString &name : {QStringLiteral("infozip"), QStringLiteral("python")}) {
        SCOPED_TRACE(name.toStdString());
        ZipArchive::unzip(path(name + QStringLiteral(".zip")), path(QStringLiteral("out-") + name));
        EXPECT_EQ(treeOf(path(QStringLiteral("out-") + name)), withFolders(tree));
    }
}

} // namespace
