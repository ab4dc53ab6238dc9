// "aliexpress-excel-gen" end to end: a real store on a temporary home, template workbooks made by
// openpyxl, the written workbooks read back by openpyxl.
#include "ExternalTool.h"
#include "ListingStoreFixture.h"

#include "core/Error.h"
#include "listings/aliexpress/AliexpressSchema.h"
#include "listings/aliexpress/Task5AliexpressExcelGenMacro.h"
#include "listings/xlsx/XlsxCodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

using namespace zd;
using zd::test::runPython;
using zd::test::StoredDim;
using zd::test::StoredImage;
using zd::test::StoredProduct;
using zd::test::StoredSku;
using zd::test::u8;
using zd::test::writeFile;

// gtest finds PrintTo by argument-dependent lookup, so it has to sit in Qt's namespace to print
// QJsonValue in failure messages. The value is wrapped in a one-element array because a
// QJsonDocument root can only be an array or an object, so a cell such as "M-1" prints as ["M-1"].
QT_BEGIN_NAMESPACE
inline void PrintTo(const QJsonValue &value, std::ostream *os)
{
    *os << QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}
QT_END_NAMESPACE

namespace {

// A fixed clock for every run in this file. Export file names take their day from it, so the
// expected names in the tests below follow from this value.
const QDateTime kNow(QDate(2025, 3, 7), QTime(12, 0), QTimeZone::utc());
// What a cell openpyxl did not report reads as.
const QJsonValue kNoValue(QJsonValue::Undefined);

// A category template as the marketplace ships it: a title row, a header row, old data rows
// from row 3, a hidden "global_hide" sheet and an "INDEX" sheet.
// argv: path, category sheet names...
const char *kMakeTemplate = R"(
import sys, openpyxl
wb = openpyxl.Workbook()
wb.active.title = "INDEX"
wb["INDEX"]["A1"] = "index"
for name in sys.argv[2:]:
    ws = wb.create_sheet(name)
    ws.append(["Fill in from row 3"])
    ws.append(["H%d" % c for c in range(1, 81)])
    for i in range(4):
        ws.append(["OLD-%d" % i] * 80)
hide = wb.create_sheet("global_hide")
hide["A2"] = "mode"
hide["B2"] = "EXPORT"
hide["H2"] = "clear me"
hide.sheet_state = "hidden"
wb.save(sys.argv[1])
)";

// Every sheet of a workbook: {"sheet": {"max_row": n, "rows": {"r": {"c": value}}}}.
const char *kReadWorkbook = R"(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {}
for ws in wb.worksheets:
    rows = {}
    for row in ws.iter_rows():
        cells = {str(c.column): c.value for c in row if c.value is not None}
        if cells:
            rows[str(row[0].row)] = cells
    out[ws.title] = {"max_row": ws.max_row, "rows": rows}
print(json.dumps(out, ensure_ascii=False))
)";

// Each test gets a real listing store on a temporary home folder. It also gets a schema and a
// macro built over that store, so templates, column definitions and products are set up per test
// through the helpers here.
class AliexpressExcelGenTest : public zd::test::ListingStoreFixture {
protected:
    void SetUp() override
    {
        ListingStoreFixture::SetUp();
        invalidateAliexpressBannedBrandCache(); // the process-wide cache outlives a test
        // The schema reads its bundled resources from the temporary home. The TemplateFolderLookup
        // test also uses this folder as the last place templates can come from.
        schema = std::make_unique<AliexpressSchema>(QStringList{homeFile(QStringLiteral("app/resources"))});
        // The clock lambda captures this and reads now on each call, so a test that reassigns now
        // between runs moves the macro's clock. The dry-run test does this to cross the UTC day
        // line.
        macro = std::make_unique<Task5AliexpressExcelGenMacro>(
            db.get(), nullptr, [this] { return now; }, schema.get());
    }

    // The folder templates are found in when the application data folder has none.
    QString templateDir() const { return homeFile(QStringLiteral("projects/zadodeduv/aliexpress/templates")); }
    // Templates placed here are found even when the resolved template folder lacks them. The first
    // test relies on this: clothing.xlsx lives only here, while 2nd.xlsx lives in templateDir.
    QString appDataTemplates() const
    {
        return homeFile(QStringLiteral("Library/Application Support/Zadodeduv/aliexpress/templates"));
    }

    // ASSERT_EQ in a void helper returns only from the helper, so a caller that needs the template
    // must still check its own result.
    void makeTemplate(const QString &path, const QStringList &sheets)
    {
        // The Python script saves straight to the path and does not create folders, so the parent
        // folder is made first.
        QDir().mkpath(QFileInfo(path).path());
        // argv for kMakeTemplate is the path followed by the sheet names. Each named sheet gets a
        // title row, a header row of H1..H80 and four OLD rows, so it ends at row 6.
        const zd::test::ToolResult made = runPython(QString::fromUtf8(kMakeTemplate), QStringList{path} + sheets);
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    }

    // column-defs.json with a "Dresses" sheet (named "连衣裙" in clothing.xlsx) and a "Shorts"
    // sheet whose workbook sheet the template lacks.
    void writeColumnDefs()
    {
        // Column 12 receives catId as text, and column 11 is named as a required property. The
        // Dresses cells below show column 11 staying empty, so this property is never written.
        const QJsonObject dresses{
            {QStringLiteral("templateFile"), QStringLiteral("clothing.xlsx")},
            {QStringLiteral("sheetName"), u8("连衣裙")},
            {QStringLiteral("catId"), 200000347},
            {QStringLiteral("colDef"), QJsonObject{{QStringLiteral("spuCode"), 1},
                                                   {QStringLiteral("productName"), 2},
                                                   {QStringLiteral("productImage1"), 3},
                                                   {QStringLiteral("productImage2"), 4},
                                                   {QStringLiteral("size"), 6},
                                                   {QStringLiteral("retailPrice"), 7},
                                                   {QStringLiteral("stock"), 8},
                                                   {QStringLiteral("logisticsAttr"), 9},
                                                   {QStringLiteral("catId"), 12}}},
            {QStringLiteral("requiredProps"), QJsonObject{{u8("颜色"), 5}, {QStringLiteral("Place Of Origin"), 11}}}};
        // The "短裤" sheet is never created by makeTemplate in these tests. A Shorts product
        // therefore reaches a template without its sheet, which is reported as progress and not
        // counted as a failure.
        const QJsonObject shorts{{QStringLiteral("templateFile"), QStringLiteral("clothing.xlsx")},
                                 {QStringLiteral("sheetName"), u8("短裤")},
                                 {QStringLiteral("colDef"), QJsonObject{{QStringLiteral("spuCode"), 1}}}};
        // The definitions file goes into the application data folder, next to appDataTemplates.
        writeFile(homeFile(QStringLiteral("Library/Application Support/Zadodeduv/aliexpress/column-defs.json")),
                  QJsonDocument(QJsonObject{{QStringLiteral("Dresses"), dresses}, {QStringLiteral("Shorts"), shorts}})
                      .toJson());
    }

    // Each product costs 40 CNY and has two images, the second with type "gallery" and sort order
    // 1. The RunsThatEndEarly test shows that an image built with a fourth field of 0 does not
    // count as passed, and such a product is selected but not loaded.
    static StoredProduct product(const QString &id1688, const QString &category, const QString &title)
    {
        StoredProduct p;
        p.id1688 = id1688;
        p.category = category;
        p.titleEn = title;
        p.priceCny = 40;
        p.images = {{QStringLiteral("https://img.example/") + id1688 + QStringLiteral("-1.jpg")},
                    {QStringLiteral("https://img.example/") + id1688 + QStringLiteral("-2.jpg"), u8("gallery"), 1}};
        return p;
    }

    // The workbook as openpyxl reads it.
    static QJsonObject readWorkbook(const QString &path)
    {
        // EXPECT rather than ASSERT because gtest fatal assertions need a void function. On
        // failure the empty output parses to an empty object, and every cell read from it is
        // undefined.
        const zd::test::ToolResult read = runPython(QString::fromUtf8(kReadWorkbook), {path});
        EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
        return QJsonDocument::fromJson(read.out).object();
    }

    // QJsonValue::operator[] yields Undefined for a missing key or a non-object, so a cell
    // openpyxl left out compares equal to kNoValue. A missing sheet or row does the same, with no
    // crash.
    static QJsonValue cell(const QJsonObject &book, const QString &sheet, int row, int column)
    {
        return book[sheet][QStringLiteral("rows")][QString::number(row)][QString::number(column)];
    }

    QString download(const char *name) const { return Paths::downloadsDir() + QLatin1Char('/') + QLatin1String(name); }

    // Tests may reassign this between runs; the macro's clock lambda reads it on every call.
    QDateTime now = kNow;
    std::unique_ptr<AliexpressSchema> schema;
    std::unique_ptr<Task5AliexpressExcelGenMacro> macro;
};

TEST_F(AliexpressExcelGenTest, WritesOneWorkbookPerTemplateAndMarksWhatItWrote)
{
    // The electronics template goes to the project folder with two sheets; only Mouse receives
    // rows, and Keyboards must survive as it was.
    makeTemplate(templateDir() + QStringLiteral("/2nd.xlsx"), {QStringLiteral("Mouse"), QStringLiteral("Keyboards")});
    makeTemplate(appDataTemplates() + QStringLiteral("/clothing.xlsx"), {u8("连衣裙")});
    writeColumnDefs();

    StoredProduct mouse =
        product(QStringLiteral("M-1"), QStringLiteral("Mouse"), QStringLiteral("Wireless Silent Mouse 2.4G"));
    // The DPI specification ends up in column 25 of the Mouse row.
    mouse.specsJson = QStringLiteral(R"([{"name":"DPI","value":"1600"}])");
    // Black carries its own image, so its row's first image is black.jpg. White has none, so row 4
    // falls back to the first gallery image M-1-1.jpg.
    mouse.dims = {StoredDim{u8("颜色"),
                            {{u8("黑色"), QStringLiteral("Black"), QStringLiteral("https://img.example/black.jpg")},
                             {u8("白色"), QStringLiteral("White")}}}};
    // Two SKUs share the colour black, but only the first gives a row: row 3 shows 30.16 × 2.5 =
    // 75.4 and stock 10, not 50 and 3. White's price 0 falls back to the product's 40 CNY, giving
    // 100, and its stock cell reads 999.
    mouse.skus = {StoredSku{QStringLiteral(R"({"颜色":"黑色"})"), 30.16, std::nullopt, 1, 10},
                  StoredSku{QStringLiteral(R"({"颜色":"白色"})"), 0},
                  StoredSku{QStringLiteral(R"({"颜色":"黑色"})"), 50, std::nullopt, 1, 3}};
    const qint64 m1 = add(mouse);
    StoredProduct plain =
        product(QStringLiteral("M-2"), QStringLiteral("Other"), QStringLiteral("Ergonomic Vertical Mouse"));
    plain.aeCategory = QStringLiteral("Mouse"); // the AliExpress category wins over the source one
    const qint64 m2 = add(plain);
    StoredProduct dress =
        product(QStringLiteral("D-1"), QStringLiteral("Dresses"), QStringLiteral("Floral Summer Midi Dress"));
    // One red colour and two sizes give two rows, Regular-M and Regular-XXL. Each row is priced 30
    // × 2.5 = 75.
    dress.dims = {StoredDim{u8("颜色"), {{u8("红色"), QStringLiteral("Red")}}},
                  StoredDim{u8("尺码"), {{QStringLiteral("M")}, {QStringLiteral("XXL")}}}};
    dress.skus = {StoredSku{QStringLiteral(R"({"颜色":"红色","尺码":"M"})"), 30},
                  StoredSku{QStringLiteral(R"({"颜色":"红色","尺码":"XXL"})"), 30}};
    const qint64 d1 = add(dress);
    const qint64 todo =
        add(product(QStringLiteral("T-1"), QStringLiteral("TODO_Kites"), QStringLiteral("Kite One Two Three")));
    // "Kites" has no entry in column-defs.json and is counted as a failure.
    const qint64 unmapped =
        add(product(QStringLiteral("U-1"), QStringLiteral("Kites"), QStringLiteral("Kite Four Five Six")));
    addBrand(QStringLiteral("Acme"));
    // The brand was added as "Acme" and the title says "ACME", so the brand match is
    // case-insensitive.
    const qint64 banned =
        add(product(QStringLiteral("B-1"), QStringLiteral("Mouse"), QStringLiteral("ACME Gaming Mouse")));
    // Speakers maps to templates.xlsx, which no folder holds. The run only reports "Template not
    // found" for it, and the product is not counted as failed.
    const qint64 noTemplate =
        add(product(QStringLiteral("S-1"), QStringLiteral("Speakers"), QStringLiteral("Mini Speaker Box")));
    const qint64 noSheet =
        add(product(QStringLiteral("H-1"), QStringLiteral("Shorts"), QStringLiteral("Linen Beach Shorts Men")));
    StoredProduct discovered =
        product(QStringLiteral("X-1"), QStringLiteral("Mouse"), QStringLiteral("Not Yet Ready Mouse"));
    // Only products in the translated status are selected, so this one is neither loaded nor
    // counted.
    discovered.status = QStringLiteral("discovered");
    const qint64 notSelected = add(discovered);

    const TaskResult result = run(*macro);

    const QString out = Paths::downloadsDir();
    // 2nd.xlsx has three rows, two for M-1's colours and one for M-2; clothing.xlsx has two rows
    // for the dress sizes. 3 + 2 = 5 in total.
    EXPECT_EQ(result.summary, QStringLiteral("Generated 2 xlsx file(s): 2nd.xlsx (3 rows), clothing.xlsx (2 rows). "
                                             "Total 5 rows. Output: ") +
                                  out);
    // Succeeded counts products written to a sheet (M-1, M-2 and D-1), not rows.
    EXPECT_EQ(result.succeeded, 3);
    EXPECT_EQ(result.failed, 3); // one brand, two without a template mapping
    EXPECT_EQ(result.metrics, (QVariantMap{{"files_generated", 2LL},
                                           {"total_rows", 5LL},
                                           {"skipped_brand", 1LL},
                                           {"skipped_no_template", 2LL},
                                           {"dry_run", false}}));
    // Eight products are loaded: the nine added minus the discovered one. Lines for missing sheets
    // and missing templates come after the sheet writes.
    EXPECT_EQ(progressLines(),
              (QStringList{u8("0,0,Loaded 2 dynamic clothing sheet defs (0 skipped)."),
                           u8("0,8,Loading detail for 8 products…"), u8("0,2,Writing 2 products to sheet Mouse…"),
                           u8("0,1,Writing 1 products to sheet Dresses…"), u8("0,0,Sheet 短裤 not in clothing.xlsx"),
                           u8("0,0,Template not found: ") + templateDir() +
                               u8("/templates.xlsx — skipping templates.xlsx")}));
    // With two workbooks in one run, each file name gets an index after the date. A run with a
    // single workbook gets none, as the dry-run test shows.
    EXPECT_EQ(downloads(), (QStringList{QStringLiteral("aliexpress-export-2025-03-07-0.xlsx"),
                                        QStringLiteral("aliexpress-export-2025-03-07-1.xlsx")}));

    for (const qint64 id : {m1, m2, d1})
        EXPECT_EQ(status(id), QStringLiteral("ae_exported"));
    // Products blocked, unmapped or without a template or sheet keep their status, so a later run
    // selects them again.
    for (const qint64 id : {todo, unmapped, banned, noTemplate, noSheet})
        EXPECT_EQ(status(id), QStringLiteral("translated"));
    EXPECT_EQ(status(notSelected), QStringLiteral("discovered"));

    // The electronics workbook: rows from row 3 at the built-in layout's columns, old rows gone.
    const QJsonObject book = readWorkbook(download("aliexpress-export-2025-03-07-0.xlsx"));
    const QString sheet = QStringLiteral("Mouse");
    // The template's old rows reached row 6. They are cleared and three new rows start at row 3,
    // so the sheet ends at row 5.
    EXPECT_EQ(book[sheet][QStringLiteral("max_row")].toInt(), 5);
    // The title and header rows above row 3 are kept as the template had them.
    EXPECT_EQ(cell(book, sheet, 1, 1).toString(), QStringLiteral("Fill in from row 3"));
    EXPECT_EQ(cell(book, sheet, 2, 64).toString(), QStringLiteral("H64"));
    struct Expect {
        int row;
        int column;
        QJsonValue value;
    };
    // Column numbers come from the built-in Mouse layout, not from column-defs.json. Columns 64
    // and 65 both carry the retail price.
    const Expect cells[] = {
        {3, 2, QStringLiteral("M-1")},
        {3, 4, QStringLiteral("Wireless Silent Mouse 2.4G")},
        {3, 5, QStringLiteral("https://img.example/black.jpg")},
        {3, 6, QStringLiteral("https://img.example/M-1-1.jpg")},
        {3, 11, QStringLiteral("Piece")},
        {3, 17, QStringLiteral("Yes(Yes)")},
        {3, 18, QStringLiteral("2.4Ghz Wireless(2.4Ghz Wireless)")},
        {3, 25, QStringLiteral("1600")},
        {3, 21, QStringLiteral("Battery(Battery)")},
        {3, 51, 0.3},
        {3, 55, QStringLiteral("General Goods Shipping (Location: CN)")},
        {3, 61, QStringLiteral("Black")},
        {3, 64, 75.4},
        {3, 65, 75.4},
        {3, 66, 10},
        {3, 72, u8("内电")},
        {4, 61, QStringLiteral("White")},
        {4, 64, 100},
        {4, 66, 999},
        {4, 5, QStringLiteral("https://img.example/M-1-1.jpg")},
        {5, 2, QStringLiteral("M-2")},
        {5, 4, QStringLiteral("Ergonomic Vertical Mouse")},
        {5, 66, 999},
        {5, 62, kNoValue}, // ships-from is never written
        {5, 61, kNoValue}, // no colour without a colour dimension
    };
    for (const Expect &e : cells)
        EXPECT_EQ(cell(book, sheet, e.row, e.column), e.value) << e.row << "/" << e.column;
    // On the hidden sheet, B2 changes from EXPORT to IMPORT, H2 is cleared and A2 is left as it
    // was.
    EXPECT_EQ(cell(book, QStringLiteral("global_hide"), 2, 2).toString(), QStringLiteral("IMPORT"));
    EXPECT_EQ(cell(book, QStringLiteral("global_hide"), 2, 8), kNoValue);
    EXPECT_EQ(cell(book, QStringLiteral("global_hide"), 2, 1).toString(), QStringLiteral("mode"));
    EXPECT_EQ(cell(book, QStringLiteral("Keyboards"), 3, 1).toString(), QStringLiteral("OLD-0")); // untouched
    EXPECT_EQ(cell(book, QStringLiteral("INDEX"), 1, 1).toString(), QStringLiteral("index"));

    // The clothing workbook: the loaded layout, its workbook sheet name and category id.
    const QJsonObject clothing = readWorkbook(download("aliexpress-export-2025-03-07-1.xlsx"));
    const QString dresses = u8("连衣裙");
    // Two dress rows at rows 3 and 4; the four old rows are gone.
    EXPECT_EQ(clothing[dresses][QStringLiteral("max_row")].toInt(), 4);
    // This layout is the one loaded from column-defs.json: the SPU code goes in column 1, and
    // catId is written as text although the definition gives a number.
    const Expect dressCells[] = {
        {3, 1, QStringLiteral("D-1")},
        {3, 5, QStringLiteral("Red")},
        {3, 6, QStringLiteral("Regular-M")},
        {3, 7, 75},
        {3, 9, u8("普货")},
        {3, 10, QStringLiteral("")},
        {3, 12, QStringLiteral("200000347")},
        {3, 11, kNoValue},
        {4, 6, QStringLiteral("Regular-XXL")},
    };
    for (const Expect &e : dressCells)
        EXPECT_EQ(cell(clothing, dresses, e.row, e.column), e.value) << e.row << "/" << e.column;

    // Exported products are selected again only with regenerate. The products left over still
    // form a group whose only sheet is missing from its template: the workbook is written, with
    // no rows and nobody marked.
    const TaskResult rest = run(*macro);
    // Only the five translated products remain. The Shorts group still yields a clothing workbook
    // with zero rows, and nothing is marked.
    EXPECT_EQ(rest.summary,
              QStringLiteral("Generated 1 xlsx file(s): clothing.xlsx (0 rows). Total 0 rows. Output: ") + out);
    EXPECT_EQ(rest.succeeded, 0);
    EXPECT_EQ(status(noSheet), QStringLiteral("translated"));
    // On this run the definitions load reports both sheet definitions as skipped rather than
    // loaded.
    EXPECT_EQ(progressLines().first(), u8("0,0,Loaded 0 dynamic clothing sheet defs (2 skipped)."));

    // A second run the same day replaces the workbooks of the same names.
    const TaskResult again = run(*macro, {{"regenerate", true}});
    EXPECT_EQ(again.summary, result.summary);
    EXPECT_EQ(downloads().size(), 2);
}

TEST_F(AliexpressExcelGenTest, DryRunWritesTheWorkbookOnTheUtcDateAndMarksNothing)
{
    makeTemplate(templateDir() + QStringLiteral("/2nd.xlsx"), {QStringLiteral("Mouse")});
    const qint64 id =
        add(product(QStringLiteral("M-1"), QStringLiteral("Mouse"), QStringLiteral("Wireless Silent Mouse")));

    // Eight hours ahead of UTC: 07:30 on 2 March is still 1 March in UTC, 08:30 is not.
    const QTimeZone beijing(8 * 3600);
    now = QDateTime(QDate(2025, 3, 2), QTime(7, 30), beijing);
    // The dry run still writes its workbook and counts the product as succeeded, but leaves its
    // status unchanged.
    const TaskResult dry = run(*macro, {{"dry_run", QStringLiteral("TRUE")}});
    EXPECT_EQ(dry.metrics.value("dry_run"), QVariant(true));
    EXPECT_EQ(dry.succeeded, 1);
    EXPECT_EQ(status(id), QStringLiteral("translated"));
    now = QDateTime(QDate(2025, 3, 2), QTime(8, 30), beijing);
    // The live run marks the product exported, and this time its file takes the 2 March UTC date.
    const TaskResult live = run(*macro, {{"dry_run", QStringLiteral("1")}});
    EXPECT_EQ(live.metrics.value("dry_run"), QVariant(false));
    EXPECT_EQ(status(id), QStringLiteral("ae_exported"));

    // One workbook per run means no index suffix; each name carries the UTC day of its run.
    EXPECT_EQ(downloads(), (QStringList{QStringLiteral("aliexpress-export-2025-03-01.xlsx"),
                                        QStringLiteral("aliexpress-export-2025-03-02.xlsx")}));
    EXPECT_EQ(cell(readWorkbook(download("aliexpress-export-2025-03-01.xlsx")), QStringLiteral("Mouse"), 3, 2),
              QJsonValue(QStringLiteral("M-1")));
}

TEST_F(AliexpressExcelGenTest, RunsThatEndEarly)
{
    // Nothing selected.
    const TaskResult empty = run(*macro);
    // With nothing selected the run ends before any loading: no failures and no metrics.
    EXPECT_EQ(empty.summary, QStringLiteral("No AliExpress-eligible products in "));
    EXPECT_EQ(empty.failed, 0);
    EXPECT_TRUE(empty.metrics.isEmpty());

    // Products without a passed image are selected but not loaded.
    StoredProduct noImage =
        product(QStringLiteral("N-1"), QStringLiteral("Mouse"), QStringLiteral("Mouse Without Image"));
    // The single image's last field is 0, so the product has no passed image. It is selected but
    // not loaded.
    noImage.images = {StoredImage{QStringLiteral("https://img.example/x.jpg"), u8("gallery"), 0, 0}};
    const qint64 withoutImage = add(noImage);
    const TaskResult none = run(*macro);
    // With nothing loaded, the run ends with the brand-filter summary for zero products and an
    // empty first_brand_skips metric.
    EXPECT_EQ(none.summary, QStringLiteral("All 0 products blocked by brand filter."));
    EXPECT_EQ(none.metrics, (QVariantMap{{"first_brand_skips", QString()}}));
    // Marking the product skipped takes it out of later selections in this test.
    db->runSQL(QStringLiteral("UPDATE products SET status = 'skipped' WHERE id = ") + QString::number(withoutImage));

    // Every product banned: six brand texts, five kept, three shown.
    addBrand(QStringLiteral("Acme"));
    for (int i = 1; i <= 6; ++i)
        add(product(QStringLiteral("B-%1").arg(i), QStringLiteral("Mouse"), QStringLiteral("Acme Mouse %1").arg(i)));
    const TaskResult blocked = run(*macro);
    EXPECT_EQ(blocked.failed, 6);
    EXPECT_EQ(blocked.summary, QStringLiteral("All 6 products blocked by brand filter. First failures: pid=2 "
                                              "id_1688=B-1 title='Acme Mouse 1' | pid=3 id_1688=B-2 title='Acme Mouse "
                                              "2' | pid=4 id_1688=B-3 title='Acme Mouse 3' (+1 more)"));
    // Four " || " separators mean five entries are kept in the metric, while the summary shows
    // three.
    EXPECT_EQ(blocked.metrics.value("first_brand_skips").toString().count(QStringLiteral(" || ")), 4);
    db->runSQL(QStringLiteral("DELETE FROM brand_list"));
    // Deleting brand rows is not enough, because the process-wide banned-brand cache would still
    // block "Acme" until it is invalidated.
    invalidateAliexpressBannedBrandCache();
    db->runSQL(QStringLiteral("UPDATE products SET status = 'skipped'"));

    // No template mapping.
    add(product(QStringLiteral("T-1"), QStringLiteral("TODO_Kites"), QStringLiteral("Kite One Two Three")));
    add(product(QStringLiteral("U-1"), QStringLiteral("Kites"), QStringLiteral("Kite Four Five Six")));
    const TaskResult unmapped = run(*macro);
    EXPECT_EQ(unmapped.failed, 2);
    EXPECT_EQ(
        unmapped.summary,
        QStringLiteral("No products grouped to a known template (2 without mapping). First failures: pid=8 "
                       "category='TODO_Kites' is a TODO placeholder | pid=9 sheet='Kites' not in column-defs.json "
                       "(add it via TS playground)"));
    EXPECT_EQ(unmapped.metrics.keys(), QStringList{QStringLiteral("first_template_skips")});

    // A mapped product whose template file is nowhere.
    const qint64 mouse =
        add(product(QStringLiteral("M-1"), QStringLiteral("Mouse"), QStringLiteral("Wireless Silent Mouse")));
    // No template was made in this test, so the run stops without a file. Failed is 2, from the
    // two unmapped products still selected. The mapped Mouse product is not counted and keeps its
    // status.
    const TaskResult missing = run(*macro);
    EXPECT_EQ(missing.summary, QStringLiteral("No xlsx files generated (template files not found at ") + templateDir() +
                                   QStringLiteral(")."));
    EXPECT_EQ(missing.failed, 2);
    EXPECT_EQ(status(mouse), QStringLiteral("translated"));
    EXPECT_TRUE(downloads().isEmpty());
}

TEST_F(AliexpressExcelGenTest, LimitAndCategoryArguments)
{
    makeTemplate(templateDir() + QStringLiteral("/2nd.xlsx"), {QStringLiteral("Mouse"), QStringLiteral("Keyboards")});
    for (int i = 1; i <= 3; ++i)
        add(product(QStringLiteral("M-%1").arg(i), QStringLiteral("Mouse"), QStringLiteral("Wireless Silent Mouse")));
    add(product(QStringLiteral("K-1"), QStringLiteral("Keyboards"), QStringLiteral("Mechanical Gaming Keyboard")));
    struct Case {
        QVariantMap args;
        qint64 loaded;
    };
    // Four products are eligible. A limit of 0 or "-3" still loads one. "2" loads two. The
    // fractional 2.5 and an empty string are ignored and load all four. The quoted category
    // matches nothing, and an empty category applies no filter.
    const Case cases[] = {
        {{}, 4},
        {{{"limit", 0}}, 1},
        {{{"limit", QStringLiteral("-3")}}, 1},
        {{{"limit", QStringLiteral("2")}}, 2},
        {{{"limit", 2.5}}, 4},
        {{{"limit", QString()}}, 4},
        {{{"category", QStringLiteral("Keyboards")}}, 1},
        {{{"category", QStringLiteral("Mouse' OR '1'='1")}}, 0},
        {{{"category", QString()}}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QJsonDocument(QJsonObject::fromVariantMap(c.args)).toJson().toStdString());
        const TaskResult r = run(*macro, [&] {
            QVariantMap args = c.args;
            // Dry run keeps every product translated, so each case selects from the same four
            // products.
            args.insert(QStringLiteral("dry_run"), true);
            return args;
        }());
        if (c.loaded == 0) {
            EXPECT_EQ(r.summary, QStringLiteral("No AliExpress-eligible products in "));
        } else {
            // The second progress line carries the number of loaded products, both in its count
            // field and in its text.
            EXPECT_EQ(progressLines().value(1), u8("0,%1,Loading detail for %1 products…").arg(c.loaded));
        }
    }
}

TEST_F(AliexpressExcelGenTest, ABrokenTemplateEndsTheRunAndKeepsEarlierWorkbooks)
{
    makeTemplate(templateDir() + QStringLiteral("/2nd.xlsx"), {QStringLiteral("Mouse")});
    // This file cannot be unzipped. The Soundbar product reaches it after 2nd.xlsx has been
    // written.
    writeFile(templateDir() + QStringLiteral("/3rd.xlsx"), "this is no workbook");
    const qint64 mouse =
        add(product(QStringLiteral("M-1"), QStringLiteral("Mouse"), QStringLiteral("Wireless Silent Mouse")));
    const qint64 speaker =
        add(product(QStringLiteral("S-1"), QStringLiteral("Soundbar"), QStringLiteral("Slim TV Soundbar Speaker")));

    try {
        // The codec error escapes run. The workbook already written stays in downloads, but no
        // product is marked, not even the Mouse product whose rows were saved.
        run(*macro);
        ADD_FAILURE() << "no error";
    } catch (const XlsxCodec::CodecError &e) {
        EXPECT_EQ(e.codecCase(), XlsxCodec::CodecError::UnzipFailed);
    }
    EXPECT_EQ(downloads(), QStringList{QStringLiteral("aliexpress-export-2025-03-07-0.xlsx")});
    EXPECT_EQ(status(mouse), QStringLiteral("translated"));
    EXPECT_EQ(status(speaker), QStringLiteral("translated"));

    // A stop is noticed before the first workbook.
    std::stop_source stop;
    // The stop is requested before the run starts, so Cancelled is thrown before any workbook is
    // written.
    stop.request_stop();
    // The earlier workbook is removed so that the empty downloads check shows this run wrote
    // nothing.
    QFile::remove(download("aliexpress-export-2025-03-07-0.xlsx"));
    EXPECT_THROW(run(*macro, {}, stop.get_token()), zd::Cancelled);
    EXPECT_TRUE(downloads().isEmpty());
}

TEST_F(AliexpressExcelGenTest, TemplateNamesStayInsideTheirFolder)
{
    // secret.xlsx sits one level above the templates folder, where "../secret.xlsx" would reach it
    // if the name were joined and used as it is.
    makeTemplate(homeFile(QStringLiteral("projects/zadodeduv/aliexpress/secret.xlsx")), {QStringLiteral("Kites")});
    int n = 0;
    // Each name tries to leave the templates folder: a parent step, an absolute path, and a
    // subfolder followed by two parent steps.
    for (const char *name : {"../secret.xlsx", "/tmp/secret.xlsx", "a/../../secret.xlsx"}) {
        SCOPED_TRACE(name);
        // The schema's loaded sheet definitions are dropped so that the rewritten column-defs.json
        // is read on this iteration.
        schema->flushDynamicColumns();
        writeFile(AliexpressSchema::appDataColumnDefsPath(),
                  QJsonDocument(QJsonObject{{QStringLiteral("Kites"),
                                             QJsonObject{{QStringLiteral("templateFile"), QString::fromLatin1(name)},
                                                         {QStringLiteral("colDef"),
                                                          QJsonObject{{QStringLiteral("spuCode"), 1}}}}}})
                      .toJson());
        // Products from earlier iterations are skipped, so each run sees only the Kites product
        // added next.
        db->runSQL(QStringLiteral("UPDATE products SET status = 'skipped'"));
        add(product(QStringLiteral("K-%1").arg(++n), QStringLiteral("Kites"), QStringLiteral("Big Delta Beach Kite")));
        const TaskResult result = run(*macro);
        EXPECT_EQ(result.summary.left(24), QStringLiteral("No xlsx files generated "));
        // The reported path is the templates folder joined with the name as given. The run treats
        // the template as missing rather than opening secret.xlsx.
        EXPECT_EQ(progressLines().last(), u8("0,0,Template not found: ") + templateDir() + QLatin1Char('/') +
                                              QString::fromLatin1(name) + u8(" — skipping ") +
                                              QString::fromLatin1(name));
    }
}

} // namespace

TEST_F(AliexpressExcelGenTest, TemplateFolderLookup)
{
    const QString resources = homeFile(QStringLiteral("app/resources"));
    const QString projects = homeFile(QStringLiteral("projects/zadodeduv/aliexpress/templates"));
    const QString documents = homeFile(QStringLiteral("Documents/zadodeduv/aliexpress/templates"));
    const QString appData = appDataTemplates();
    // Each step creates one more folder; the answer is the first in lookup order that exists.
    const std::pair<QString, QString> steps[] = {
        {QString(), projects},
        {appData, appData},
        {documents, documents},
        {projects, projects},
        {resources + QStringLiteral("/aliexpress-templates"), resources + QStringLiteral("/aliexpress-templates")},
    };
    for (const auto &[create, expected] : steps) {
        if (!create.isEmpty())
            QDir().mkpath(create);
        EXPECT_EQ(Task5AliexpressExcelGenMacro::resolveTemplateDir({resources}), expected) << create.toStdString();
    }
}
