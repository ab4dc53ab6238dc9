// The workbook editor on a 40-column sheet: appending 1k and 10k rows to a template (unpack,
// splice the rows in, pack), against Debian's libxlsxwriter writing the same cells into a new
// workbook (the anchor; target at most 1.2x), and k single-cell edits of a 10k-row sheet in
// one edit, which should cost about what one edit costs (target: k = 100 within 1.5x of k = 1).
#include "listings/xlsx/XlsxCodec.h"
#include "listings/xlsx/XlsxWorkbook.h"

#include "RatioReporter.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

namespace {

using zd::XlsxCodec;
using CellValue = XlsxCodec::CellValue;

constexpr int kColumns = 40;

// Cell c of row r: every fourth a number, the others texts, some of them Chinese.
CellValue cellValue(int r, int c)
{
    if (c % 4 == 3)
        return CellValue::number(r * 0.25 + c);
    if (c % 4 == 1)
        return CellValue::string(QStringLiteral("夏季连衣裙 款式 %1-%2").arg(r).arg(c));
    return CellValue::string(QStringLiteral("Women Summer Dress Style %1 column %2 & more").arg(r).arg(c));
}

QList<XlsxCodec::Row> rows(int count)
{
    QList<XlsxCodec::Row> out;
    out.reserve(count);
    for (int r = 0; r < count; ++r) {
        XlsxCodec::Row row;
        for (int c = 1; c <= kColumns; ++c)
            row.insert(c, cellValue(r, c));
        out.append(std::move(row));
    }
    return out;
}

struct Files {
    QTemporaryDir dir;
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
};

Files &files()
{
    static Files f;
    return f;
}

// libxlsxwriter writes a title row, a header row and `data` from row 3 into a new workbook.
void writeWithLibXlsxWriter(const QString &path, const QList<XlsxCodec::Row> &data)
{
    lxw_workbook *workbook = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, "Sheet1");
    worksheet_write_string(sheet, 0, 0, "Fill in from row 3", nullptr);
    for (int c = 0; c < kColumns; ++c)
        worksheet_write_string(sheet, 1, lxw_col_t(c), QStringLiteral("Header %1").arg(c).toUtf8().constData(),
                               nullptr);
    lxw_row_t r = 2;
    for (const XlsxCodec::Row &row : data) {
        for (auto it = row.cbegin(); it != row.cend(); ++it) {
            const lxw_col_t col = lxw_col_t(it.key() - 1);
            if (it->kind() == CellValue::Kind::Number)
                worksheet_write_number(sheet, r, col, it->numberValue(), nullptr);
            else
                worksheet_write_string(sheet, r, col, it->text().toUtf8().constData(), nullptr);
        }
        ++r;
    }
    workbook_close(workbook);
}

// A template with its two title rows and `dataRows` rows below, made once.
QString makeTemplate(int dataRows)
{
    const QString path = files().path("template-") + QString::number(dataRows) + QStringLiteral(".xlsx");
    if (!QFile::exists(path))
        writeWithLibXlsxWriter(path, rows(dataRows));
    return path;
}

void AppendRows(benchmark::State &state)
{
    const QString templ = makeTemplate(0);
    const QList<XlsxCodec::Row> data = rows(int(state.range(0)));
    const QString out = files().path("appended.xlsx");
    for (auto _ : state)
        XlsxCodec::modify(templ, out, [&](XlsxCodec::Workbook &wb) { wb.appendRows(QStringLiteral("Sheet1"), data); });
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void LibXlsxWriterSameCells(benchmark::State &state)
{
    const QList<XlsxCodec::Row> data = rows(int(state.range(0)));
    const QString out = files().path("written.xlsx");
    for (auto _ : state)
        writeWithLibXlsxWriter(out, data);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// k cells set across a 10k-row sheet in one edit.
void CellEdits(benchmark::State &state)
{
    const QString templ = makeTemplate(10000);
    const int k = int(state.range(0));
    const QString out = files().path("edited.xlsx");
    for (auto _ : state) {
        XlsxCodec::modify(templ, out, [&](XlsxCodec::Workbook &wb) {
            for (int i = 0; i < k; ++i)
                wb.setCell(QStringLiteral("Sheet1"), 3 + (i * 97) % 10000, 1 + i % kColumns,
                           CellValue::string(QStringLiteral("edit %1").arg(i)));
        });
    }
    state.SetItemsProcessed(state.iterations() * k);
}

} // namespace

BENCHMARK(AppendRows)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibXlsxWriterSameCells)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CellEdits)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return zd::bench::runWithRatios(
        argc, argv,
        {{"AppendRows/LibXlsxWriterSameCells at 1000 rows (target <= 1.2)", "AppendRows/1000/real_time",
          "LibXlsxWriterSameCells/1000/real_time"},
         {"AppendRows/LibXlsxWriterSameCells at 10000 rows (target <= 1.2)", "AppendRows/10000/real_time",
          "LibXlsxWriterSameCells/10000/real_time"},
         {"CellEdits 100 edits/1 edit (target <= 1.5)", "CellEdits/100/real_time", "CellEdits/1/real_time"}});
}
