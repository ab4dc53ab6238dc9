// Cost of the zip container on a 40 MB workbook folder: packing against Info-ZIP `zip -6` and
// Python's zipfile packing the same folder, and zlib's raw deflate of the same bytes (the floor
// any packer pays); unpacking against Info-ZIP `unzip` and Python's extractall of the same
// archive. Targets: at most 1x `zip -6` and 1x `unzip`. Packing here also syncs the archive
// to disk before it replaces the output (the anchors do not); the Python anchors include the
// interpreter's start. Packing reports its minor page faults and the growth of peak memory.
#include "listings/xlsx/ZipArchive.h"

#include "PeakMemory.h"
#include "RatioReporter.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <functional>

#include <sys/resource.h>

namespace {

// Creates the file's parent folders first, so callers can pass nested paths such as
// "xl/_rels/workbook.xml.rels" without making folders themselves; any failure ends the process,
// because a half-written workbook would make every later timing meaningless.
void writeFile(const QString &path, const QByteArray &bytes)
{
    // The section up to the last '/' is the parent folder, e.g.
    // ".../book/xl/worksheets/sheet1.xml" gives ".../book/xl/worksheets"; mkpath also makes the
    // folders above it and succeeds when they already exist.
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    // A short write counts as a failure, just like a failed open.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A workbook folder of about 40 MB: four category sheets of product rows with inline strings
// and numbers, shared strings, styles and the package parts.
struct Workbook {
    // Owns every path the benchmarks use: the source folder, the packed archive and each
    // benchmark's output, all removed when the static instance is destroyed at exit.
    QTemporaryDir dir;
    QString folder;
    QString archive;
    QList<QByteArray> contents; // every file's bytes, for the deflate baseline
    // Sum of all added file sizes; every benchmark reports this uncompressed size per iteration,
    // so their throughputs compare directly.
    qint64 totalBytes = 0;

    // Builds the folder part by part through add(), then packs it once into `archive`, which the
    // unpack benchmarks read.
    Workbook()
    {
        folder = dir.filePath(QStringLiteral("book"));
        archive = dir.filePath(QStringLiteral("book.xlsx"));
        const char *words[] = {"Women", "Summer", "Cotton", "Linen",   "Dress",   "Casual", "Loose", "Floral", "Print",
                               "Short", "Sleeve", "Beach",  "Holiday", "Vintage", "Blue",   "Red",   "Plus",   "Size"};
        // A fixed seed and a linear congruential step give the same content on every run, so
        // timings compare across runs; each draw drops the low 8 bits of the state.
        quint32 seed = 7;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        for (int s = 1; s <= 4; ++s) {
            QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
                             "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><dimension "
                             "ref=\"A1:L1\"/><sheetData>";
            // The size test runs before each row, so a sheet ends just past 10,000,000 bytes; four
            // sheets make the roughly 40 MB.
            for (int r = 1; xml.size() < 10'000'000; ++r) {
                const QByteArray n = QByteArray::number(r);
                xml += "<row r=\"" + n + "\">";
                // Column A is a long number written as an inline string; next() stays below 2^24,
                // so the value stays between 600000000000 and 600016777215.
                xml += "<c r=\"A" + n + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" +
                       QByteArray::number(600000000000ll + next()) + "</t></is></c>";
                QByteArray title;
                // Ten words drawn from the 18 above, each followed by a space, so titles repeat a
                // lot, as real product titles do.
                for (int w = 0; w < 10; ++w)
                    title += QByteArray(words[next() % 18]) + ' ';
                xml += "<c r=\"B" + n + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + title + "</t></is></c>";
                // Ten numeric cells, C to L, each (next() % 100000) / 100.0, so from 0 to 999.99.
                for (char col = 'C'; col <= 'L'; ++col)
                    xml += "<c r=\"" + QByteArray(1, col) + n + "\"><v>" +
                           QByteArray::number((next() % 100000) / 100.0) + "</v></c>";
                xml += "</row>";
            }
            xml += "</sheetData></worksheet>";
            add(QStringLiteral("xl/worksheets/sheet%1.xml").arg(s), xml);
        }
        QByteArray strings = "<sst>";
        for (int i = 0; i < 20000; ++i)
            strings += "<si><t>option " + QByteArray::number(next()) + "(" + words[i % 18] + ")</t></si>";
        add(QStringLiteral("xl/sharedStrings.xml"), strings + "</sst>");
        // 60000 spaces add a block that compresses almost to nothing.
        add(QStringLiteral("xl/styles.xml"), QByteArray(60000, ' ') + "<styleSheet/>");
        add(QStringLiteral("xl/workbook.xml"), "<workbook/>");
        add(QStringLiteral("xl/_rels/workbook.xml.rels"), "<Relationships/>");
        add(QStringLiteral("_rels/.rels"), "<Relationships/>");
        add(QStringLiteral("[Content_Types].xml"), "<Types/>");
        zd::ZipArchive::zip(folder, archive);
    }

    // Writes the part to disk and keeps its bytes in the same order, for the zlib baseline.
    void add(const QString &relative, const QByteArray &bytes)
    {
        writeFile(folder + QLatin1Char('/') + relative, bytes);
        contents.append(bytes);
        totalBytes += bytes.size();
    }
};

// Built on first use, which falls before the first benchmark's timed loop, so the folder and
// archive are made once and shared by all benchmarks.
Workbook &workbook()
{
    static Workbook book;
    return book;
}

// Minor page faults of the whole process so far.
long minorFaults()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void ZipPackWorkbook(benchmark::State &state)
{
    Workbook &book = workbook();
    const QString out = book.dir.filePath(QStringLiteral("packed.xlsx"));
    // Faults are counted across the entire timed loop and divided by its iterations.
    const long faultsBefore = minorFaults();
    for (auto _ : state)
        zd::ZipArchive::zip(book.folder, out);
    state.counters["minor_faults"] = double(minorFaults() - faultsBefore) / double(state.iterations());
    // One more pack, run after the timed loop, is measured for peak memory so that measurement
    // does not disturb the timings.
    state.counters["peak_mib"] = zd::bench::peakGrowthMiB([&] { zd::ZipArchive::zip(book.folder, out); });
    state.SetBytesProcessed(state.iterations() * book.totalBytes);
}

// Runs `program` with `arguments` in `folder`; false when it fails.
bool run(const QString &program, const QStringList &arguments, const QString &folder = QString())
{
    QProcess process;
    // An empty folder leaves the child in the current working directory.
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // Waits with no timeout; a crash, a start failure or a nonzero exit code all count as failure.
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Each iteration runs one anchor command over the workbook, `before` first.
void runAnchor(benchmark::State &state, const QString &program, const QStringList &arguments,
               const QString &folder = QString(), const std::function<void()> &before = {})
{
    for (auto _ : state) {
        // Runs inside the timed loop, so its cost, such as deleting the last archive, is part of
        // the anchor's time.
        if (before)
            before();
        // A failing command does not stop the run silently: the benchmark is marked with an error
        // instead of a timing.
        if (!run(program, arguments, folder))
            state.SkipWithError("the anchor command failed");
    }
    state.SetBytesProcessed(state.iterations() * workbook().totalBytes);
}

// Level 6, quiet, recursive, without extra file attributes; zip runs inside the folder with "." so
// entry names are relative, like those of our packer.
void InfoZipDash6Workbook(benchmark::State &state)
{
    Workbook &book = workbook();
    const QString out = book.dir.filePath(QStringLiteral("infozip.zip"));
    // zip would otherwise update the archive
    runAnchor(state, QStringLiteral("zip"), {QStringLiteral("-6qrX"), out, QStringLiteral(".")}, book.folder,
              [&] { QFile::remove(out); });
}

void PythonZipfileWorkbook(benchmark::State &state)
{
    Workbook &book = workbook();
    const QString out = book.dir.filePath(QStringLiteral("python.zip"));
    const QString script =
        QStringLiteral("import os, sys, zipfile\n"
                       "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED, compresslevel=6) as z:\n"
                       "    for root, dirs, files in os.walk(sys.argv[1]):\n"
                       "        for name in files:\n"
                       "            path = os.path.join(root, name)\n"
                       "            z.write(path, os.path.relpath(path, sys.argv[1]))\n");
    // With -c the script sees the folder as sys.argv[1] and the archive as sys.argv[2].
    runAnchor(state, QStringLiteral("python3"), {QStringLiteral("-c"), script, book.folder, out});
}

void ZlibRawDeflateSameBytes(benchmark::State &state)
{
    Workbook &book = workbook();
    for (auto _ : state) {
        for (const QByteArray &bytes : book.contents) {
            z_stream stream{};
            // Negative window bits give raw deflate with no zlib header or checksum, the form zip
            // entries store; the default level is zlib's level 6, matching the anchors.
            deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            // deflateBound sizes the buffer for the worst case, so one deflate call with Z_FINISH
            // always completes.
            QByteArray out(qsizetype(deflateBound(&stream, uLong(bytes.size()))), Qt::Uninitialized);
            stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
            stream.avail_in = uInt(bytes.size());
            stream.next_out = reinterpret_cast<Bytef *>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, Z_FINISH);
            deflateEnd(&stream);
            // Keeps the compiler from dropping the compressed output as unused.
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * book.totalBytes);
}

void ZipUnpackWorkbook(benchmark::State &state)
{
    Workbook &book = workbook();
    const QString out = book.dir.filePath(QStringLiteral("unpacked"));
    // Each iteration unpacks into the same folder, overwriting the previous run.
    for (auto _ : state)
        zd::ZipArchive::unzip(book.archive, out);
    state.SetBytesProcessed(state.iterations() * book.totalBytes);
}

void InfoZipUnzipWorkbook(benchmark::State &state)
{
    Workbook &book = workbook();
    const QString out = book.dir.filePath(QStringLiteral("infozip"));
    // -o overwrites existing files without asking, which repeated iterations need; -d names the
    // destination.
    runAnchor(state, QStringLiteral("unzip"), {QStringLiteral("-qo"), book.archive, QStringLiteral("-d"), out});
}

void PythonExtractallWorkbook(benchmark::State &state)
{
    Workbook &book = workbook();
    const QString out = book.dir.filePath(QStringLiteral("python-out"));
    const QString script =
        QStringLiteral("import sys, zipfile\nzipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])\n");
    runAnchor(state, QStringLiteral("python3"), {QStringLiteral("-c"), script, book.archive, out});
}

} // namespace

// Real time is used because the anchors do their work in child processes, whose CPU time this
// process does not see.
BENCHMARK(ZipPackWorkbook)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(InfoZipDash6Workbook)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PythonZipfileWorkbook)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZlibRawDeflateSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZipUnpackWorkbook)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(InfoZipUnzipWorkbook)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PythonExtractallWorkbook)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    // Each entry gives a label and then two runs whose real times are compared, ours first.
    return zd::bench::runWithRatios(
        argc, argv,
        {{"pack/zip -6 (target <= 1)", "ZipPackWorkbook/real_time", "InfoZipDash6Workbook/real_time"},
         {"pack/Python zipfile", "ZipPackWorkbook/real_time", "PythonZipfileWorkbook/real_time"},
         {"pack/zlib raw deflate", "ZipPackWorkbook/real_time", "ZlibRawDeflateSameBytes/real_time"},
         {"unpack/unzip (target <= 1)", "ZipUnpackWorkbook/real_time", "InfoZipUnzipWorkbook/real_time"},
         {"unpack/Python extractall", "ZipUnpackWorkbook/real_time", "PythonExtractallWorkbook/real_time"}});
}
