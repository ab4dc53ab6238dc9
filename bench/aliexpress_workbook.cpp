// The AliExpress bulk workbook: rows per second of building the rows of 1k and 10k products
// (three colour families each, so three rows a product) and writing them into a category
// template with the workbook editor, against python3-xlsxwriter writing the same cells into a
// new workbook (the anchor; its time excludes the interpreter's start and the reading of the
// cells). The ratio printed at the end is our time over the anchor's: the target is at most 1.
#include "listings/aliexpress/AliexpressRows.h"
#include "listings/aliexpress/AliexpressSchema.h"
#include "listings/xlsx/XlsxCodec.h"
#include "listings/xlsx/XlsxWorkbook.h"

#include "RatioReporter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

namespace {

using zd::AeExportProduct;
using zd::AliexpressRows;
using CellValue = zd::XlsxCodec::CellValue;
using Row = zd::XlsxCodec::Row;

// The category name is also the data sheet's name: makeProduct puts it in aeCategory, the template
// script names its sheet after it, and the schema, the row builder and the anchor all look the
// sheet up by it.
const QString kSheet = QStringLiteral("Mouse");

// Its argv is the path and the sheet name. The data sheet gets a note in row 1 and 80 headers in
// row 2. global_hide gets "EXPORT" in B2, which both the benchmark and the anchor replace with
// "IMPORT".
const char *kMakeTemplate = R"(
import sys, openpyxl
wb = openpyxl.Workbook()
wb.active.title = "INDEX"
ws = wb.create_sheet(sys.argv[2])
ws.append(["Fill in from row 3"])
ws.append(["Header %d" % c for c in range(1, 81)])
hide = wb.create_sheet("global_hide")
hide["A2"] = "mode"
hide["B2"] = "EXPORT"
wb.save(sys.argv[1])
)";

// Writes the header rows and the cells of cells.json with xlsxwriter; prints the seconds the
// writing took.
const char *kXlsxWriter = R"(
import sys, json, time, xlsxwriter
with open(sys.argv[2], encoding="utf-8") as f:
    rows = json.load(f)
began = time.perf_counter()
wb = xlsxwriter.Workbook(sys.argv[1])
wb.add_worksheet("INDEX")
ws = wb.add_worksheet(sys.argv[3])
ws.write_string(0, 0, "Fill in from row 3")
for c in range(80):
    ws.write_string(1, c, "Header %d" % (c + 1))
for r, row in enumerate(rows):
    for c, v in row:
        if isinstance(v, str):
            ws.write_string(r + 2, c - 1, v)
        else:
            ws.write_number(r + 2, c - 1, v)
hide = wb.add_worksheet("global_hide")
hide.write_string(1, 0, "mode")
hide.write_string(1, 1, "IMPORT")
hide.hide()
wb.close()
print(time.perf_counter() - began)
)";

// Products depend only on `i`. For example, i = 7 gives id1688 "61007", priceCny 27 (20 + 7 % 50),
// six gallery images and three colours. Their SKUs are built from 70, 71, 72 (i * 10 + c), 25.5 to
// 27.5 and 100 to 102.
AeExportProduct makeProduct(int i)
{
    const QString n = QString::number(i);
    AeExportProduct p;
    p.id = i;
    p.id1688 = QStringLiteral("6100") + n;
    p.aeCategory = kSheet;
    p.priceCny = 20 + i % 50;
    p.titleEn = QStringLiteral("Wireless Silent Mouse 2.4G Rechargeable Ergonomic Office Model ") + n;
    p.specsEn = {{QStringLiteral("DPI"), QStringLiteral("1600")},
                 {QStringLiteral("Buttons"), QStringLiteral("6")},
                 {QStringLiteral("Interface"), QStringLiteral("USB-C")},
                 {QStringLiteral("Material"), QStringLiteral("ABS")}};
    for (int g = 0; g < 6; ++g) {
        zd::AeImage image;
        image.imageUrl = QStringLiteral("https://cbu01.alicdn.com/img/ibank/O1CN01") + n + QLatin1Char('-') +
                         QString::number(g) + QStringLiteral(".jpg");
        image.sortOrder = g;
        p.images.push_back(image);
    }
    zd::AeVariantDim colours{QStringLiteral("颜色"), QStringLiteral("Color"), {}};
    const char *zh[] = {"黑色", "白色", "粉色"};
    const char *en[] = {"Black", "White", "Pink"};
    for (int c = 0; c < 3; ++c) {
        colours.values.push_back({QString::fromUtf8(zh[c]), QString::fromLatin1(en[c]),
                                  QStringLiteral("https://cbu01.alicdn.com/img/sku-") + n + QLatin1Char('-') +
                                      QString::number(c) + QStringLiteral(".jpg")});
        // The SKU's variant key is colours.nameZh, so it names the same dimension that
        // variantStructure declares.
        p.skus.push_back({i * 10 + c, {{colours.nameZh, QString::fromUtf8(zh[c])}}, 25.5 + c, 100 + c, std::nullopt});
    }
    p.variantStructure = {colours};
    return p;
}

// Each fixture holds everything one product count needs: the template, the column layout, the
// products, and the anchor's cells file.
struct Fixture {
    QTemporaryDir dir;
    QString templatePath;
    QString outputPath;
    QString cellsPath;
    std::vector<AeExportProduct> products;
    zd::AliexpressSheetColumns columns;
    // Counted once while cells.json is built. All three benchmarks report items against it, so
    // their rates count the same rows.
    qint64 rows = 0;

    explicit Fixture(int count)
    {
        templatePath = dir.filePath(QStringLiteral("template.xlsx"));
        outputPath = dir.filePath(QStringLiteral("aliexpress-export.xlsx"));
        cellsPath = dir.filePath(QStringLiteral("cells.json"));
        if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
                              {QStringLiteral("-c"), QString::fromUtf8(kMakeTemplate), templatePath, kSheet}) != 0)
            qFatal("openpyxl could not make the template");
        // The template must already be saved in the directory before the schema is pointed at it.
        columns = *zd::AliexpressSchema(QStringList{dir.path()}).columns(kSheet);
        for (int i = 1; i <= count; ++i)
            products.push_back(makeProduct(i));

        // The anchor's cells: exactly what our rows hold.
        QJsonArray all;
        // cells.json holds one array per row of [column, value] pairs. Numbers stay JSON numbers,
        // so the anchor picks write_number or write_string just as our cells hold them.
        for (const AeExportProduct &p : products) {
            for (const Row &row : AliexpressRows::buildRowsForProduct(p, kSheet, columns)) {
                QJsonArray cells;
                // The key is the row's column number. The anchor writes it to column c - 1, so
                // keys are 1-based.
                for (auto it = row.begin(); it != row.end(); ++it) {
                    const QJsonValue value =
                        it->kind() == CellValue::Kind::Number ? QJsonValue(it->numberValue()) : QJsonValue(it->text());
                    cells.append(QJsonArray{it.key(), value});
                }
                all.append(cells);
                ++rows;
            }
        }
        // The file is written once here. Each anchor run reads it again, but that reading happens
        // before its clock starts.
        QFile file(cellsPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(all).toJson(QJsonDocument::Compact)) < 0)
            qFatal("cannot write the cells");
    }
};

// Fixtures are built lazily, one per count, and shared by all three benchmarks. Each benchmark
// calls this before its loop, so building products and cells.json is never timed.
Fixture &fixture(int count)
{
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    auto &slot = fixtures[count];
    if (!slot)
        slot = std::make_unique<Fixture>(count);
    return *slot;
}

// Row building happens inside the modify callback, so each timed run pays for building the rows
// and writing the workbook. Every run rewrites the same output file from the unchanged template.
void BuildAndWriteWorkbook(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    for (auto _ : state) {
        zd::XlsxCodec::modify(f.templatePath, f.outputPath, [&](zd::XlsxCodec::Workbook &workbook) {
            QList<Row> rows;
            for (const AeExportProduct &p : f.products)
                rows += AliexpressRows::buildRowsForProduct(p, kSheet, f.columns);
            // Data starts at row 3, below the note and header rows that the template keeps.
            workbook.replaceDataRows(kSheet, 3, rows);
            // Row 2, column 2 is B2, the same cell the anchor fills with "IMPORT".
            workbook.setCell(QStringLiteral("global_hide"), 2, 2, CellValue::string(QStringLiteral("IMPORT")));
        });
    }
    state.SetItemsProcessed(state.iterations() * f.rows);
}

// Row building alone. Its time subtracted from BuildAndWriteWorkbook's leaves the cost of the
// workbook writing.
void BuildRowsOnly(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    for (auto _ : state) {
        QList<Row> rows;
        for (const AeExportProduct &p : f.products)
            rows += AliexpressRows::buildRowsForProduct(p, kSheet, f.columns);
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * f.rows);
}

// The anchor writes to its own file in the fixture's directory. Its iteration time is the seconds
// the script prints, so interpreter start and JSON loading are excluded. Iterations(2) keeps the
// number of interpreter launches small.
void XlsxWriterSameCells(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    const QString out = f.dir.filePath(QStringLiteral("xlsxwriter.xlsx"));
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), QString::fromUtf8(kXlsxWriter), out, f.cellsPath, kSheet});
        if (!python.waitForFinished(-1) || python.exitCode() != 0) {
            state.SkipWithError("python3-xlsxwriter failed");
            return;
        }
        state.SetIterationTime(python.readAllStandardOutput().trimmed().toDouble());
    }
    state.SetItemsProcessed(state.iterations() * f.rows);
}

} // namespace

BENCHMARK(BuildAndWriteWorkbook)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuildRowsOnly)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
// UseManualTime and Iterations(2) add "/iterations:2/manual_time" to the names the table shows.
BENCHMARK(XlsxWriterSameCells)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

int main(int argc, char **argv)
{
    // Names must match the table exactly, e.g. "BuildAndWriteWorkbook/1000/real_time". A pair
    // where either side did not run, or where a side ended in an error, prints no ratio.
    return zd::bench::runWithRatios(
        argc, argv,
        {{"BuildAndWriteWorkbook/XlsxWriterSameCells at 1000 products", "BuildAndWriteWorkbook/1000/real_time",
          "XlsxWriterSameCells/1000/iterations:2/manual_time"},
         {"BuildAndWriteWorkbook/XlsxWriterSameCells at 10000 products", "BuildAndWriteWorkbook/10000/real_time",
          "XlsxWriterSameCells/10000/iterations:2/manual_time"}},
        " (target <= 1)");
}
