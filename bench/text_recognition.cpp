// Text recognition in product pictures: decoding and recognition measured apart, in pictures
// per second, against the tesseract command line on the same pictures with the same languages
// and page-segmentation mode (which starts and initialises the engine for every picture).
// Run it on a loaded machine too: an engine that lets its OpenMP teams spin falls apart there.
// The PageSegmentation runs also count, per mode, the watermark keywords and Chinese characters
// read back from the rendered pictures: the figures behind the mode TesseractSettings uses.
#include "support/RenderedPictures.h"
#include "platform/TesseractRecognizer.h"
#include "sourcing/ImageTextRules.h"
#include "sourcing/ProductImageFetcher.h"

#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

struct Pictures {
    std::vector<zd::test::PictureFixture> fixtures = zd::test::productPictureFixtures();
    std::vector<QByteArray> png;
    QTemporaryDir dir;
    QStringList files;

    Pictures()
    {
        for (const auto &f : fixtures) {
            png.push_back(zd::test::encodePicture(f.image));
            const QString path = dir.filePath(f.name + QStringLiteral(".png"));
            f.image.save(path);
            files.append(path);
        }
    }
};

Pictures &pictures()
{
    static Pictures p;
    return p;
}

void Decode(benchmark::State &state)
{
    const zd::ProductImageFetcher fetcher;
    auto &p = pictures();
    size_t i = 0;
    for (auto _ : state) {
        auto decoded = fetcher.decode(p.png[i++ % p.png.size()]);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetItemsProcessed(state.iterations());
}

void Recognize(benchmark::State &state)
{
    const zd::TesseractRecognizer recognizer;
    if (auto problem = recognizer.startupProblem()) { // the engine starts outside the timing
        state.SkipWithError(problem->toUtf8().constData());
        return;
    }
    auto &p = pictures();
    size_t i = 0;
    for (auto _ : state) {
        auto lines = recognizer.recognizeLines(p.fixtures[i++ % p.fixtures.size()].image);
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(state.iterations());
}

void TesseractCommandLine(benchmark::State &state)
{
    const zd::TesseractSettings settings;
    auto &p = pictures();
    size_t i = 0;
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral("tesseract"),
                      {p.files[static_cast<int>(i++ % p.files.size())], QStringLiteral("stdout"), QStringLiteral("-l"),
                       settings.languages, QStringLiteral("--oem"), QStringLiteral("1"), QStringLiteral("--psm"),
                       QString::number(static_cast<int>(settings.pageSegmentation))});
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            state.SkipWithError("the tesseract command failed (is tesseract-ocr installed?)");
            return;
        }
        benchmark::DoNotOptimize(process.readAllStandardOutput());
    }
    state.SetItemsProcessed(state.iterations());
}

// Chinese characters of `truth` found in `read`, each counted as often as it occurs in both.
int chineseRecovered(const QString &truth, const QString &read)
{
    QHash<char32_t, int> wanted;
    for (char32_t c : truth.toUcs4()) {
        if (zd::ImageTextRules::containsChinese(QString::fromUcs4(&c, 1)))
            ++wanted[c];
    }
    int found = 0;
    for (char32_t c : read.toUcs4()) {
        auto it = wanted.find(c);
        if (it != wanted.end() && *it > 0) {
            --*it;
            ++found;
        }
    }
    return found;
}

void PageSegmentation(benchmark::State &state)
{
    zd::TesseractSettings settings;
    settings.pageSegmentation = static_cast<zd::PageSegmentation>(state.range(0));
    const zd::TesseractRecognizer recognizer(settings);
    if (auto problem = recognizer.startupProblem()) {
        state.SkipWithError(problem->toUtf8().constData());
        return;
    }
    auto &p = pictures();
    int keywordsExpected = 0, keywordsFound = 0, charsExpected = 0, charsFound = 0, falseKeywords = 0, falseChinese = 0;
    for (auto _ : state) {
        keywordsExpected = keywordsFound = charsExpected = charsFound = falseKeywords = falseChinese = 0;
        for (const auto &f : p.fixtures) {
            const QString read = recognizer.recognizeLines(f.image).join(QLatin1Char(' '));
            const QString truthLower = f.truth.toLower(), readLower = read.toLower();
            for (const auto &keyword : zd::ImageTextRules::watermarkKeywords()) {
                const bool inTruth = zd::ImageTextRules::keywordOccurs(keyword, f.truth, truthLower);
                const bool inRead = zd::ImageTextRules::keywordOccurs(keyword, read, readLower);
                keywordsExpected += inTruth;
                keywordsFound += inTruth && inRead;
                falseKeywords += !inTruth && inRead;
            }
            charsExpected += chineseRecovered(f.truth, f.truth);
            const int recovered = chineseRecovered(f.truth, read);
            charsFound += recovered;
            falseChinese += chineseRecovered(read, read) - recovered;
        }
    }
    state.counters["keywords_found"] = keywordsFound;
    state.counters["keywords_expected"] = keywordsExpected;
    state.counters["false_keywords"] = falseKeywords;
    state.counters["chinese_found"] = charsFound;
    state.counters["chinese_expected"] = charsExpected;
    state.counters["false_chinese"] = falseChinese;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(p.fixtures.size()));
}

} // namespace

// Wall-clock time throughout: the command line's work happens in a child process, whose CPU
// time the benchmark's own clock does not see.
BENCHMARK(Decode)->UseRealTime();
BENCHMARK(Recognize)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TesseractCommandLine)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PageSegmentation)
    ->ArgName("psm")
    ->Arg(static_cast<int>(zd::PageSegmentation::Auto))
    ->Arg(static_cast<int>(zd::PageSegmentation::SingleColumn))
    ->Arg(static_cast<int>(zd::PageSegmentation::SingleBlock))
    ->Arg(static_cast<int>(zd::PageSegmentation::SparseText))
    ->Arg(static_cast<int>(zd::PageSegmentation::SparseTextWithOrientation))
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // the pictures' captions need the font machinery
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
