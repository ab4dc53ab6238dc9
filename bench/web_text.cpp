// The web tools' HTML scanners on hostile pages of 1 MB and 5 MB, against one
// std::string_view::find pass over the same bytes (the least any reader of the page does).
// The ratios stay flat from 1 MB to 5 MB when the scanners take linear time.
//
// The page: unclosed and nested tags, script and style openings without their ends, entity
// chains and white-space runs. The results page: thousands of result links and not one snippet
// (every start fails late), link values that run past their tags, tags that never close.
#include "RatioReporter.h"
#include "agent/WebText.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <map>
#include <string_view>

namespace {

QByteArray repeatedTo(const QByteArray &unit, qsizetype megabytes)
{
    const qsizetype target = megabytes * 1000 * 1000;
    QByteArray out;
    out.reserve(target + unit.size());
    while (out.size() < target)
        out += unit;
    return out;
}

const QByteArray &hostilePage(qsizetype megabytes)
{
    static std::map<qsizetype, QByteArray> pages;
    QByteArray &page = pages[megabytes];
    if (page.isEmpty())
        page =
            repeatedTo("<div class=\"a\"><<<b>灯 &amp;lt;&amp;amp;&nbsp; \n\t  </div><script type=\"x\">var s = '<b>';"
                       "</script><style>p{}</style><scriptx <p <<a href=\"y\" ",
                       megabytes) +
            "<script>never closed <style> <";
    return page;
}

const QByteArray &hostileResults(qsizetype megabytes)
{
    static std::map<qsizetype, QByteArray> pages;
    QByteArray &page = pages[megabytes];
    if (page.isEmpty())
        page = repeatedTo("<a rel=\"n\" class=\"result__a\" href=\"https://x.example/?uddg=a%2Fb\">Title <b>x</b></a>"
                          "<a class=\"result__a\" href=\"\" href=\"v>w\" <a <a href=\"",
                          megabytes) +
               "\"><a class=\"result__a\" href=\"https://last.example/\">Last</a>";
    return page;
}

void PageText(benchmark::State &state)
{
    const QString page = QString::fromUtf8(hostilePage(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(zd::webtext::pageText(page));
}

void SearchHits(benchmark::State &state)
{
    const QString page = QString::fromUtf8(hostileResults(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(zd::webtext::searchHits(page, 8));
}

void FindPass(benchmark::State &state, const QByteArray &bytes)
{
    const std::string_view view(bytes.constData(), std::size_t(bytes.size()));
    for (auto _ : state) {
        std::size_t found = 0;
        for (std::size_t at = view.find("</a>"); at != std::string_view::npos; at = view.find("</a>", at + 1))
            ++found;
        benchmark::DoNotOptimize(found);
    }
}

void FindPassPage(benchmark::State &state)
{
    FindPass(state, hostilePage(state.range(0)));
}

void FindPassResults(benchmark::State &state)
{
    FindPass(state, hostileResults(state.range(0)));
}

} // namespace

BENCHMARK(PageText)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(FindPassPage)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchHits)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(FindPassResults)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return zd::bench::runWithRatios(argc, argv,
                                    {{"page text 1 MB / find pass", "PageText/1", "FindPassPage/1"},
                                     {"page text 5 MB / find pass", "PageText/5", "FindPassPage/5"},
                                     {"result search 1 MB / find pass", "SearchHits/1", "FindPassResults/1"},
                                     {"result search 5 MB / find pass", "SearchHits/5", "FindPassResults/5"}});
}
