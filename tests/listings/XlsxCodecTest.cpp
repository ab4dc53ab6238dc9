// The workbook editor end to end: workbooks made by openpyxl, edited by the codec, read back by
// openpyxl; hand-made packages for the reader's corner cases; failures and their cleanup.
#include "ZipTestSupport.h"
#include "listings/xlsx/XlsxCodec.h"
#include "listings/xlsx/XlsxWorkbook.h"
#include "listings/xlsx/ZipArchive.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

using zd::XlsxCodec;
using zd::ZipArchive;
using CellValue = zd::XlsxCodec::CellValue;
using CodecError = zd::XlsxCodec::CodecError;
using Row = zd::XlsxCodec::Row;
using Workbook = zd::XlsxCodec::Workbook;
using zd::test::readFile;
using zd::test::runPython;
using zd::test::treeOf;
using zd::test::writeFile;

namespace {

// A category template as the marketplace ships it: a title row, a header row, old data rows,
// a hidden control sheet, styles and shared strings.
const char *kMakeTemplate = R"(
import sys, openpyxl
from openpyxl.styles import Font
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "服装"
ws.append(["Fill in from row 3"])
ws.append(["*SPU Code", "Title", "Price", " *Daily Shipping Template "])
for c in ws[2]:
    c.font = Font(bold=True)
for i in range(4):
    ws.append(["OLD-%d" % i, "old title", 1.5 + i, "T1"])
hide = wb.create_sheet("global_hide")
hide["A2"] = "mode"
hide["B2"] = "EXPORT"
hide["H2"] = "clear me"
hide.sheet_state = "hidden"
wb.create_sheet("INDEX")["A1"] = "index"
wb.save(sys.argv[1])
)";

// Reads the listed cells of the edited workbook with openpyxl: {"sheet!A1": value, ...}.
const char *kReadCells = R"(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {}
for ref in sys.argv[2:]:
    sheet, cell = ref.split("!")
    out[ref] = wb[sheet][cell].value
ws = wb["服装"]
out["max_row"] = ws.max_row
out["bold"] = ws["B2"].font.bold
out["hidden"] = wb["global_hide"].sheet_state
print(json.dumps(out, ensure_ascii=False))
)";

// Each test gets the temporary home with TMPDIR moved to a private folder. TearDown then expects
// that folder to be empty, so every test, whether it passes or fails through a CodecError, also
// checks that the codec removed its working folder.
class XlsxCodecTest : public zd::test::TempHomeTest {
protected:
    void SetUp() override
    {
        // A private temporary folder, so the working folders can be counted.
        tmp_ = homeFile(QStringLiteral("tmp"));
        QDir().mkpath(tmp_);
        tmpDir_.emplace("TMPDIR", QFile::encodeName(tmp_));
    }
    void TearDown() override
    {
        // Hidden entries are listed too, so a leftover dot-file still fails the test.
        EXPECT_EQ(QDir(tmp_).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList())
            << "working folder left behind";
        // Resetting the optional restores TMPDIR to what it was before SetUp.
        tmpDir_.reset();
    }

    QString path(const QString &relative) const { return homeFile(relative); }

    QString makeTemplate()
    {
        const QString file = path(QStringLiteral("template.xlsx"));
        // This uses EXPECT rather than ASSERT: a failed script is reported with its stderr, and
        // the test goes on with whatever file exists.
        const auto made = runPython(QString::fromUtf8(kMakeTemplate), {file});
        EXPECT_EQ(made.exitCode, 0) << made.err.constData();
        return file;
    }

    QJsonObject readCells(const QString &file, const QStringList &refs)
    {
        // The script answers for the given refs plus three fixed keys, max_row, bold and hidden.
        // Unparsable output gives an empty object, so every lookup then fails its check.
        const auto read = runPython(QString::fromUtf8(kReadCells), QStringList{file} + refs);
        EXPECT_EQ(read.exitCode, 0) << read.err.constData();
        return QJsonDocument::fromJson(read.out).object();
    }

    // A package written by hand: every part given, packed by the container.
    QString makePackage(const QMap<QString, QByteArray> &parts)
    {
        const QString folder = path(QStringLiteral("package"));
        // The folder is cleared first so parts from an earlier call in the same test do not slip
        // into this package.
        QDir(folder).removeRecursively();
        zd::test::makeTree(folder, parts);
        const QString file = path(QStringLiteral("package.xlsx"));
        ZipArchive::zip(folder, file);
        return file;
    }

    template <typename Fn> CodecError codecError(Fn fn)
    {
        try {
            fn();
        } catch (const CodecError &e) {
            return e;
        }
        ADD_FAILURE() << "no CodecError";
        // This is returned only after the failure is recorded, so callers can go on comparing.
        // Exceptions of other types propagate out of the test.
        return CodecError::parseError(QString());
    }

    QString tmp_;
    std::optional<zd::test::ScopedEnv> tmpDir_;
};

TEST_F(XlsxCodecTest, GeneratorEditsReadBackInOpenpyxl)
{
    const QString templ = makeTemplate();
    const QString out = path(QStringLiteral("aliexpress-export-2024-05-01.xlsx"));
    // The checks inside the lambda run against the unpacked working copy while the edit is open.
    XlsxCodec::modify(templ, out, [&](Workbook &wb) {
        EXPECT_EQ(wb.sheetNames(),
                  (QStringList{QStringLiteral("服装"), QStringLiteral("global_hide"), QStringLiteral("INDEX")}));
        struct stat st {};
        // The working folder must exist during the edit and be private to its owner, mode 0700.
        ASSERT_EQ(::stat(QFile::encodeName(wb.workDir()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(QFileInfo(wb.workDir()).fileName().startsWith(QStringLiteral("xlsx-")));

        const auto header = wb.readRow(QStringLiteral("服装"), 2);
        EXPECT_EQ(header.value(1), QStringLiteral("*SPU Code"));
        EXPECT_EQ(header.value(4), QStringLiteral(" *Daily Shipping Template "));
        // Row 4 is OLD-1; its price 1.5 + 1 is stored as a number and read back as the text 2.5.
        EXPECT_EQ(wb.readRow(QStringLiteral("服装"), 4).value(3), QStringLiteral("2.5"));
        // A row past the sheet's last row gives an empty RowText rather than an error.
        EXPECT_EQ(wb.readRow(QStringLiteral("服装"), 40), zd::XlsxCodec::RowText());

        // This append comes before the replace below and never reaches the file: openpyxl later
        // reports max_row 5, and row 5 holds the later append.
        wb.appendRows(QStringLiteral("服装"), {Row{{1, CellValue::string(QStringLiteral("dropped"))}}});
        // This replaces every data row from row 3 on, so the four old rows become two. The text
        // with markup characters must come back unchanged through the XML.
        wb.replaceDataRows(QStringLiteral("服装"), 3,
                           {Row{{1, CellValue::string(QStringLiteral("1688-001"))},
                                {2, CellValue::string(QStringLiteral("Shirt <cotton> & \"linen\""))},
                                {3, CellValue::number(12.5)}},
                            Row{{1, CellValue::string(QStringLiteral("1688-002"))}, {3, CellValue::number(3)}}});
        // Appended after the replace, this row lands after the new rows, at row 5. The value 2/3
        // is compared exactly, so the number must be written without losing precision.
        wb.appendRows(QStringLiteral("服装"),
                      {Row{{1, CellValue::string(QStringLiteral("1688-003"))}, {3, CellValue::number(2.0 / 3.0)}}});
        EXPECT_TRUE(wb.pendingReplaces().contains(QStringLiteral("服装")));
        EXPECT_EQ(wb.readRow(QStringLiteral("global_hide"), 2).value(2), QStringLiteral("EXPORT"));
        wb.setCell(QStringLiteral("global_hide"), 2, 2, CellValue::string(QStringLiteral("IMPORT")));
        // An empty value removes H2, and openpyxl then reads it as null.
        wb.setCell(QStringLiteral("global_hide"), 2, 8, CellValue::empty());
        // Edits of a sheet the workbook does not have are dropped without an error and leave
        // nothing pending.
        wb.setCell(QStringLiteral("no such sheet"), 1, 1, CellValue::number(1));
        wb.appendRows(QStringLiteral("no such sheet"), {Row{}});
        EXPECT_FALSE(wb.pendingAppends().contains(QStringLiteral("no such sheet")));

        // Rows read before the edits are read again after them.
        wb.flush();
        EXPECT_EQ(wb.readRow(QStringLiteral("global_hide"), 2).value(2), QStringLiteral("IMPORT"));
        // Row 4 now holds only the second new row: its column 2 is empty and the number 3 reads as
        // 3.
        EXPECT_EQ(wb.readRow(QStringLiteral("服装"), 4),
                  (zd::XlsxCodec::RowText{{1, QStringLiteral("1688-002")}, {3, QStringLiteral("3")}}));
        EXPECT_EQ(wb.readRow(QStringLiteral("服装"), 5).value(1), QStringLiteral("1688-003"));
    });
    // The written workbook gets mode 0644, not the working folder's 0700.
    EXPECT_EQ(zd::test::fileMode(out), 0644u);

    const auto cells =
        readCells(out, {QStringLiteral("服装!A3"), QStringLiteral("服装!B3"), QStringLiteral("服装!C3"),
                        QStringLiteral("服装!A4"), QStringLiteral("服装!C4"), QStringLiteral("服装!A5"),
                        QStringLiteral("服装!C5"), QStringLiteral("服装!A2"), QStringLiteral("global_hide!A2"),
                        QStringLiteral("global_hide!B2"), QStringLiteral("global_hide!H2")});
    EXPECT_EQ(cells.value(QStringLiteral("服装!A3")).toString(), QStringLiteral("1688-001"));
    EXPECT_EQ(cells.value(QStringLiteral("服装!B3")).toString(), QStringLiteral("Shirt <cotton> & \"linen\""));
    EXPECT_EQ(cells.value(QStringLiteral("服装!C3")).toDouble(), 12.5);
    EXPECT_EQ(cells.value(QStringLiteral("服装!A4")).toString(), QStringLiteral("1688-002"));
    EXPECT_EQ(cells.value(QStringLiteral("服装!C4")).toDouble(), 3);
    EXPECT_EQ(cells.value(QStringLiteral("服装!A5")).toString(), QStringLiteral("1688-003"));
    EXPECT_EQ(cells.value(QStringLiteral("服装!C5")).toDouble(), 2.0 / 3.0);
    EXPECT_EQ(cells.value(QStringLiteral("max_row")).toInt(), 5) << "old rows 5 and 6 are gone";
    EXPECT_EQ(cells.value(QStringLiteral("服装!A2")).toString(), QStringLiteral("*SPU Code"));
    EXPECT_TRUE(cells.value(QStringLiteral("bold")).toBool()) << "untouched rows keep their styles";
    EXPECT_EQ(cells.value(QStringLiteral("global_hide!A2")).toString(), QStringLiteral("mode"));
    EXPECT_EQ(cells.value(QStringLiteral("global_hide!B2")).toString(), QStringLiteral("IMPORT"));
    EXPECT_TRUE(cells.value(QStringLiteral("global_hide!H2")).isNull());
    EXPECT_EQ(cells.value(QStringLiteral("hidden")).toString(), QStringLiteral("hidden"));

    // The replaced sheet's dimension follows the new last row.
    XlsxCodec::modify(out, path(QStringLiteral("probe.xlsx")), [](Workbook &wb) {
        // sheetPaths maps a sheet to its part inside the working folder, so the raw XML can be
        // read during the edit.
        const QString xml = QString::fromUtf8(readFile(wb.sheetPaths().value(QStringLiteral("服装"))));
        EXPECT_TRUE(xml.contains(QStringLiteral("<dimension ref=\"A1:D4\"/>"))) << xml.left(300).toStdString();
    });
}

TEST_F(XlsxCodecTest, AnEditThatChangesNothingKeepsEveryPartAndMayWriteOverTheTemplate)
{
    const QString templ = makeTemplate();
    ZipArchive::unzip(templ, path(QStringLiteral("before")));
    // Input and output are the same file and the edit does nothing; comparing the unpacked trees
    // before and after shows that each part is kept as it was.
    XlsxCodec::modify(templ, templ, [](Workbook &) {});
    ZipArchive::unzip(templ, path(QStringLiteral("after")));
    EXPECT_EQ(treeOf(path(QStringLiteral("after"))), treeOf(path(QStringLiteral("before"))));
    EXPECT_EQ(readCells(templ, {QStringLiteral("global_hide!B2")}).value(QStringLiteral("global_hide!B2")).toString(),
              QStringLiteral("EXPORT"));
}

TEST_F(XlsxCodecTest, ReaderCornerCasesOfAHandMadePackage)
{
    // Each sheet entry tests one way of finding a part: Data is ordinary, NoRel's id has no
    // relationship, NoId has no id, Escape's target climbs out of the package, and Absolute uses
    // an unprefixed id and a target from the package root.
    const QString file = makePackage({
        {QStringLiteral("[Content_Types].xml"), "<Types/>"},
        {QStringLiteral("xl/workbook.xml"), "<workbook xmlns:r=\"r\"><sheets>"
                                            "<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>"
                                            "<sheet name=\"NoRel\" sheetId=\"2\" r:id=\"rId9\"/>"
                                            "<sheet name=\"NoId\" sheetId=\"3\"/>"
                                            "<sheet name=\"Escape\" sheetId=\"4\" r:id=\"rId3\"/>"
                                            "<sheet name=\"Absolute\" sheetId=\"5\" id=\"rId4\"/>"
                                            "</sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         "<Relationships>"
         "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
         "<Relationship Id=\"rId3\" Target=\"../../../outside.xml\"/>"
         "<Relationship Id=\"rId4\" Target=\"/xl/worksheets/sheet1.xml\"/>"
         "</Relationships>"},
        {QStringLiteral("xl/worksheets/sheet1.xml"),
         "<worksheet><sheetData>"
         "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c><c r=\"B1\" "
         "t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r></is></c>"
         "<c t=\"n\"><v>5</v></c><c r=\"C1\"><f>1+1</f><v>2</v></c><c r=\"D1\" t=\"b\"><v>1</v></c><c r=\"E1\"></c>"
         "<c r=\"F1\" t=\"e\"><v>#N/A</v></c></row>"
         "</sheetData></worksheet>"},
    });
    XlsxCodec::modify(file, path(QStringLiteral("out.xlsx")), [&](Workbook &wb) {
        // NoId is not listed at all, while NoRel and Escape are named but have no path.
        EXPECT_EQ(wb.sheetNames(), (QStringList{QStringLiteral("Data"), QStringLiteral("NoRel"),
                                                QStringLiteral("Escape"), QStringLiteral("Absolute")}));
        EXPECT_EQ(wb.sheetPaths().keys(), (QStringList{QStringLiteral("Absolute"), QStringLiteral("Data")}));
        // The unprefixed id is accepted, and the rooted target resolves to the same part as Data's
        // relative one.
        EXPECT_EQ(wb.sheetPaths().value(QStringLiteral("Absolute")), wb.sheetPaths().value(QStringLiteral("Data")));
        EXPECT_EQ(wb.sharedStrings(), QStringList());
        // With no shared-string table, A1's index 7 reads as itself and B1's runs join into one
        // text. The cell without a reference leaves no 5 behind, and C1 gives its formula's cached
        // value 2. The boolean reads as 1, the empty E1 is left out and F1's error text is kept.
        EXPECT_EQ(wb.readRow(QStringLiteral("Data"), 1), (zd::XlsxCodec::RowText{{1, QStringLiteral("7")},
                                                                                 {2, QStringLiteral("inline")},
                                                                                 {3, QStringLiteral("2")},
                                                                                 {4, QStringLiteral("1")},
                                                                                 {6, QStringLiteral("#N/A")}}));
        // A sheet without a path fails with the same message as a sheet the workbook does not
        // have.
        for (const QString &name : {QStringLiteral("NoRel"), QStringLiteral("Escape"), QStringLiteral("Other")}) {
            const CodecError e = codecError([&] { wb.readRow(name, 1); });
            EXPECT_EQ(e.description(), QStringLiteral("expected file inside xlsx not found: sheet '") + name +
                                           QStringLiteral("' not in workbook"));
        }
        // Edits of sheets without a path are ignored.
        wb.replaceDataRows(QStringLiteral("Escape"), 1, {Row{{1, CellValue::number(1)}}});
        EXPECT_TRUE(wb.pendingReplaces().isEmpty());
    });
    // The escaping target wrote nothing into the home.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("outside.xml"))));
}

TEST_F(XlsxCodecTest, SharedStringsJoinTheirRuns)
{
    // The second shared string splits its text over two runs and adds a phonetic part, the third
    // shared string is empty, and the row number is written with a plus sign.
    const QString file = makePackage({
        {QStringLiteral("xl/workbook.xml"), "<workbook><sheets><sheet name=\"S\" r:id=\"r1\"/></sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         "<Relationships><Relationship Id=\"r1\" Target=\"s.xml\"/></Relationships>"},
        {QStringLiteral("xl/sharedStrings.xml"),
         "<sst><si><t>plain</t></si><si><r><t>rich "
         "</t></r><r><rPr/><t>text</t></r><rPh><t>ふ</t></rPh></si><si><t/></si></sst>"},
        {QStringLiteral("xl/s.xml"),
         "<worksheet><sheetData><row r=\"+2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"B2\" t=\"s\"><v>3</v></c>"
         "<c r=\"C2\" t=\"s\"><v>0</v></c><c r=\"D2\" t=\"s\"><v>2</v></c></row></sheetData></worksheet>"},
    });
    XlsxCodec::modify(file, path(QStringLiteral("out.xlsx")), [&](Workbook &wb) {
        // The runs and the phonetic text join into one string, and <t/> gives an empty string.
        EXPECT_EQ(wb.sharedStrings(), (QStringList{QStringLiteral("plain"), QStringLiteral("rich textふ"), QString()}));
        // The row number +2 reads as row 2. B2's index 3 is past the three-string table, and D2's
        // index 2 points at the empty string, so column 4 is missing.
        EXPECT_EQ(wb.readRow(QStringLiteral("S"), 2),
                  (zd::XlsxCodec::RowText{
                      {1, QStringLiteral("rich textふ")}, {2, QStringLiteral("3")}, {3, QStringLiteral("plain")}}))
            << "an index beyond the table reads as itself; an empty string is no cell";
    });
}

TEST_F(XlsxCodecTest, RowsAreReadAsFarAsAskedInAPartBrokenFurtherOn)
{
    // Row 6 closes a cell with </wrong>, so the part is malformed only from that row on.
    const QString file = makePackage({
        {QStringLiteral("xl/workbook.xml"), "<workbook><sheets><sheet name=\"S\" r:id=\"r1\"/></sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         "<Relationships><Relationship Id=\"r1\" Target=\"s.xml\"/></Relationships>"},
        {QStringLiteral("xl/s.xml"), "<worksheet><sheetData>"
                                     "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                     "<row><c r=\"C1\"><v>3</v></c></row>"
                                     "<row r=\"3\"><c r=\"B3\" t=\"inlineStr\"><is><t>b</t></is></c></row>"
                                     "<row r=\"5\"><c r=\"A5\"><v>5</v></c></row>"
                                     "<row r=\"6\"><c r=\"A6\"><v>6</v></wrong>"},
    });
    XlsxCodec::modify(file, path(QStringLiteral("out.xlsx")), [&](Workbook &wb) {
        // The reads go forward, then back to row 3, and row 2, which the part lacks, gives an
        // empty row.
        const struct {
            qint64 row;
            zd::XlsxCodec::RowText cells;
        } reads[] = {
            {1, {{1, QStringLiteral("1")}, {3, QStringLiteral("3")}}}, // a row without a number continues row 1
            {3, {{2, QStringLiteral("b")}}},
            {2, {}},
            {5, {{1, QStringLiteral("5")}}},
            {3, {{2, QStringLiteral("b")}}},
        };
        for (const auto &read : reads)
            EXPECT_EQ(wb.readRow(QStringLiteral("S"), read.row), read.cells) << read.row;
        // Row 6 fails the same way on a second try, and row 5 is still readable afterwards, so one
        // parse error does not spoil the sheet for later reads.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const CodecError e = codecError([&] { wb.readRow(QStringLiteral("S"), 6); });
            EXPECT_TRUE(e.description().startsWith(QStringLiteral("xlsx parse error: worksheet: ")))
                << e.description().toStdString();
        }
        EXPECT_EQ(wb.readRow(QStringLiteral("S"), 5), (zd::XlsxCodec::RowText{{1, QStringLiteral("5")}}));
    });
}

TEST_F(XlsxCodecTest, ContainerFailuresCarryTheirDescriptiveForm)
{
    const QString templ = makeTemplate();

    const QString missing = path(QStringLiteral("missing.xlsx"));
    // A missing template fails at unpacking; the codec's message wraps the container's error along
    // with the system's reason.
    CodecError e = codecError([&] { XlsxCodec::modify(missing, path(QStringLiteral("out.xlsx")), nullptr); });
    EXPECT_EQ(e.codecCase(), CodecError::UnzipFailed);
    EXPECT_EQ(e.description(), QStringLiteral("xlsx unzip failed: File(code: 2): cannot open ") + missing +
                                   QStringLiteral(": No such file or directory"));

    // A template whose workbook part was damaged after its CRC was taken.
    ZipArchive::unzip(templ, path(QStringLiteral("parts")));
    QList<zd::test::RawEntry> entries;
    quint32 crc = 0;
    quint32 got = 0;
    const auto parts = treeOf(path(QStringLiteral("parts")));
    for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
        // Folder entries are skipped, so only files go into the rebuilt archive.
        if (it.key().endsWith(QLatin1Char('/')))
            continue;
        zd::test::RawEntry entry{it.key().toUtf8(), it.value()};
        if (it.key() == QStringLiteral("xl/workbook.xml")) {
            crc = ZipArchive::crc32Of(it.value());
            // The byte at index 10 is swapped between 'x' and 'y', so it differs whatever it held.
            entry.content[10] = entry.content[10] == 'x' ? 'y' : 'x';
            got = ZipArchive::crc32Of(entry.content);
            // The entry keeps the CRC of the undamaged content, so unpacking finds a mismatch and
            // reports both values.
            entry.crc = crc;
        }
        entries.append(entry);
    }
    writeFile(path(QStringLiteral("damaged.xlsx")), zd::test::buildZip(entries));
    e = codecError(
        [&] { XlsxCodec::modify(path(QStringLiteral("damaged.xlsx")), path(QStringLiteral("out.xlsx")), nullptr); });
    // text() gives the container's error alone, while describe() wraps it as unzipFailed with its
    // quotes escaped.
    EXPECT_EQ(e.text(),
              QStringLiteral("crcMismatch(filename: \"xl/workbook.xml\", expected: %1, got: %2)").arg(crc).arg(got));
    EXPECT_EQ(e.describe(),
              QStringLiteral("unzipFailed(\"crcMismatch(filename: \\\"xl/workbook.xml\\\", expected: %1, got: %2)\")")
                  .arg(crc)
                  .arg(got));

    const QString nowhere = path(QStringLiteral("no/such/folder/out.xlsx"));
    // The template unpacks and the null edit passes, so the failure comes only when the output is
    // written into a folder that does not exist.
    e = codecError([&] { XlsxCodec::modify(templ, nowhere, nullptr); });
    EXPECT_EQ(e.description(), QStringLiteral("xlsx zip failed: writeFailed(\"could not open ") + nowhere +
                                   QStringLiteral(" for writing\")"));
    // None of the failed runs above created out.xlsx.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out.xlsx"))));
}

TEST_F(XlsxCodecTest, FailuresBeforePackingLeaveTheEarlierOutput)
{
    const QString file = makePackage({
        {QStringLiteral("xl/workbook.xml"), "<workbook><sheets><sheet name=\"S\" r:id=\"r1\"/></sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         "<Relationships><Relationship Id=\"r1\" Target=\"s.xml\"/></Relationships>"},
        {QStringLiteral("xl/s.xml"), "<worksheet><sheetData/></worksheet>"},
    });
    const QString out = path(QStringLiteral("out.xlsx"));
    // Known bytes are placed in the output, so each failure below can be shown to leave it
    // untouched.
    writeFile(out, "earlier output");

    // A sheet written with a self-closed data element takes no appended rows...
    CodecError e = codecError([&] {
        XlsxCodec::modify(file, out, [](Workbook &wb) {
            wb.setCell(QStringLiteral("S"), 1, 1, CellValue::number(1)); // silently nothing
            // There is no </sheetData> for the append to go before, so the run fails with a parse
            // error and the output keeps its earlier bytes.
            wb.appendRows(QStringLiteral("S"), {Row{{1, CellValue::number(1)}}});
        });
    });
    EXPECT_EQ(e.description(), QStringLiteral("xlsx parse error: worksheet has no </sheetData>"));
    EXPECT_EQ(readFile(out), QByteArray("earlier output"));

    // ...an edit's own error passes through unchanged...
    EXPECT_THROW(XlsxCodec::modify(file, out, [](Workbook &) { throw std::runtime_error("edit failed"); }),
                 std::runtime_error);
    EXPECT_EQ(readFile(out), QByteArray("earlier output"));

    // ...and a malformed part names itself.
    const QString broken = makePackage({
        {QStringLiteral("xl/workbook.xml"), "<workbook><sheets><sheet name=\"S\"></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"), "<Relationships/>"},
    });
    // The sheet element is never closed, so workbook.xml itself fails to parse and the error names
    // it. The package is rebuilt in a cleared folder, so the earlier s.xml is gone.
    e = codecError([&] { XlsxCodec::modify(broken, out, nullptr); });
    EXPECT_TRUE(e.description().startsWith(QStringLiteral("xlsx parse error: workbook.xml: ")))
        << e.description().toStdString();
    EXPECT_EQ(readFile(out), QByteArray("earlier output"));
}

TEST_F(XlsxCodecTest, SetCellInSheetWritesAtOnce)
{
    const QString sheetFile = path(QStringLiteral("sheet.xml"));
    writeFile(sheetFile, "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>");
    // setCellInSheet works on a sheet file directly and writes it at once: the string goes in as
    // an inline string after A1, with its spaces kept.
    Workbook::setCellInSheet(sheetFile, 1, 2, CellValue::string(QStringLiteral("x")));
    EXPECT_EQ(readFile(sheetFile), QByteArray("<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c>"
                                              "<c r=\"B1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">x</t></is></c>"
                                              "</row></sheetData></worksheet>"));
    const QString missing = path(QStringLiteral("missing.xml"));
    const CodecError e = codecError([&] { Workbook::setCellInSheet(missing, 1, 1, CellValue::number(1)); });
    // A file that cannot be read gives a parse error naming its path.
    EXPECT_EQ(e.description(), QStringLiteral("xlsx parse error: could not read sheet XML at ") + missing);
}

} // namespace
