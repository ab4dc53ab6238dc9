// Cost of the zip container on a 40 MB workbook folder: packing against zlib's raw deflate of
// the same bytes (the floor any packer pays), unpacking against Info-ZIP unzip of the same
// archive. Targets: packing within 1.3x, unpacking within 1.5x.
#include "listings/xlsx/ZipArchive.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <zlib.h>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A workbook folder of about 40 MB: four category sheets of product rows with inline strings
// and numbers, shared strings, styles and the package parts.
struct Workbook {
    QTemporaryDir dir;
    QString folder;
    QString archive;
    QList<QByteArray> contents; // every file's bytes, for the deflate baseline
    qint64 totalBytes = 0;

    Workbook()
    {
        folder = dir.filePath(QStringLiteral("book"));
        archive = dir.filePath(QStringLiteral("book.xlsx"));
        const char *words[] = {"Women", "Summer", "Cotton", "Linen", "Dress", "Casual", "Loose", "Floral", "Print",
                               "Short", "Sleeve", "Beach", "Holiday", "Vintage", "Blue", "Red", "Plus", "Size"};
        quint32 seed = 7;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        for (int s = 1; s <= 4; ++s) {
            QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
                             "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><dimension "
                             "ref=\"A1:L1\"/><sheetData>";
            for (int r = 1; xml.size() < 10'000'000; ++r) {
                const QByteArray n = QByteArray::number(r);
                xml += "<row r=\"" + n + "\">";
                xml += "<c r=\"A" + n + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" +
                       QByteArray::number(600000000000ll + next()) + "</t></is></c>";
                QByteArray title;
                for (int w = 0; w < 10; ++w)
                    title += QByteArray(words[next() % 18]) + ' ';
                xml += "<c r=\"B" + n + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + title + "</t></is></c>";
                for (char col = 'C'; col <= 'L'; ++col)
                    xml += "<c r=\"" + QByteArray(1, col) + n + "\"><v>" + QByteArray::number((next() % 100000) / 100.0) +
                           "</v></c>";
                xml += "</row>";
            }
            xml += "</sheetData></worksheet>";
            add(QStringLiteral("xl/worksheets/sheet%1.xml").arg(s), xml);
        }
        QByteArray strings = "<sst>";
        for (int i = 0; i < 20000; ++i)
            strings += "<si><t>option " + QByteArray::number(next()) + "(" + words[i % 18] + ")</t></si>";
        add(QStringLiteral("xl/sharedStrings.xml"), strings + "</sst>");
        add(QStringLiteral("xl/styles.xml"), QByteArray(60000, ' ') + "<styleSheet/>");
        add(QStringLiteral("xl/workbook.xml"), "<workbook/>");
        add(QStringLiteral("xl/_rels/workbook.xml.rels"), "<Relationships/>");
        add(QStringLiteral("_rels/.rels"), "<Relationships/>");
        add(QStringLiteral("[Content_Types].xml"), "<Types/>");
        zd::ZipArchive::zip(folder, archive);
    }

    void add(const QString &relative, const QByteArray &bytes)
    {
        writeFile(folder + QLatin1Char('/') + relative, bytes);
        contents.append(bytes);
        totalBytes += bytes.size();
    }
};

Workbook &workbook()
{
    static Workbook book;
    return book;
}

void ZipPackWorkbook(benchmark::State &state)
{
    Workbook &book = workbook();
    const QString out = book.dir.filePath(QStringLiteral("packed.xlsx"));
    for (auto _ : state)
        zd::ZipArchive::zip(book.folder, out);
    state.SetBytesProcessed(state.iterations() * book.totalBytes);
}

void ZlibRawDeflateSameBytes(benchmark::State &state)
{
    Workbook &book = workbook();
    for (auto _ : state) {
        for (const QByteArray &bytes : book.contents) {
            z_stream stream{};
            deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            QByteArray out(qsizetype(deflateBound(&stream, uLong(bytes.size()))), Qt::Uninitialized);
            stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
            stream.avail_in = uInt(bytes.size());
            stream.next_out = reinterpret_cast<Bytef *>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, Z_FINISH);
            deflateEnd(&stream);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * book.totalBytes);
}

void ZipUnpackWorkbook(benchmark::State &state)
{
    Workbook &book = workbook();
    const QString out = book.dir.filePath(QStringLiteral("unpacked"));
    for (auto _ : state)
        zd::ZipArchive::unzip(book.archive, out);
    state.SetBytesProcessed(state.iterations() * book.totalBytes);
}

void InfoZipUnzipWorkbook(benchmark::State &state)
{
    Workbook &book = workbook();
    const QString out = book.dir.filePath(QStringLiteral("infozip"));
    for (auto _ : state) {
        if (QProcess::execute(QStringLiteral("unzip"), {QStringLiteral("-qo"), book.archive, QStringLiteral("-d"), out}) != 0)
            state.SkipWithError("unzip failed");
    }
    state.SetBytesProcessed(state.iterations() * book.totalBytes);
}

} // namespace

BENCHMARK(ZipPackWorkbook)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZlibRawDeflateSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZipUnpackWorkbook)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(InfoZipUnzipWorkbook)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
