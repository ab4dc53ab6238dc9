// Banned-brand matching: nanoseconds per 60-character product title for lists of 1k to 50k
// needles, the Aho–Corasick automaton of TermMatcher against the plain scan it replaces
// (every needle tested in list order, stopping at the first hit), and the automaton's build time.
#include "core/brands/TermMatcher.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int kTitles = 512;
constexpr int kTitleLength = 60;

QChar randomLatin(std::mt19937 &random)
{
    return QChar(u'a' + std::uniform_int_distribution<int>(0, 25)(random));
}

QChar randomHan(std::mt19937 &random)
{
    // A band of common ideographs, so Chinese needles share characters with titles.
    return QChar(char16_t(0x4E00 + std::uniform_int_distribution<int>(0, 2999)(random)));
}

// Brand lists as they come: mostly Latin names and aliases of 3 to 12 letters, some in capitals,
// and Chinese names of 2 to 4 characters.
QStringList makeNeedles(int count)
{
    std::mt19937 random(7);
    QStringList needles;
    needles.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString needle;
        if (i % 3 == 2) {
            for (int n = std::uniform_int_distribution<int>(2, 4)(random); n > 0; --n)
                needle += randomHan(random);
        } else {
            for (int n = std::uniform_int_distribution<int>(3, 12)(random); n > 0; --n)
                needle += randomLatin(random);
            if (i % 5 == 0)
                needle = needle.toUpper();
        }
        needles << needle;
    }
    return needles;
}

// Product titles of 60 characters, Chinese with Latin words mixed in; one in twenty holds a
// needle somewhere.
std::vector<QString> makeTitles(const QStringList &needles)
{
    std::mt19937 random(11);
    std::vector<QString> titles;
    for (int t = 0; t < kTitles; ++t) {
        QString title;
        while (title.size() < kTitleLength) {
            if (std::uniform_int_distribution<int>(0, 3)(random) == 0) {
                for (int n = std::uniform_int_distribution<int>(2, 8)(random); n > 0; --n)
                    title += randomLatin(random);
                title += QLatin1Char(' ');
            } else {
                title += randomHan(random);
            }
        }
        if (t % 20 == 0) {
            const QString &needle = needles[std::uniform_int_distribution<int>(0, int(needles.size()) - 1)(random)];
            title.replace(std::uniform_int_distribution<int>(0, 40)(random), needle.size(), needle);
        }
        titles.push_back(title.left(kTitleLength));
    }
    return titles;
}

void Automaton(benchmark::State &state)
{
    const QStringList needles = makeNeedles(int(state.range(0)));
    const std::vector<QString> titles = makeTitles(needles);
    const zd::TermMatcher matcher(needles);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(matcher.firstMatch(titles[i++ % titles.size()]));
    state.SetItemsProcessed(state.iterations());
}

void PlainScan(benchmark::State &state)
{
    const QStringList needles = makeNeedles(int(state.range(0)));
    const std::vector<QString> titles = makeTitles(needles);
    // The needles prepared once, as a caller holding a derived list has them.
    QStringList prepared;
    for (const QString &needle : needles)
        prepared << zd::TermMatcher::prepare(needle);
    std::size_t i = 0;
    for (auto _ : state) {
        const QString title = zd::TermMatcher::prepare(titles[i++ % titles.size()]);
        std::optional<qsizetype> hit;
        for (qsizetype n = 0; n < prepared.size(); ++n) {
            if (title.contains(prepared[n])) {
                hit = n;
                break;
            }
        }
        benchmark::DoNotOptimize(hit);
    }
    state.SetItemsProcessed(state.iterations());
}

void Build(benchmark::State &state)
{
    const QStringList needles = makeNeedles(int(state.range(0)));
    for (auto _ : state) {
        zd::TermMatcher matcher(needles);
        benchmark::DoNotOptimize(matcher);
    }
}

} // namespace

BENCHMARK(Automaton)->Arg(1000)->Arg(10000)->Arg(20000)->Arg(50000);
BENCHMARK(PlainScan)->Arg(1000)->Arg(10000)->Arg(20000)->Arg(50000);
BENCHMARK(Build)->Arg(1000)->Arg(10000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
