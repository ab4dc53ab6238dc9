// The pipeline over the real stage macros on one store: a product goes from detail_scraped to
// ae_enriched in one run, with pictures, the exchange rate and the translation model served by
// fakes.

#include "sourcing/BrandSafetyFixture.h"
#include "sourcing/FakeRecognizer.h"
#include "sourcing/ImageStageRows.h"
#include "sourcing/TranslationFakes.h"

#include "pipeline/RunBrandSafePipelineMacro.h"
#include "sourcing/ExchangeRateCache.h"
#include "sourcing/Task1BBrandPrefilterMacro.h"
#include "sourcing/Task3ImageCheckMacro.h"
#include "sourcing/Task4TranslateMacro.h"
#include "sourcing/Task5AeEnrichMacro.h"
#include "sourcing/Task8BAutoVerifyMacro.h"
#include "support/FakeHttpServer.h"
#include "support/RenderedPictures.h"

#include <QImage>

#include <gtest/gtest.h>

using zd::RunBrandSafePipelineMacro;
using zd::ZadodeduvDB;
using zd::test::FakeResponse;
using zd::test::productField;

namespace {

// Fixture that wires the real stage macros to one store. Three fake HTTP servers stand in for the
// picture host, the exchange-rate service and the local translation model, so a whole pipeline run
// needs no network.
class PipelineOverRealStages : public zd::test::BrandSafetyFixture {
protected:
    void SetUp() override
    {
        // The base set-up runs first, before any replies are registered. `addProduct` and
        // `pipeline()` both use the base class's `db`.
        BrandSafetyFixture::SetUp();
        // Every gallery row points at this one 10×4 white PNG, served at /clean.png. Products
        // differ only in how many rows they get, not in picture content.
        QImage image(10, 4, QImage::Format_RGB32);
        image.fill(Qt::white);
        FakeResponse picture;
        picture.body = zd::test::encodePicture(image);
        picture.contentType = "image/png";
        pictures.reply("GET", "/clean.png", picture);
        // Answers the same path that `rates` is built with, so the translate stage reads CNY 1 and
        // USD 0.14 from here.
        rateService.reply("GET", "/v4/latest/CNY", FakeResponse::json(R"({"rates":{"CNY":1,"USD":0.14}})"));
        // Every chat completion gets the same reply, whatever the prompt. Its "Glass cup" title is
        // what the test later expects in products_en for product 3.
        localModel.reply("POST", "/v1/chat/completions",
                         FakeResponse::json(zd::test::chatCompletion(
                             QStringLiteral(R"({"title":"Glass cup","description":"Clear glass","specs":[]})"))));
    }

    // Adds a product through the shared helper, then a products_raw row with price_cny 10 and
    // description 'x'. It also adds `galleryPictures` gallery rows with sort_order 0, 1, … all
    // pointing at the fake picture URL.
    void addProduct(qint64 id, const QString &status, const QString &title, int galleryPictures = 0)
    {
        zd::test::addProduct(*db, id, status, title);
        // The title goes through ZadodeduvDB::escape, so Chinese text and quotes reach SQL as a
        // literal.
        sql(QStringLiteral("INSERT INTO products_raw (product_id, title_zh, description_zh, price_cny) VALUES (") +
            QString::number(id) + QStringLiteral(", ") + ZadodeduvDB::escape(title) + QStringLiteral(", 'x', 10)"));
        for (int i = 0; i < galleryPictures; ++i)
            sql(QStringLiteral("INSERT INTO products_images_raw (product_id, image_url, image_type, sort_order) "
                               "VALUES (") +
                QString::number(id) + QStringLiteral(", ") + ZadodeduvDB::escape(pictures.url("/clean.png")) +
                QStringLiteral(", 'gallery', ") + QString::number(i) + QLatin1Char(')'));
    }

    // Starts from the default factories and overrides the five sourcing stages so they use this
    // fixture's store, recognizer, rate cache and model server. The remaining ids keep their
    // default factories.
    RunBrandSafePipelineMacro pipeline()
    {
        auto factories = RunBrandSafePipelineMacro::defaultFactories();
        // Captured as a raw pointer: the fixture owns the store and outlives the macro returned
        // here, which calls the factories only during `run`.
        ZadodeduvDB *store = db.get();
        factories["task1b-brand-prefilter"] = [store] {
            return std::make_unique<const zd::Task1BBrandPrefilterMacro>(store);
        };
        // Captures `this` because the recognizer is a fixture member; the factory must not be
        // called after the fixture is gone.
        factories["task3-image-check"] = [store, this] {
            return std::make_unique<const zd::Task3ImageCheckMacro>(store, recognizer);
        };
        factories["task8b-auto-verify"] = [store] { return std::make_unique<const zd::Task8BAutoVerifyMacro>(store); };
        // Each call builds a fresh client whose local base URL is the fake server's /v1. The stage
        // gets the fixture's rate cache by pointer.
        factories["task4-translate"] = [store, this] {
            zd::TranslationModelClient::Options options;
            options.localBaseURL = localModel.url(QStringLiteral("/v1"));
            return std::make_unique<const zd::Task4TranslateMacro>(store, &rates, zd::TranslationModelClient(options));
        };
        factories["task5-ae-enrich"] = [store] { return std::make_unique<const zd::Task5AeEnrichMacro>(store); };
        return RunBrandSafePipelineMacro(factories);
    }

    zd::test::FakeHttpServer pictures;
    zd::test::FakeHttpServer rateService;
    zd::test::FakeHttpServer localModel;
    // Declared after `rateService`, so that server already exists when its URL is read here;
    // moving this field above it would read an unconstructed member.
    zd::ExchangeRateCache rates{rateService.url(QStringLiteral("/v4/latest/CNY"))};
    std::shared_ptr<zd::test::FakeRecognizer> recognizer = std::make_shared<zd::test::FakeRecognizer>();
};

// Product 1's title holds the registered brand, product 2 is discovered without one, and products
// 3 and 4 are both detail_scraped with 3 and 1 gallery pictures. Only product 3 is expected to
// reach ae_enriched.
TEST_F(PipelineOverRealStages, StatusesMoveThroughEveryStage)
{
    addBrand(QStringLiteral("Nike"));
    addProduct(1, QStringLiteral("discovered"), QStringLiteral("Nike running shoes"));
    addProduct(2, QStringLiteral("discovered"), zd::test::u8("纯棉毛巾"));
    addProduct(3, QStringLiteral("detail_scraped"), zd::test::u8("玻璃杯"), 3);
    addProduct(4, QStringLiteral("detail_scraped"), zd::test::u8("陶瓷碗"), 1);

    // Target "none" limits the run to the five sourcing stages, which matches the "5 stages"
    // header checked below.
    const zd::TaskResult result = run(pipeline(), {{"target", "none"}});

    EXPECT_EQ(productField(*db, 1, QStringLiteral("status")), QStringLiteral("skipped"));
    EXPECT_EQ(productField(*db, 2, QStringLiteral("status")), QStringLiteral("discovered"));
    EXPECT_EQ(productField(*db, 3, QStringLiteral("status")), QStringLiteral("ae_enriched"));
    EXPECT_EQ(productField(*db, 4, QStringLiteral("status")), QStringLiteral("skipped"));
    EXPECT_EQ(db->queryFirst(QStringLiteral("SELECT title_en FROM products_en WHERE product_id = 3"))
                  ->string(QStringLiteral("title_en")),
              QStringLiteral("Glass cup"));

    const QStringList lines = result.summary.split(QLatin1Char('\n'));
    // One header line plus one line per stage, so five stages give six lines.
    ASSERT_EQ(lines.size(), 6) << result.summary.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QString::fromUtf8("Brand-safe pipeline → none: 5 stages, 5 attempted, ")))
        << lines[0].toStdString();
    const QStringList stages = {"1. Brand prefilter (task1b-brand-prefilter)", "2. Image check (task3-image-check)",
                                "3. Auto-verify (task8b-auto-verify)", "4. Translate (task4-translate)",
                                "5. AE enrich (task5-ae-enrich)"};
    for (int k = 0; k < 5; ++k)
        EXPECT_TRUE(lines[k + 1].contains(stages[k])) << lines[k + 1].toStdString();
    EXPECT_EQ(result.metrics.value("aborted").toBool(), false);
    // Auto-verify, translation and the clean-image gate each passed product 3.
    for (const char *key : {"stage_3_succeeded", "stage_4_succeeded", "stage_5_succeeded"})
        EXPECT_EQ(result.metrics.value(QString::fromLatin1(key)).toLongLong(), 1) << key;
    // Only product 3 reached translation, so the model server saw exactly one request.
    EXPECT_EQ(localModel.requestCount(), 1);
}

} // namespace
