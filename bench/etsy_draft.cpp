// A whole "etsy-draft" run against the fake Etsy server: 50 products of 10 images each, every
// request (creation, image download, image upload) taking 20 ms on the server. The anchor is
// the server's own summed service time: "wall_over_service" is the run's wall time over it, so
// 1.0 means the program adds nothing of its own (store, bodies, connections) to the wait.
#include "core/Environment.h"
#include "core/Paths.h"
#include "core/store/ZadodeduvDB.h"
#include "etsy/EtsyDraftMacro.h"
#include "support/FakeEtsyServer.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kProducts = 50;
constexpr int kImages = 10;

void DraftRun(benchmark::State &state)
{
    zd::test::ScopedTempHome home;
    zd::Paths::requireDir(zd::Paths::appDataDir());
    QFile tokens(zd::Paths::appDataFile(QStringLiteral("etsy-tokens.json")));
    tokens.open(QIODevice::WriteOnly);
    tokens.write(R"({"access_token": "tok", "shop_id": "42"})");
    tokens.close();

    zd::test::FakeEtsyServer etsy(QStringLiteral("key"), QStringLiteral("secret"), QStringLiteral("42"));
    etsy.grantAccessToken(QStringLiteral("tok"));
    const QByteArray picture(100 * 1024, 'p');
    for (int k = 0; k < kImages; ++k)
        etsy.serve("/img/" + QByteArray::number(k) + ".jpg", picture, "image/jpeg");

    zd::ZadodeduvDB db(zd::Paths::databaseFile());
    QString sql = QStringLiteral("BEGIN;\n");
    for (int i = 1; i <= kProducts; ++i) {
        const QString id = QString::number(i);
        sql += QStringLiteral("INSERT INTO products (id, id_1688, status) VALUES (") + id + ", 'P" + id +
               "', 'optimized');\n";
        sql += QStringLiteral("INSERT INTO products_en (product_id, title_etsy, description_etsy, etsy_taxonomy_id, "
                              "price_usd, tags_json) VALUES (") +
               id + ", 'Sterling Silver Ring " + id + "', 'A handmade ring.', 1208, 12.5, '[\"ring\",\"silver\"]');\n";
        for (int k = 0; k < kImages; ++k)
            sql += QStringLiteral("INSERT INTO products_images_ok (product_id, image_url, sort_order) VALUES (") + id +
                   ", " + zd::ZadodeduvDB::escape(etsy.url("/img/" + QString::number(k) + ".jpg")) + ", " +
                   QString::number(k) + ");\n";
    }
    db.runSQL(sql + QStringLiteral("COMMIT;"));

    const zd::EtsyDraftMacro macro({&db,
                                    zd::environmentOf({{"ETSY_API_KEY", "key"},
                                                       {"ETSY_SHARED_SECRET", "secret"},
                                                       {"ETSY_SHIPPING_PROFILE_ID", "1"},
                                                       {"ETSY_READINESS_STATE_ID", "2"}}),
                                    etsy.apiBase()});
    etsy.setServiceTime(std::chrono::milliseconds(20));
    double wall = 0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        const zd::TaskResult result = macro.run({}, {}, {});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        wall += seconds;
        state.SetIterationTime(seconds);
        if (result.succeeded != kProducts)
            state.SkipWithError("not every product was drafted");
    }
    const double served = std::chrono::duration<double>(etsy.servedTime()).count();
    state.counters["requests"] = double(etsy.requests().size());
    state.counters["service_s"] = served;
    state.counters["wall_over_service"] = wall / served;
}

} // namespace

// One run drafts every product; a second would find none left.
BENCHMARK(DraftRun)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
