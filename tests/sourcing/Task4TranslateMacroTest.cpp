/*
 * Exercises the translate stage. It picks authorised products in images_checked and fetches a
 * CNY-to-USD rate first. For each product it then either copies an English title or asks a local
 * model to translate the Chinese text, converts prices, writes products_en and
 * products_variants_en, and sets the status. The fixture seeds the store with raw SQL, wires the
 * model client either to a fake server or to a port nobody answers on, and records every progress
 * report. english() and variants() flatten the written rows to strings, so each expectation is one
 * comparison. The last two tests call the title rule and the price conversion directly.
 */
#include "BrandSafetyFixture.h"
#include "ImageStageRows.h"
#include "TranslationFakes.h"
#include "core/store/ZadodeduvDB.h"
#include "sourcing/ExchangeRateCache.h"
#include "sourcing/Task4TranslateMacro.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using zd::ExchangeRateCache;
using zd::Task4TranslateMacro;
using zd::TaskProgress;
using zd::TaskResult;
using zd::TranslationModelClient;
using zd::ZadodeduvDB;
using zd::test::addProduct;
using zd::test::chatCompletion;
using zd::test::FakeHttpServer;
using zd::test::FakeResponse;
using zd::test::productField;
using zd::test::progressLines;
using zd::test::u8;

namespace {

// The status a product must have for the stage to pick it up; it is also the status expected to
// survive on products the stage leaves alone.
const QString kImagesChecked = QStringLiteral("images_checked");
// The skip_reason written on a product that needs the model when no model answers.
const QString kNoModelReason =
    QStringLiteral("Chinese content; no LLM provider configured and local llama-server unreachable");
// The per-product note that follows pid=N in the summary and the failure metric; it begins with
// the colon after the id.
const QString kNoModelNote = QString::fromUtf8(
    ": Chinese title and no LLM available — configure provider in Settings or start the bundled llama-server");

// A store, a fake exchange-rate service, and a local model server that is either a fake or an
// address nobody answers on. No cloud provider is configured (the home folder is fresh).
class TranslateStageTest : public zd::test::TempHomeTest {
protected:
    // Every test starts with a rate of 0.14 USD per CNY. A test that needs another rate calls
    // setRate, and the 0.05 expectations show that the later reply is the one served.
    void SetUp() override { setRate("0.14"); }

    void setRate(const char *usd)
    {
        // The body becomes {"rates":{"CNY":1,"USD":<usd>}}. usd is pasted in unquoted, so it must
        // be valid JSON number text.
        rateService.reply("GET", "/v4/latest/CNY",
                          FakeResponse::json(QByteArray(R"({"rates":{"CNY":1,"USD":)") + usd + "}}"));
    }

    // A product waiting for translation, with an active authorisation unless told otherwise.
    void addAuthorised(qint64 id, const QString &title, const std::optional<QString> &category = std::nullopt,
                       int active = 1, const QString &status = kImagesChecked)
    {
        // active 0 gives an authorisation row that exists but is not active. status lets a test
        // place a product outside images_checked.
        addProduct(db, id, status, title, category);
        db.runSQL(QStringLiteral("INSERT INTO authorized_products (product_id, active) VALUES (") +
                  QString::number(id) + QStringLiteral(", ") + QString::number(active) + QLatin1Char(')'));
    }
    // `price` is an SQL literal.
    void addRaw(qint64 id, const std::optional<QString> &title, const std::optional<QString> &description,
                const std::optional<QString> &specs, const QString &price)
    {
        // Text fields go through escape. The price is pasted raw so tests can store NULL, quoted
        // text or out-of-range numbers such as 9e999.
        db.runSQL(QStringLiteral("INSERT INTO products_raw (product_id, title_zh, description_zh, specifications_zh, "
                                 "price_cny) VALUES (") +
                  QString::number(id) + QStringLiteral(", ") + ZadodeduvDB::escape(title) + QStringLiteral(", ") +
                  ZadodeduvDB::escape(description) + QStringLiteral(", ") + ZadodeduvDB::escape(specs) +
                  QStringLiteral(", ") + price + QLatin1Char(')'));
    }
    void addVariant(qint64 id, qint64 variantId, const std::optional<QString> &name, const QString &value,
                    const QString &price, int sortOrder)
    {
        // As in addRaw, the price is a raw SQL literal. The written variants follow sortOrder
        // rather than variantId, as the 72, 71, 73 order below shows.
        db.runSQL(QStringLiteral("INSERT INTO products_variants_raw (id, product_id, option_name, option_value, "
                                 "price_cny, sort_order) VALUES (") +
                  QString::number(variantId) + QStringLiteral(", ") + QString::number(id) + QStringLiteral(", ") +
                  ZadodeduvDB::escape(name) + QStringLiteral(", ") + ZadodeduvDB::escape(value) + QStringLiteral(", ") +
                  price + QStringLiteral(", ") + QString::number(sortOrder) + QLatin1Char(')'));
    }

    TaskResult run(const QVariantMap &args = {}, std::stop_token stop = {})
    {
        TranslationModelClient::Options options;
        // A fresh home has no cloud provider, so this URL alone decides whether any model is
        // reachable: the fake server's /v1 or a refusing port.
        options.localBaseURL = useLocalModel ? localModel.url(QStringLiteral("/v1")) : nobody.url();
        // A new macro is built for each run, sharing the fixture's store and rate cache. Each
        // progress report is appended to progress, and stop is passed straight through.
        return Task4TranslateMacro(&db, &rates, TranslationModelClient(options))
            .run(
                args, [this](const TaskProgress &p) { progress.push_back(p); }, stop);
    }

    // The English record as "title | description | specs | price (type) | category".
    QString english(qint64 id)
    {
        // typeof(price_usd) is fetched so a test can tell a stored real from text; 0.0 (real) must
        // not be confused with the string 0.0.
        const auto row = db.queryFirst(
            QStringLiteral("SELECT title_en, description_en, specifications_en, price_usd, typeof(price_usd) AS t, "
                           "category FROM products_en WHERE product_id = ") +
            QString::number(id));
        // With no products_en row the product was never written, for example after a failure.
        if (!row)
            return QStringLiteral("none");
        QStringList parts;
        // NULL text columns show as the word NULL, so NULL and an empty string stay
        // distinguishable.
        for (const char *column : {"title_en", "description_en", "specifications_en"})
            parts << row->string(QString::fromLatin1(column)).value_or(QStringLiteral("NULL"));
        // The price and its type are dereferenced directly, because every written record is
        // expected to carry a price, 0.0 when the source price is unreadable.
        parts << *row->string(QStringLiteral("price_usd")) + QStringLiteral(" (") + *row->string(QStringLiteral("t")) +
                     QLatin1Char(')');
        parts << row->string(QStringLiteral("category")).value_or(QStringLiteral("NULL"));
        return parts.join(QStringLiteral(" | "));
    }

    // Each English variant as "raw_id name_en=value_en zh=value_zh $price color sort".
    QStringList variants(qint64 id)
    {
        QStringList out;
        // ORDER BY id is insertion order, so the list shows the order in which the stage wrote the
        // variants.
        for (const auto &row : db.query(QStringLiteral("SELECT * FROM products_variants_en WHERE product_id = ") +
                                        QString::number(id) + QStringLiteral(" ORDER BY id"))) {
            auto field = [&](const char *c) {
                return row.string(QString::fromLatin1(c)).value_or(QStringLiteral("NULL"));
            };
            out << field("raw_variant_id") + QLatin1Char(' ') + field("option_name_en") + QLatin1Char('=') +
                       field("option_value_en") + QStringLiteral(" zh=") + field("option_value_zh") +
                       QStringLiteral(" $") + field("price_usd") + QLatin1Char(' ') + QLatin1Char('[') +
                       field("color_family") + QStringLiteral("] ") + field("sort_order");
        }
        return out;
    }

    ZadodeduvDB db{homeFile(QStringLiteral("store.sqlite"))};
    FakeHttpServer rateService;
    // Built from rateService's URL, so rateService must stay declared above it, since members are
    // initialised in declaration order.
    ExchangeRateCache rates{rateService.url(QStringLiteral("/v4/latest/CNY"))};
    FakeHttpServer localModel;
    // Stands in for a local model that is down: nobody answers on its address.
    zd::test::RefusingPort nobody;
    // Off by default, so only tests that set it reach the fake model server.
    bool useLocalModel = false;
    // Every progress report of every run in the test, in order; it is never cleared between runs.
    std::vector<TaskProgress> progress;
};

} // namespace

TEST_F(TranslateStageTest, NothingQualifies)
{
    // Three near misses follow: no authorisation row, an inactive one, and an active one whose
    // status is still detail_scraped.
    addProduct(db, 1, kImagesChecked, QStringLiteral("No authorisation"));
    addAuthorised(2, QStringLiteral("Inactive authorisation"), std::nullopt, 0);
    addAuthorised(3, QStringLiteral("Not checked yet"), std::nullopt, 1, QStringLiteral("detail_scraped"));
    for (qint64 id : {1, 2, 3})
        addRaw(id, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("1"));

    const TaskResult result = run();

    EXPECT_EQ(result.summary, QStringLiteral("No authorized products in `images_checked` status to translate."));
    EXPECT_EQ(result.succeeded, 0);
    EXPECT_EQ(result.failed, 0);
    EXPECT_TRUE(result.metrics.isEmpty());
    EXPECT_EQ(progressLines(progress), (QStringList{u8("0,0,Fetching exchange rate…"),
                                                    QStringLiteral("0,0,Found 0 authorized products to translate.")}));
    // The rate is fetched once, before selection, even when nothing qualifies.
    EXPECT_EQ(rateService.requestCount(), 1);
    // The product with the inactive authorisation is left in images_checked, not marked failed.
    EXPECT_EQ(productField(db, 2, QStringLiteral("status")), kImagesChecked);
}

TEST_F(TranslateStageTest, LimitAndCategorySelectTheLowestIds)
{
    for (qint64 id = 1; id <= 12; ++id) {
        // id % 2 is nonzero for odd ids, so odd ids get category even and even ids get odd. The
        // odd category therefore holds 2, 4, 6, 8, 10 and 12.
        addAuthorised(id, QStringLiteral("Cup ") + QString::number(id),
                      id % 2 ? QStringLiteral("even") : QStringLiteral("odd"));
        addRaw(id, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("1"));
    }
    struct Case {
        QVariantMap args;
        QString translatedIds;
    };
    // Traced case by case. No limit gives 10 products. Limits of 0 and -5 still translate one. A
    // non-number like abc falls back to 10. The string 25 is parsed and takes all 12. Category odd
    // with limit 2 gives 2 and 4. An empty or non-string category is ignored. o'dd matches
    // nothing, and its quote must not break the query.
    const Case cases[] = {
        {{}, QStringLiteral("1,2,3,4,5,6,7,8,9,10")},
        {{{QStringLiteral("limit"), 0}}, QStringLiteral("1")},
        {{{QStringLiteral("limit"), -5}}, QStringLiteral("1")},
        {{{QStringLiteral("limit"), QStringLiteral("abc")}}, QStringLiteral("1,2,3,4,5,6,7,8,9,10")},
        {{{QStringLiteral("limit"), QStringLiteral("25")}}, QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12")},
        {{{QStringLiteral("limit"), 2}, {QStringLiteral("category"), QStringLiteral("odd")}}, QStringLiteral("2,4")},
        {{{QStringLiteral("limit"), 3}, {QStringLiteral("category"), QString()}}, QStringLiteral("1,2,3")},
        {{{QStringLiteral("limit"), 3}, {QStringLiteral("category"), 7}}, QStringLiteral("1,2,3")},
        {{{QStringLiteral("category"), QStringLiteral("o'dd")}}, QString()},
    };
    for (const Case &c : cases) {
        // Reset before each case, otherwise products translated by an earlier case would no longer
        // qualify.
        db.runSQL(QStringLiteral("UPDATE products SET status = 'images_checked'"));
        run(c.args);
        QStringList ids;
        for (const auto &row : db.query(QStringLiteral("SELECT id FROM products WHERE status = 'translated'")))
            ids << *row.string(QStringLiteral("id"));
        // The argument keys identify the failing case.
        EXPECT_EQ(ids.join(QLatin1Char(',')), c.translatedIds) << c.args.keys().join(QLatin1Char(',')).toStdString();
    }
}

// 1 yuan at 0.05 with the 1.3 markup is 6.5 cents: halves go away from zero (0.07), where
// banker's rounding would give 0.06.
TEST_F(TranslateStageTest, EnglishTitlesAreCopiedAndPricesConverted)
{
    // At 0.05, variant 72's 5 yuan gives 5 × 0.05 × 1.3 = 0.325, which rounds to 0.33.
    setRate("0.05");
    // 20 + 40 Latin characters and one Chinese character: 1 of 61 is under a tenth, so the title
    // counts as English and no model is needed.
    const QString title = QStringLiteral("Stainless steel cup ") + QStringLiteral("x").repeated(40) + u8("杯");
    addAuthorised(1, title, QStringLiteral("kitchen"));
    addRaw(1, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("1"));
    // A missing option name becomes Color. The English value is trimmed to red while the zh column
    // keeps the raw text. A NULL price falls back to the product's 0.07.
    addVariant(1, 71, std::nullopt, QStringLiteral(" red \n"), QStringLiteral("NULL"), 2);
    addVariant(1, 72, u8("尺码"), u8("大"), QStringLiteral("5"), 1);
    // An empty name stays empty rather than becoming Color, and the unreadable 'cheap' price also
    // falls back to 0.07.
    addVariant(1, 73, QString(), QString(), QStringLiteral("'cheap'"), 3);

    const TaskResult result = run();

    EXPECT_EQ(result.summary, QStringLiteral("Translated 1 products."));
    EXPECT_EQ(result.succeeded, 1);
    EXPECT_EQ(result.failed, 0);
    // The metrics compare with exact QVariant types: the count as qint64 and the rate as double.
    EXPECT_EQ(result.metrics.value(QStringLiteral("needs_full_translation")), QVariant(qint64(0)));
    EXPECT_EQ(result.metrics.value(QStringLiteral("exchange_rate_usd_per_cny")), QVariant(0.05));
    EXPECT_EQ(result.metrics.value(QStringLiteral("first_failure_reasons")), QVariant(QString()));
    // The progress message shows only the first 50 characters of the title.
    EXPECT_EQ(progressLines(progress).last(), QStringLiteral("1,1,Translating 1/1: ") + title.left(50));

    EXPECT_EQ(productField(db, 1, QStringLiteral("status")), QStringLiteral("translated"));
    // The raw row has no title: the listed one is used; no description and no attributes
    // give the empty text and "[]".
    EXPECT_EQ(english(1), title + QStringLiteral(" |  | [] | 0.07 (real) | kitchen"));
    // Variants are written in sort_order order (1, 2, 3), not by raw id, and color_family stays
    // empty for all three.
    EXPECT_EQ(variants(1),
              (QStringList{u8("72 尺码=大 zh=大 $0.33 [] 1"), QStringLiteral("71 Color=red zh= red \n $0.07 [] 2"),
                           QStringLiteral("73 = zh= $0.07 [] 3")}));
    // An English title never contacts the model, even though this one holds a Chinese character.
    EXPECT_EQ(localModel.requestCount(), 0);
}

TEST_F(TranslateStageTest, ASecondRunReplacesTheRecordAndKeepsVariantsWhenThereAreNoRawOnes)
{
    // Product 1 has a raw variant. Product 2 has none but already owns an English variant row.
    addAuthorised(1, QStringLiteral("Cup"));
    addRaw(1, QStringLiteral("Cup"), QStringLiteral("Steel"), QStringLiteral("[{\"name\":\"a\"}]"),
           QStringLiteral("100"));
    addVariant(1, 5, QStringLiteral("Color"), QStringLiteral("Red"), QStringLiteral("100"), 0);
    addAuthorised(2, QStringLiteral("Bowl"));
    addRaw(2, QStringLiteral("Bowl"), std::nullopt, std::nullopt, QStringLiteral("1"));
    // Inserted directly, as if by an earlier run, to show that a run without raw variants leaves
    // this row in place.
    db.runSQL(QStringLiteral("INSERT INTO products_variants_en (product_id, option_name_en) VALUES (2, 'Earlier')"));
    run();

    db.runSQL(QStringLiteral("UPDATE products SET status = 'images_checked'"));
    // For the second run, 10 yuan at 0.14 with the 1.3 markup is 1.82, and the new description
    // Iron must replace Steel.
    db.runSQL(QStringLiteral("UPDATE products_raw SET description_zh = 'Iron', price_cny = 10 WHERE product_id = 1"));
    run();

    // No category was given, so the record's category is an empty string, not NULL.
    EXPECT_EQ(english(1), QStringLiteral("Cup | Iron | [{\"name\":\"a\"}] | 1.82 (real) | "));
    // The variant is still 100 yuan: 100 × 0.14 × 1.3 = 18.2.
    EXPECT_EQ(variants(1), QStringList{QStringLiteral("5 Color=Red zh=Red $18.2 [] 0")});
    // Still one record per product: the second run replaced product 1's row instead of adding
    // another.
    EXPECT_EQ(db.query(QStringLiteral("SELECT id FROM products_en")).size(), 2u);
    EXPECT_EQ(db.query(QStringLiteral("SELECT option_name_en FROM products_variants_en WHERE product_id = 2")).size(),
              1u);
}

TEST_F(TranslateStageTest, ChineseTitlesGoThroughTheModel)
{
    // Points the client at the fake server, whose answer wraps the JSON in a fenced block that the
    // stage must unwrap.
    useLocalModel = true;
    localModel.reply("POST", "/v1/chat/completions",
                     FakeResponse::json(chatCompletion(
                         QStringLiteral("```json\n{\"title\":\"Glass cup\",\"description\":\"Clear glass\","
                                        "\"specs\":[{\"name\":\"Material\",\"value\":\"Glass\"}]}\n```"))));
    // The listed title has 3 Chinese characters out of 7, more than a tenth, so it needs the
    // model.
    addAuthorised(1, u8("玻璃杯 cup"), QStringLiteral("kitchen"));
    addRaw(1, u8("玻璃杯"), u8("透明玻璃"), u8(R"([{"name":"材质","value":"玻璃"}])"), QStringLiteral("100"));
    // The variant's NULL price falls back to the product's 18.2, and its Chinese text is kept as
    // is.
    addVariant(1, 9, u8("颜色"), u8("透明"), QStringLiteral("NULL"), 0);

    const TaskResult result = run();

    EXPECT_EQ(result.summary, QStringLiteral("Translated 1 products."));
    EXPECT_EQ(english(1),
              QStringLiteral("Glass cup | Clear glass | [{\"name\":\"Material\",\"value\":\"Glass\"}] | 18.2 (real) | "
                             "kitchen"));
    // Option names and values never go to the model.
    EXPECT_EQ(variants(1), QStringList{u8("9 颜色=透明 zh=透明 $18.2 [] 0")});
    // ASSERT, so that front() below is never called on an empty list.
    ASSERT_EQ(localModel.requestCount(), 1);
    // The prompt is built from the raw title, description and specs, not from the listed title
    // with its English word.
    EXPECT_EQ(
        zd::test::promptOf(localModel.requests().front()),
        TranslationModelClient::buildPrompt(u8("玻璃杯"), u8("透明玻璃"), u8(R"([{"name":"材质","value":"玻璃"}])")));
}

TEST_F(TranslateStageTest, WithoutAnyModelChineseTitlesFail)
{
    // Product 1 has a Chinese listed title and no raw text. Product 2 has an English title.
    // Product 3 has an English listed title but a Chinese raw title, and the raw title decides.
    addAuthorised(1, u8("玻璃杯"));
    addRaw(1, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("10"));
    addAuthorised(2, QStringLiteral("Glass cup"));
    addRaw(2, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("10"));
    addAuthorised(3, QStringLiteral("Listed in English"));
    addRaw(3, u8("不锈钢碗"), std::nullopt, std::nullopt, QStringLiteral("10"));

    const TaskResult result = run();

    EXPECT_EQ(result.succeeded, 1);
    EXPECT_EQ(result.failed, 2);
    // The summary joins the notes with a single bar, while the metric below uses a double bar.
    EXPECT_EQ(result.summary,
              u8("Translated 1. 2 products need the full translation API (Chinese content) — configure an LLM "
                 "provider in Settings or start the bundled llama-server. First failures: pid=1") +
                  kNoModelNote + QStringLiteral(" | pid=3") + kNoModelNote);
    EXPECT_EQ(result.metrics.value(QStringLiteral("needs_full_translation")), QVariant(qint64(2)));
    EXPECT_EQ(result.metrics.value(QStringLiteral("first_failure_reasons")),
              QVariant(QStringLiteral("pid=1") + kNoModelNote + QStringLiteral(" || pid=3") + kNoModelNote));
    for (qint64 id : {1, 3}) {
        EXPECT_EQ(productField(db, id, QStringLiteral("status")), QStringLiteral("failed"));
        // Each failing product gets the fixed reason and no products_en row.
        EXPECT_EQ(productField(db, id, QStringLiteral("skip_reason")), kNoModelReason);
        EXPECT_EQ(english(id), QStringLiteral("none"));
    }
    EXPECT_EQ(productField(db, 2, QStringLiteral("status")), QStringLiteral("translated"));
}

TEST_F(TranslateStageTest, ProductsWithoutRawDataFail)
{
    // Products 1 and 2 have no products_raw row. Product 3 has one whose price is NULL.
    addAuthorised(1, QStringLiteral("Cup"));
    addAuthorised(2, QStringLiteral("Bowl"));
    addAuthorised(3, QStringLiteral("Plate"));
    addRaw(3, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("NULL"));

    const TaskResult result = run();

    // This summary says failed (see task log), unlike the model-needed wording used when titles
    // are Chinese.
    EXPECT_EQ(result.summary, QStringLiteral("Translated 1. 2 failed (see task log). First failures: pid=1: no row in "
                                             "products_raw | pid=2: no row in products_raw"));
    EXPECT_EQ(result.metrics.value(QStringLiteral("first_failure_reasons")),
              QVariant(QStringLiteral("pid=1: no row in products_raw || pid=2: no row in products_raw")));
    // The stored reason is short, while the summary carries the longer per-product note.
    EXPECT_EQ(productField(db, 1, QStringLiteral("skip_reason")), QStringLiteral("no raw data"));
    EXPECT_EQ(productField(db, 2, QStringLiteral("status")), QStringLiteral("failed"));
    // A NULL raw price becomes 0.0, stored as a real.
    EXPECT_EQ(english(3), QStringLiteral("Plate |  | [] | 0.0 (real) | "));
}

// Prices that are no finite number, or overflow once converted, are unreadable: the product
// gets 0.0 and its variants fall back to it. Nothing like "nan" or "inf" reaches the SQL.
TEST_F(TranslateStageTest, UnreadablePricesBecomeZero)
{
    // The list holds quoted text, 9e999 and -9e999 (which SQLite reads as infinities), quoted nan,
    // and 1e308, which is finite but still expected to come out unreadable.
    const QString prices[] = {QStringLiteral("'abc'"),  QStringLiteral("'12 yuan'"), QStringLiteral("9e999"),
                              QStringLiteral("-9e999"), QStringLiteral("'nan'"),     QStringLiteral("1e308")};
    qint64 id = 0;
    for (const QString &price : prices) {
        ++id;
        addAuthorised(id, QStringLiteral("Cup"));
        addRaw(id, std::nullopt, std::nullopt, std::nullopt, price);
        // Each variant carries the same bad price, so it falls back to the product's 0.0.
        addVariant(id, id, QStringLiteral("Size"), QStringLiteral("L"), price, 0);
    }
    const TaskResult result = run();
    // All six still succeed, because a bad price does not fail a product.
    EXPECT_EQ(result.succeeded, static_cast<qint64>(std::size(prices)));
    for (qint64 i = 1; i <= id; ++i) {
        EXPECT_EQ(english(i), QStringLiteral("Cup |  | [] | 0.0 (real) | ")) << prices[i - 1].toStdString();
        EXPECT_EQ(variants(i), QStringList{QString::number(i) + QStringLiteral(" Size=L zh=L $0.0 [] 0")});
    }
}

TEST_F(TranslateStageTest, ACancelledRunStopsBeforeTheNextProduct)
{
    addAuthorised(1, QStringLiteral("Cup"));
    addRaw(1, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("1"));
    std::stop_source stop;
    // The stop is requested before the run starts, so the run throws before translating anything.
    stop.request_stop();
    EXPECT_THROW(run({}, stop.get_token()), zd::Cancelled);
    // After the cancellation the product is still in images_checked, ready for a later run.
    EXPECT_EQ(productField(db, 1, QStringLiteral("status")), kImagesChecked);
}

TEST(TranslateRules, EnglishTitles)
{
    // A title counts as English when it is absent or blank, or when Chinese characters make up
    // less than a tenth of its characters.
    const struct {
        std::optional<QString> title;
        bool english;
    } cases[] = {
        {std::nullopt, true},
        {QString(), true},
        {QStringLiteral(" \n\t "), true},
        {QStringLiteral("abcdefghij ") + u8("杯"), true}, // 1 of 11
        {QStringLiteral("abcde ") + u8("杯子"), false},   // 2 of 7
        {QStringLiteral("abcdefghi") + u8("杯"), false},  // exactly a tenth
        {u8("Ｃｕｐ ｆｏｒ ｔｅａ"), false},              // full-width forms
        {QStringLiteral("abcdefghijklmnopqrs") + u8("、"), true},
        {u8("𠀀𠀂𠀃"), true}, // extension B is not counted
        {QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301") + u8("杯"),
         false}, // ten characters, not nineteen code units
    };
    // The exactly-a-tenth cases show the limit is strict: 1 Chinese character in 10 is already too
    // many.
    for (const auto &c : cases)
        EXPECT_EQ(zd::isAlreadyEnglish(c.title), c.english) << c.title.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(TranslateRules, PriceConversion)
{
    const double inf = std::numeric_limits<double>::infinity();
    // usdPrice is cny × rate × 1.3, rounded to cents with halves going away from zero. It returns
    // no value for NaN, infinity, or a value like 1e308 that overflows in conversion.
    const struct {
        double cny;
        double rate;
        std::optional<double> usd;
    } cases[] = {
        {1, 0.05, 0.07},
        {5, 0.05, 0.33},
        {-1, 0.05, -0.07},
        {100, 0.14, 18.2},
        {0, 0.14, 0.0},
        {1e308, 0.14, std::nullopt},
        {inf, 0.14, std::nullopt},
        {std::nan(""), 0.14, std::nullopt},
    };
    // Traced: 5 × 0.05 × 1.3 = 0.325 gives 0.33, and -1 gives -0.065, which rounds away from zero
    // to -0.07.
    for (const auto &c : cases)
        EXPECT_EQ(zd::usdPrice(c.cny, c.rate), c.usd) << c.cny << " at " << c.rate;
}
