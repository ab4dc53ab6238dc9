// The AliExpress import report step: reading the platform product ids from rows 2 to 60 of a
// "ProcessResult" sheet whose part holds about 5 MB of XML, and 10 failure reasons from the data
// sheet, with the workbook editor (AeBulkUploadPublishMacro::readImportReport), against openpyxl
// in read-only mode reading the same rows (the anchor; its time excludes the interpreter's
// start). The ratio printed at the end is our time over the anchor's: the target is at most 1.
#include "listings/aliexpress/AeBulkUploadPublishMacro.h"

#include "RatioReporter.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const QString kDataSheet = QStringLiteral("Storage Boxes");

// argv: path, rows. A report as the marketplace hands it out: shared strings, one row per
// uploaded row with its outcome, the uploaded data sheet with its reasons in column A.
const char *kMakeReport = R"(
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1])
data = wb.add_worksheet("Storage Boxes")
data.write_row(1, 0, ["reason", "spu code", "product name"])
for r in range(2, 14):
    data.write_row(r, 0, ["Rejected: the freight template of row %d does not exist" % (r + 1), "6100%d" % r, "Box %d" % r])
result = wb.add_worksheet("ProcessResult")
result.write_row(0, 0, ["row", "outcome", "message"])
for r in range(1, int(sys.argv[2]) + 1):
    result.write_row(r, 0, [r + 2, "Success", "Imported. ProductID is %d" % (1005006000000000 + r)])
wb.close()
)";

// argv: path, data sheet. Prints the seconds the reading took.
const char *kOpenpyxl = R"PY(
import re, sys, time, openpyxl
began = time.perf_counter()
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
ids = []
if "ProcessResult" in wb.sheetnames:
    for row in wb["ProcessResult"].iter_rows(min_row=2, max_row=60, values_only=True):
        texts = [str(v) for v in row if v is not None and str(v) != ""]
        if not texts:
            break
        m = re.search(r"ProductID is (\d+)", " ".join(texts))
        if m:
            ids.append(m.group(1))
reasons = []
if sys.argv[2] in wb.sheetnames:
    for row in wb[sys.argv[2]].iter_rows(min_row=3, max_row=12, max_col=1, values_only=True):
        if row and row[0]:
            reasons.append(str(row[0]))
wb.close()
elapsed = time.perf_counter() - began
assert len(ids) == 59 and len(reasons) == 10, (len(ids), len(reasons))
print(elapsed)
)PY";

struct Fixture {
    QTemporaryDir dir;
    QString reportPath;
    QString probePath;

    Fixture()
    {
        reportPath = dir.filePath(QStringLiteral("report.xlsx"));
        probePath = dir.filePath(QStringLiteral("report-probe.xlsx"));
        // About 5 MB of sheet XML.
        if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kMakeReport),
                                                                   reportPath, QStringLiteral("45000")}) != 0)
            qFatal("python3-xlsxwriter could not make the report");
    }
};

Fixture &fixture()
{
    static std::unique_ptr<Fixture> f;
    if (!f)
        f = std::make_unique<Fixture>();
    return *f;
}

void ReadImportReport(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        const zd::AeBulkUploadPublishMacro::ImportReport report =
            zd::AeBulkUploadPublishMacro::readImportReport(f.reportPath, f.probePath, kDataSheet, 10);
        if (report.productIds.size() != 59 || report.reasons.size() != 10) {
            state.SkipWithError("the report was not read whole");
            return;
        }
    }
}

void OpenpyxlReadOnlySameRows(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), QString::fromUtf8(kOpenpyxl), f.reportPath, kDataSheet});
        if (!python.waitForFinished(-1) || python.exitCode() != 0) {
            state.SkipWithError("openpyxl failed");
            return;
        }
        state.SetIterationTime(python.readAllStandardOutput().trimmed().toDouble());
    }
}

} // namespace

BENCHMARK(ReadImportReport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenpyxlReadOnlySameRows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char **argv)
{
    return zd::bench::runWithRatios(argc, argv,
                                    {{"ReadImportReport/OpenpyxlReadOnlySameRows", "ReadImportReport/real_time",
                                      "OpenpyxlReadOnlySameRows/iterations:5/manual_time"}},
                                    " (target <= 1)");
}
