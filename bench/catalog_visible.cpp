// The catalogue screen's list on every keystroke: CatalogService::visibleProducts (search in
// the English title, the Chinese title and the category, then a stable sort by margin) at 200
// and 10,000 loaded products, against a bare std::stable_sort and find loop over the same
// products (the least any search and sort pays). Prints the ratio per size.
#include "core/account/APIClient.h"
#include "core/catalog/AEMainCategoryStore.h"
#include "core/catalog/CatalogService.h"
#include "RatioReporter.h"
#include "support/FakeCatalog.h"
#include "support/TempHome.h"

#include <QTest>

#include <algorithm>
#include <limits>
#include <random>

namespace {

// The word lists hold 18, 10 and 6 entries, matched by the `% 18`, `% 10` and `% 6` in
// makeProducts, so changing a list's length needs its modulus changed too.
const char *const kWords[] = {"Pearl", "Hair",    "Claw",   "Clip",  "Silk",  "Scarf",   "Summer", "Women", "Cotton",
                              "Linen", "Vintage", "Floral", "Large", "Matte", "Acrylic", "Gold",   "Beach", "Bag"};
const char *const kHan[] = {"发夹", "珍珠", "丝巾", "夏季", "女士", "复古", "大号", "金色", "沙滩", "包"};
const char *const kCategories[] = {"HairClaw", "Scarf", "Earrings", "ToteBag", "Sunglasses", "Necklace"};

QList<zd::RefProduct> makeProducts(int count)
{
    // The fixed seed gives both benchmarks the same products at the same count, so their times
    // compare the same work.
    std::mt19937 random(5);
    QList<zd::RefProduct> products;
    for (int i = 1; i <= count; ++i) {
        zd::RefProduct p = zd::test::catalogProduct(i, QString::fromUtf8(kCategories[random() % 6]));
        QString title;
        for (int w = 0; w < 8; ++w)
            title += QString::fromUtf8(kWords[random() % 18]) + QLatin1Char(' ');
        p.aeTitle = title.trimmed();
        QString zh;
        for (int w = 0; w < 5; ++w)
            zh += QString::fromUtf8(kHan[random() % 10]);
        p.one688TitleZh = zh;
        // About one product in ten keeps the margin catalogProduct gave; the rest get 0.00 to
        // 89.99, e.g. a draw of 4321 becomes 43.21.
        if (random() % 10 != 0)
            p.marginPct = double(random() % 9000) / 100.0;
        products.append(p);
    }
    return products;
}

// The search text typed: a word in about a third of the titles.
const QString kSearch = QStringLiteral("vintage");

// Members are built in declaration order: the fake catalogue and the client need the server, the
// category store needs the client, and the service needs both, so reordering them would use
// members not yet made.
struct LoadedCatalog {
    zd::test::ScopedTempHome home;
    zd::test::FakeHttpServer server;
    zd::test::FakeCatalog cloud{server};
    zd::APIClient client{server.url(QStringLiteral("/api")), std::chrono::seconds(30)};
    zd::AEMainCategoryStore categories{client};
    zd::CatalogService catalog{client, categories};

    explicit LoadedCatalog(int count)
    {
        cloud.setProducts(makeProducts(count));
        const QFuture<void> load = catalog.load();
        // Waits up to 60 seconds while processing events and aborts when the load did not finish
        // or lost products, so no partly loaded list is timed.
        if (!QTest::qWaitFor([&] { return load.isFinished(); }, 60000) || catalog.products().size() != count)
            qFatal("the catalogue did not load");
        // The search text is set once here, so each timed visibleProducts call searches and sorts
        // with the same text.
        catalog.setSearchText(kSearch);
    }
};

void Visible(benchmark::State &state)
{
    LoadedCatalog loaded(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(loaded.catalog.visibleProducts());
    // Counted after the loop, outside the timing.
    state.counters["shown"] = double(loaded.catalog.visibleProducts().size());
}

void BareSortAndFind(benchmark::State &state)
{
    const QList<zd::RefProduct> products = makeProducts(int(state.range(0)));
    for (auto _ : state) {
        QList<zd::RefProduct> kept;
        for (const zd::RefProduct &p : products) {
            // A missing title counts as empty and never matches; case-insensitive matching lets
            // the lower-case search find the capitalised "Vintage".
            if (p.aeTitle.value_or(QString()).contains(kSearch, Qt::CaseInsensitive) ||
                p.one688TitleZh.value_or(QString()).contains(kSearch, Qt::CaseInsensitive) ||
                p.sourceCategory.contains(kSearch, Qt::CaseInsensitive))
                kept.append(p);
        }
        std::stable_sort(kept.begin(), kept.end(), [](const zd::RefProduct &a, const zd::RefProduct &b) {
            // Products without a margin sort last, and the stable sort keeps equal margins in
            // their load order.
            constexpr double none = -std::numeric_limits<double>::infinity();
            return a.marginPct.value_or(none) > b.marginPct.value_or(none);
        });
        benchmark::DoNotOptimize(kept);
    }
}

} // namespace

BENCHMARK(Visible)->Arg(200)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareSortAndFind)->Arg(200)->Arg(10000)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    // Each ratio divides the first named run's time by the second's; the names must match the Arg
    // values registered above.
    return zd::bench::runWithRatios(
        argc, argv,
        {{"visibleProducts / bare sort and find, 200", "Visible/200", "BareSortAndFind/200"},
         {"visibleProducts / bare sort and find, 10000", "Visible/10000", "BareSortAndFind/10000"}});
}
