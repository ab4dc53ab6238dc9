#pragma once

#include "GuiTestSupport.h"

#include "core/secrets/KeychainHelper.h"
#include "gui/pipeline/PipelineSettingsModel.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace zd::test {

// A fake cloud with a seller's pipeline settings: the loads answer from `settingsReply` and
// `categoriesReply`, the three save paths answer 200 unless a test routes them otherwise.
class PipelineSettingsTest : public GuiTest {
protected:
    PipelineSettingsTest()
    {
        serveSettings(kSettings);
        serveCategories(kCategories);
        for (const char *path : {"/api/settings", "/api/settings/categories", "/api/settings/brands"})
            server.reply("PUT", path, FakeResponse::json(R"({"ok":true})"));
    }

    void serveSettings(const QByteArray &body, int status = 200)
    {
        server.reply("GET", "/api/settings", FakeResponse::json(body, status));
    }
    void serveCategories(const QByteArray &body, int status = 200)
    {
        server.reply("GET", "/api/settings/categories", FakeResponse::json(body, status));
    }

    // The requests of one method, in the order they came.
    std::vector<FakeRequest> requestsOf(const QByteArray &method) const
    {
        std::vector<FakeRequest> out;
        for (const FakeRequest &r : server.requests()) {
            if (r.method == method)
                out.push_back(r);
        }
        return out;
    }

    static QJsonObject bodyOf(const FakeRequest &request) { return QJsonDocument::fromJson(request.body).object(); }

    // A model that has finished its load.
    std::unique_ptr<PipelineSettingsModel> loadedModel(PipelineSettingsModel::Options options = {})
    {
        auto model = std::make_unique<PipelineSettingsModel>(client, options);
        model->loadSettings();
        waitUntil([&] { return !model->loading(); });
        return model;
    }

    static constexpr const char *kSettings =
        R"({"id": 3, "price_markup_aliexpress": 1.8, "price_markup_ebay": "3.5", "price_markup_etsy": 1234.56,
            "price_markup_amazon": "abc", "min_price_usd": 10, "extra_banned_brands": ["Nike", "Acme Co"],
            "platforms_enabled": ["ebay", "etsy"], "install_dir": "/opt/z"})";
    // Two groups: "Home" sorts before "数码".
    static constexpr const char *kCategories = R"([
        {"name": "Phone cases", "l1": "数码", "search_terms": ["phone case"], "brand_safe": true, "enabled": true},
        {"name": "Mugs", "l1": "Home", "search_terms": [], "brand_safe": false, "enabled": false},
        {"name": "Cables", "l1": "数码", "search_terms": ["usb", "cable"], "brand_safe": false, "enabled": true},
        {"name": "Lamps", "l1": "Home", "search_terms": ["lamp"], "brand_safe": true, "enabled": true}])";
};

} // namespace zd::test
