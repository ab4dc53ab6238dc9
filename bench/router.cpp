// The built-in model's router: time per call over the 179 reference prompts and over one 10 KB
// message, against one pass of an Aho–Corasick automaton (TermMatcher) over the same text with
// every word of the router's tables: the least any keyword router must do.
#include "RatioReporter.h"
#include "agent/IntentRouter.h"
#include "agent/RouterBenchCases.h"
#include "core/brands/TermMatcher.h"

#include <random>

namespace {

const QStringList &prompts()
{
    static const QStringList all = [] {
        QStringList out;
        for (const zd::RouterBenchCase &c : zd::ROUTER_BENCH_CASES())
            out << c.prompt;
        return out;
    }();
    return all;
}

// 10 KB of chat text, Chinese with Latin words mixed in, that no rule claims until its last
// words, so every rule looks at all of it.
const QString &longMessage()
{
    static const QString text = [] {
        std::mt19937 random(5);
        QString out;
        while (out.toUtf8().size() < 10 * 1024) {
            if (std::uniform_int_distribution<int>(0, 3)(random) == 0) {
                for (int n = std::uniform_int_distribution<int>(2, 8)(random); n > 0; --n)
                    out += QChar(u'a' + std::uniform_int_distribution<int>(0, 25)(random));
                out += QLatin1Char(' ');
            } else {
                out += QChar(char16_t(0x4E00 + std::uniform_int_distribution<int>(0, 2999)(random)));
            }
        }
        return out + QStringLiteral(" 查看 ebay 订单");
    }();
    return text;
}

const zd::TermMatcher &tableWords()
{
    static const zd::TermMatcher matcher(zd::intentRouterWords());
    return matcher;
}

void RouterPrompts(benchmark::State &state)
{
    const QString lang = QStringLiteral("en");
    qsizetype i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(zd::zadodeduvMiniMacroMatch(prompts()[i++ % prompts().size()], lang));
    state.SetItemsProcessed(state.iterations());
}

void OnePassPrompts(benchmark::State &state)
{
    const zd::TermMatcher &matcher = tableWords();
    qsizetype i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(matcher.firstMatch(prompts()[i++ % prompts().size()]));
    state.SetItemsProcessed(state.iterations());
}

void RouterLongMessage(benchmark::State &state)
{
    const QString lang = QStringLiteral("en");
    for (auto _ : state)
        benchmark::DoNotOptimize(zd::zadodeduvMiniMacroMatch(longMessage(), lang));
}

void OnePassLongMessage(benchmark::State &state)
{
    const zd::TermMatcher &matcher = tableWords();
    for (auto _ : state)
        benchmark::DoNotOptimize(matcher.firstMatch(longMessage()));
}

} // namespace

BENCHMARK(RouterPrompts)->Unit(benchmark::kMicrosecond);
BENCHMARK(OnePassPrompts)->Unit(benchmark::kMicrosecond);
BENCHMARK(RouterLongMessage)->Unit(benchmark::kMicrosecond);
BENCHMARK(OnePassLongMessage)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    return zd::bench::runWithRatios(argc, argv,
                                    {{"router / one pass, per reference prompt", "RouterPrompts", "OnePassPrompts"},
                                     {"router / one pass, 10 KB message", "RouterLongMessage", "OnePassLongMessage"}});
}
