/*
 * Tests of PipelineSettingsModel against the fake cloud from PipelineSettingsTest. Each test
 * serves a settings reply and a categories reply, or a failing one, and builds a model with
 * loadedModel(), which waits until loading() turns false. It then checks the model's price texts,
 * switches, categories and error, or the PUT requests its save calls sent. The static helpers
 * gather the getters into lists so that one EXPECT_EQ compares a whole group. Saves use the
 * default cloud address and the token stored in the keychain, not the loads' client, so tests set
 * those up before saving.
 */
#include "PipelineSettingsSupport.h"

#include "core/account/APIClient.h"
#include "core/json/DecodingError.h"

#include <QJsonArray>

using zd::KeychainHelper;
using zd::PipelineSettingsModel;
using zd::test::FakeRequest;
using zd::test::FakeResponse;
using PriceField = zd::PipelineSettingsModel::PriceField;
using Platform = zd::PipelineSettingsModel::Platform;
using namespace std::chrono_literals;

namespace {

class PipelineSettingsModelTest : public zd::test::PipelineSettingsTest {
protected:
    // Gathers the six price texts in the order kDefaults uses: the AE, eBay, Etsy and Amazon
    // markups, then the minimum and the maximum price.
    static QStringList prices(const PipelineSettingsModel &model)
    {
        return {model.markupAE(),     model.markupEbay(), model.markupEtsy(),
                model.markupAmazon(), model.minPrice(),   model.maxPrice()};
    }
    // Gathers the switches in the order AE, eBay, Etsy, Amazon, the same order the expected
    // vectors in these tests use.
    static std::vector<bool> switches(const PipelineSettingsModel &model)
    {
        return {model.platformAE(), model.platformEbay(), model.platformEtsy(), model.platformAmazon()};
    }
    // Names come out in the model's order, which is the reply's order, not grouped by l1.
    static QStringList names(const PipelineSettingsModel &model)
    {
        QStringList out;
        for (const zd::CategoryItem &item : model.categories())
            out << item.name;
        return out;
    }

    // The texts a model shows before any load, and for any field an empty reply leaves out.
    const QStringList kDefaults{QStringLiteral("2.0"), QStringLiteral("3.0"), QStringLiteral("2.5"),
                                QStringLiteral("2.5"), QStringLiteral("5.0"), QStringLiteral("500.0")};
};

TEST_F(PipelineSettingsModelTest, StartsFromTheInitialStateAndFillsItFromAFullReply)
{
    // A model that has been built but not yet loaded already reports loading(), and it holds the
    // defaults with all four platforms on.
    PipelineSettingsModel fresh(client);
    EXPECT_EQ(fresh.selectedTab(), zd::PipelineTab::Pricing);
    EXPECT_TRUE(fresh.loading());
    EXPECT_EQ(prices(fresh), kDefaults);
    EXPECT_EQ(switches(fresh), std::vector<bool>(4, true));

    auto model = loadedModel();
    EXPECT_EQ(model->error(), std::nullopt);
    // Trace from kSettings: 1.8 stays "1.8", the text "3.5" is accepted, 1234.56 shows with one
    // decimal as "1234.6", "abc" gives "0.0", 10 gives "10.0", and the missing max keeps "500.0".
    EXPECT_EQ(prices(*model), (QStringList{QStringLiteral("1.8"), QStringLiteral("3.5"), QStringLiteral("1234.6"),
                                           QStringLiteral("0.0"), QStringLiteral("10.0"), QStringLiteral("500.0")}));
    EXPECT_EQ(model->extraBrands(), (QStringList{QStringLiteral("Nike"), QStringLiteral("Acme Co")}));
    // The reply names only "ebay" and "etsy", so the AE and Amazon switches go off.
    EXPECT_EQ(switches(*model), (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(names(*model), (QStringList{QStringLiteral("Phone cases"), QStringLiteral("Mugs"),
                                          QStringLiteral("Cables"), QStringLiteral("Lamps")}));
    ASSERT_TRUE(model->settings());
    EXPECT_EQ(model->settings()->install_dir, QStringLiteral("/opt/z"));

    // The loads went to the client's address with its token, settings first.
    const auto gets = requestsOf("GET");
    // Exactly two GETs: the categories load comes after the settings load and is sent only once.
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[0].target, QByteArray("/api/settings"));
    EXPECT_EQ(gets[1].target, QByteArray("/api/settings/categories"));
}

TEST_F(PipelineSettingsModelTest, AnEmptyReplyGivesTheDefaults)
{
    serveSettings("{}");
    serveCategories("[]");
    auto model = loadedModel();
    EXPECT_EQ(model->error(), std::nullopt);
    EXPECT_EQ(prices(*model), kDefaults);
    EXPECT_TRUE(model->extraBrands().isEmpty());
    EXPECT_EQ(switches(*model), std::vector<bool>(4, true));
    EXPECT_TRUE(model->categories().isEmpty());
}

TEST_F(PipelineSettingsModelTest, PlatformSwitchesMatchIdentifiersExactly)
{
    // The cases show the matching rules. Case and spaces must match exactly, unknown identifiers
    // are ignored, and "aliexpress" turns on the AE switch. An empty list turns everything off,
    // while a missing or null key keeps all four on.
    const std::pair<const char *, std::vector<bool>> cases[] = {
        {R"({"platforms_enabled": ["ebay"]})", {false, true, false, false}},
        {R"({"platforms_enabled": ["eBay", "AMAZON", " etsy"]})", {false, false, false, false}},
        {R"({"platforms_enabled": []})", {false, false, false, false}},
        {R"({"platforms_enabled": ["amazon", "shopify", "aliexpress"]})", {true, false, false, true}},
        {R"({})", {true, true, true, true}},
        {R"({"platforms_enabled": null})", {true, true, true, true}},
    };
    // Each case serves a new reply and builds a fresh model, so no case sees the switches of the
    // one before.
    for (const auto &[reply, expected] : cases) {
        serveSettings(reply);
        auto model = loadedModel();
        EXPECT_EQ(switches(*model), expected) << reply;
    }
}

// On a failure the error text is the reply's "message"; anything already applied is kept.
TEST_F(PipelineSettingsModelTest, FailedLoadsShowTheirTextAndKeepWhatLoaded)
{
    // The categories fail: the settings stay applied.
    serveCategories(R"({"message": "categories unavailable"})", 503);
    auto model = loadedModel();
    EXPECT_EQ(model->error(), QStringLiteral("categories unavailable"));
    EXPECT_EQ(model->markupEbay(), QStringLiteral("3.5"));
    EXPECT_EQ(model->extraBrands().size(), 2);
    EXPECT_TRUE(model->categories().isEmpty());

    // A category without brand_safe fails the whole list with the decoding text.
    serveCategories(R"([{"name": "a", "l1": "b", "search_terms": [], "enabled": true}])");
    model = loadedModel();
    EXPECT_EQ(model->error(), zd::DecodingError(zd::DecodingError::KeyNotFound, {}, {}).description());
    EXPECT_TRUE(model->categories().isEmpty());

    // The settings fail (an id as text): nothing changes and the categories are not asked for.
    server.clearRequests();
    // The id as text fails the whole settings decode, so even the valid eBay markup is not applied
    // and the category load never starts.
    serveSettings(R"({"id": "3", "price_markup_ebay": 9})");
    model = loadedModel();
    EXPECT_EQ(model->error(), zd::DecodingError(zd::DecodingError::TypeMismatch, {}, {}).description());
    EXPECT_EQ(prices(*model), kDefaults);
    EXPECT_EQ(switches(*model), std::vector<bool>(4, true));
    EXPECT_EQ(model->settings(), std::nullopt);
    EXPECT_EQ(requestsOf("GET").size(), 1u);

    // An empty body with status 500 has no message, so the model shows its fixed server-error text
    // with the status code.
    serveSettings("", 500);
    model = loadedModel();
    EXPECT_EQ(model->error(), QStringLiteral("服务器错误 (500)"));
}

TEST_F(PipelineSettingsModelTest, SavesPutTheirBodiesToTheDefaultCloudWithTheStoredToken)
{
    auto model = loadedModel();
    // The loads' client may move; the saves stay on the default address.
    client.setBaseURL(server.url(QStringLiteral("/elsewhere")));
    // Texts that do not parse send that field's default, not the loaded value. "2,5" sends 3.0, "
    // 3" sends 2.5 and "3 " sends 5.0, because spaces fail the parse, and "inf" sends 500.0. "4"
    // sends 4, and a negative such as -1.5 is sent as it is.
    model->setPriceText(PriceField::MarkupAE, QStringLiteral("4"));
    model->setPriceText(PriceField::MarkupEbay, QStringLiteral("2,5"));
    model->setPriceText(PriceField::MarkupEtsy, QStringLiteral(" 3"));
    model->setPriceText(PriceField::MarkupAmazon, QStringLiteral("-1.5"));
    model->setPriceText(PriceField::MinPrice, QStringLiteral("3 "));
    model->setPriceText(PriceField::MaxPrice, QStringLiteral("inf"));
    // After these toggles the enabled rows are Mugs, Cables and Lamps, which are sent in list
    // order.
    model->toggleCategory(QStringLiteral("Mugs"), true);
    model->toggleCategory(QStringLiteral("Phone cases"), false);
    model->setCategorySearch(QStringLiteral("lamp")); // hides rows on screen, changes nothing sent
    // The loaded platforms were ebay and etsy. Turning AE on and Etsy off gives the body
    // ["aliexpress", "ebay"].
    model->setPlatformEnabled(Platform::AliExpress, true);
    model->setPlatformEnabled(Platform::Etsy, false);

    const QJsonObject pricing{{"price_markup_aliexpress", 4}, {"price_markup_ebay", 3.0}, {"price_markup_etsy", 2.5},
                              {"price_markup_amazon", -1.5},  {"min_price_usd", 5.0},     {"max_price_usd", 500.0}};
    const QJsonObject categories{{"categories", QJsonArray{"Mugs", "Cables", "Lamps"}}};
    const QJsonObject brands{{"brands", QJsonArray{"Nike", "Acme Co"}}};
    const QJsonObject platforms{{"platforms_enabled", QJsonArray{"aliexpress", "ebay"}}};

    // The first pass runs with no stored token, so no authorization header is expected. The second
    // saves "tok-1" and expects "Bearer tok-1".
    for (const std::optional<QString> &token : {std::optional<QString>(), std::optional(QStringLiteral("tok-1"))}) {
        if (token)
            KeychainHelper::save(QStringLiteral("auth_token"), *token);
        server.clearRequests();
        zd::test::await(model->savePricing());
        zd::test::await(model->saveCategories());
        zd::test::await(model->saveBrands());
        zd::test::await(model->savePlatforms());
        EXPECT_TRUE(model->saved());
        EXPECT_EQ(model->error(), std::nullopt);

        const auto puts = requestsOf("PUT");
        ASSERT_EQ(puts.size(), 4u);
        // Pricing and platforms both PUT to /api/settings, but each body carries only its own
        // keys.
        const std::pair<const char *, QJsonObject> expected[] = {{"/api/settings", pricing},
                                                                 {"/api/settings/categories", categories},
                                                                 {"/api/settings/brands", brands},
                                                                 {"/api/settings", platforms}};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(puts[i].target, QByteArray(expected[i].first));
            EXPECT_EQ(bodyOf(puts[i]), expected[i].second) << puts[i].body.toStdString();
            EXPECT_EQ(puts[i].header("content-type"), QByteArray("application/json"));
            EXPECT_EQ(puts[i].header("authorization"), token ? "Bearer " + token->toUtf8() : QByteArray());
        }
    }
}

TEST_F(PipelineSettingsModelTest, OnlyATwoHundredCountsAsSaved)
{
    // A 50 ms option lets the saved mark clear within the waitUntil below.
    auto model = loadedModel(PipelineSettingsModel::Options{50ms});
    KeychainHelper::save(QStringLiteral("auth_token"), QStringLiteral("tok-1"));

    // Any 2xx body counts, even one that is no JSON; the mark goes again after its time.
    server.reply("PUT", "/api/settings/brands", FakeResponse::text("", 204));
    zd::test::await(model->saveBrands());
    EXPECT_TRUE(model->saved());
    zd::test::waitUntil([&] { return !model->saved(); });

    // Each failure clears saved(). A reply with a message shows that message; an empty 500 or a
    // 401 shows the model's fixed text for that status.
    const std::pair<FakeResponse, QString> failures[] = {
        {FakeResponse::text("", 500), QStringLiteral("服务器错误 (500)")},
        {FakeResponse::json(R"({"message": "quota exceeded"})", 429), QStringLiteral("quota exceeded")},
        {FakeResponse::text("", 401), QStringLiteral("登录已过期，请重新登录")},
    };
    for (const auto &[response, text] : failures) {
        server.reply("PUT", "/api/settings", response);
        zd::test::await(model->savePlatforms());
        EXPECT_FALSE(model->saved());
        EXPECT_EQ(model->error(), text);
    }
    // The 401 dropped the stored sign-in, as the cloud client does.
    EXPECT_EQ(KeychainHelper::load(QStringLiteral("auth_token")), std::nullopt);

    // A failed save's text stays through later good saves but for pricing, which clears it.
    server.reply("PUT", "/api/settings/categories", FakeResponse::text("", 500));
    zd::test::await(model->saveCategories());
    zd::test::await(model->saveBrands());
    EXPECT_TRUE(model->saved());
    EXPECT_EQ(model->error(), QStringLiteral("服务器错误 (500)"));
    server.reply("PUT", "/api/settings", FakeResponse::json("{}"));
    zd::test::await(model->savePricing());
    EXPECT_EQ(model->error(), std::nullopt);

    // No connection at all: the transport's text, no mark, edits kept.
    QString closedURL;
    {
        zd::test::FakeHttpServer gone;
        closedURL = gone.url(QStringLiteral("/api"));
    }
    // This repoints the default cloud that saves use, so the pricing save gets no connection.
    zd::CloudBaseURL::overrideForTesting(closedURL);
    model->setPriceText(PriceField::MinPrice, QStringLiteral("7"));
    zd::test::await(model->savePricing());
    EXPECT_FALSE(model->saved());
    ASSERT_TRUE(model->error());
    EXPECT_FALSE(model->error()->isEmpty());
    // A failed save leaves the typed text as it was, with no normalisation.
    EXPECT_EQ(model->minPrice(), QStringLiteral("7"));
}

TEST_F(PipelineSettingsModelTest, LocalEditsOfCategoriesAndBrands)
{
    // Two rows share the name "Twin", so each toggle can reach only one of them.
    serveCategories(R"([
        {"name": "Twin", "l1": "A", "search_terms": [], "brand_safe": false, "enabled": false},
        {"name": "Twin", "l1": "B", "search_terms": [], "brand_safe": false, "enabled": false}])");
    serveSettings("{}");
    auto model = loadedModel();

    // The toggle changes only the first row with that name; the second stays off.
    model->toggleCategory(QStringLiteral("Twin"), true);
    EXPECT_TRUE(model->categories()[0].enabled);
    EXPECT_FALSE(model->categories()[1].enabled);
    model->toggleCategory(QStringLiteral("twin"), false); // names compare exactly
    EXPECT_TRUE(model->categories()[0].enabled);

    // newBrand is empty here, so addBrand adds nothing.
    model->addBrand(); // empty: nothing
    EXPECT_TRUE(model->extraBrands().isEmpty());
    // Every non-empty text is added as typed: whitespace, duplicates and case variants are all
    // kept. Each add clears newBrand.
    for (const QString &brand :
         {QStringLiteral("Acme"), QStringLiteral("  "), QStringLiteral("Acme"), QStringLiteral(" acme ")}) {
        model->setNewBrand(brand);
        model->addBrand();
        EXPECT_EQ(model->newBrand(), QString());
    }
    EXPECT_EQ(model->extraBrands(), (QStringList{QStringLiteral("Acme"), QStringLiteral("  "), QStringLiteral("Acme"),
                                                 QStringLiteral(" acme ")}));
    // removeBrand removes every exact match, here both "Acme" entries, and keeps " acme ".
    model->removeBrand(QStringLiteral("Acme"));
    EXPECT_EQ(model->extraBrands(), (QStringList{QStringLiteral("  "), QStringLiteral(" acme ")}));
}

TEST_F(PipelineSettingsModelTest, AModelClosedDuringItsLoadDropsTheReply)
{
    FakeResponse slow = FakeResponse::json(kSettings);
    // A 10 s stall keeps the reply pending while the model is destroyed.
    slow.stallBefore = 10s;
    server.reply("GET", "/api/settings", slow);
    {
        PipelineSettingsModel model(client);
        model.loadSettings();
        // The request must reach the server before the model is destroyed, so destruction happens
        // mid-request.
        zd::test::waitUntil([&] { return server.requestCount() == 1; });
    } // stops the request and waits for its worker
    EXPECT_EQ(server.requestCount(), 1);
}

} // namespace
