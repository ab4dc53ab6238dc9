// The back-office page snapshot script in headless Chromium on a page of 200,000 elements, half
// of them in nested shadow roots (50 chains, ten roots deep), timed inside the page with
// performance.now(). The anchor is one plain querySelectorAll pass of the snapshot's row
// selectors over the document, which sees nothing inside shadow roots. The snapshot bounds its
// shadow search (20,000 elements, depth 8), so on such a page it should cost a small multiple
// of the anchor, not a walk of every root.
//
// Both are run the same number of times, alternating, in one page; each run is one iteration.
#include "RatioReporter.h"

#include "bridge/PlatformPageScripts.h"
#include "support/ChromiumPage.h"

#include <QJsonArray>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 15;

// A 500-row table, then 50 hosts, each the top of a chain of ten shadow roots holding 190
// elements apiece (five rows each), then light elements up to 100,000: about 200,000 in all.
const QString kBuildPage = QStringLiteral(R"JS((() => {
  document.body.replaceChildren();
  const table = document.createElement('table');
  const body = table.createTBody();
  for (let r = 0; r < 500; r++) {
    const row = body.insertRow();
    for (let c = 0; c < 4; c++) row.insertCell().textContent = 'r' + r + 'c' + c;
  }
  document.body.appendChild(table);
  for (let h = 0; h < 50; h++) {
    let parent = document.body;
    for (let depth = 0; depth < 10; depth++) {
      const host = document.createElement('div');
      parent.appendChild(host);
      const root = host.attachShadow({ mode: 'open' });
      const rows = document.createElement('div');
      for (let i = 0; i < 5; i++) rows.appendChild(document.createElement('kat-table-row')).textContent = 'row ' + i;
      for (let i = 0; i < 183; i++) rows.appendChild(document.createElement('span'));
      root.appendChild(rows);
      parent = root;
    }
  }
  let count = 2 + 500 * 5;
  while (count < 100000) {
    const section = document.createElement('section');
    for (let i = 0; i < 999 && count < 99999; i++, count++) section.appendChild(document.createElement('span'));
    document.body.appendChild(section);
    count++;
  }
  // A page the seller looks at has been laid out: do it now, outside the timings.
  document.body.getBoundingClientRect();
  return document.querySelectorAll('*').length;
})())JS");

struct Timings {
    std::vector<double> snapshot; // seconds
    std::vector<double> anchor;
    qint64 lightElements = 0;
    QString problem;
};

const Timings &timings()
{
    static const Timings measured = [] {
        Timings t;
        const QString run = QStringLiteral(R"JS((() => {
  const selectors = ['table tbody tr', '[role="row"]', '[class*="order-row"]', '[class*="grid-row"]',
    '[data-orderid]', 'kat-table tr', 'kat-table-row', '[data-component="row"]', 'div[class*="ListingRow"]',
    'div[class*="listing-row"]'].join(', ');
  const snapshot = [], anchor = [];
  let rows = 0;
  for (let i = 0; i < %1; i++) {
    let start = performance.now();
    rows = JSON.parse(%2).rowCount;
    snapshot.push((performance.now() - start) / 1000);
    start = performance.now();
    document.querySelectorAll(selectors).length;
    anchor.push((performance.now() - start) / 1000);
  }
  return { snapshot, anchor, rows };
})())JS")
                                .arg(kRuns)
                                .arg(zd::PlatformPageScripts::snapshot());
        zd::test::ChromiumPage page("<!doctype html><html><head><title>Big page</title></head><body></body></html>");
        const auto results = page.evaluate({kBuildPage, run});
        if (!results || results->at(0).error || results->at(1).error) {
            t.problem = results ? results->at(results->at(0).error ? 0 : 1).error.value() : page.problem();
            return t;
        }
        t.lightElements = results->at(0).value.toInteger();
        const QJsonObject times = results->at(1).value.toObject();
        for (const QJsonValue &v : times.value(QStringLiteral("snapshot")).toArray())
            t.snapshot.push_back(v.toDouble());
        for (const QJsonValue &v : times.value(QStringLiteral("anchor")).toArray())
            t.anchor.push_back(v.toDouble());
        std::printf("page: %lld light elements, about 95,000 more in shadow roots; snapshot rows: %d\n",
                    static_cast<long long>(t.lightElements), times.value(QStringLiteral("rows")).toInt());
        return t;
    }();
    return measured;
}

void report(benchmark::State &state, const std::vector<double> &seconds)
{
    if (!timings().problem.isEmpty() || seconds.size() != std::size_t(kRuns)) {
        state.SkipWithError(timings().problem.isEmpty() ? "no timings" : qPrintable(timings().problem));
        return;
    }
    std::size_t i = 0;
    for (auto _ : state)
        state.SetIterationTime(seconds[i++ % seconds.size()]);
}

void SnapshotScript(benchmark::State &state)
{
    report(state, timings().snapshot);
}

void PlainQuerySelectorAll(benchmark::State &state)
{
    report(state, timings().anchor);
}

} // namespace

BENCHMARK(SnapshotScript)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainQuerySelectorAll)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return zd::bench::runWithRatios(
        argc, argv,
        {{"SnapshotScript/PlainQuerySelectorAll on 200,000 elements", "SnapshotScript/iterations:15/manual_time",
          "PlainQuerySelectorAll/iterations:15/manual_time"}});
}
