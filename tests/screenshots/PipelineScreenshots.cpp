// Draws the pipeline-settings screen over a fake cloud and saves its pricing, categories and
// brands tabs as PNG files into the folder given as the only argument.
#include "gui/pipeline/PipelineSettingsView.h"
#include "screenshots/ScreenServices.h"
#include "support/FakeHttpServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>

namespace {

// One markup arrives as a JSON string rather than a number, next to numeric ones.
const char *kSettings = R"({"id": 41, "price_markup_aliexpress": 2.2, "price_markup_ebay": "3.0",
    "price_markup_etsy": 2.8, "price_markup_amazon": 2.5, "min_price_usd": 8, "max_price_usd": 260,
    "extra_banned_brands": ["Acme", "Globex", "Initech"], "platforms_enabled": ["aliexpress", "ebay", "etsy"]})";

// Eight categories under three l1 groups mix enabled and disabled, brand-safe and not, and include
// one with an empty search_terms list.
const char *kCategories = R"([
    {"name": "手机壳", "l1": "数码配件", "search_terms": ["phone case", "手机保护套"], "brand_safe": true, "enabled": true},
    {"name": "数据线", "l1": "数码配件", "search_terms": ["usb cable"], "brand_safe": false, "enabled": true},
    {"name": "蓝牙耳机", "l1": "数码配件", "search_terms": ["earbuds", "headphones"], "brand_safe": false, "enabled": false},
    {"name": "收纳盒", "l1": "家居用品", "search_terms": ["storage box"], "brand_safe": true, "enabled": true},
    {"name": "马克杯", "l1": "家居用品", "search_terms": ["mug"], "brand_safe": true, "enabled": false},
    {"name": "台灯", "l1": "家居用品", "search_terms": [], "brand_safe": false, "enabled": true},
    {"name": "瑜伽垫", "l1": "运动户外", "search_terms": ["yoga mat"], "brand_safe": true, "enabled": true},
    {"name": "登山包", "l1": "运动户外", "search_terms": ["hiking backpack"], "brand_safe": false, "enabled": false}])";

// Runs the event loop for about 300 ms in slices of at most 50 ms, so a tab switch is laid out and
// painted before the grab.
void settle()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // QApplication is built first so it can strip its own command-line options from argc and argv
    // before the count is checked.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));

    zd::test::FakeHttpServer cloud;
    cloud.reply("GET", "/api/settings", zd::test::FakeResponse::json(kSettings));
    cloud.reply("GET", "/api/settings/categories", zd::test::FakeResponse::json(kCategories));
    // The client is pointed at /api on the fake server, so the two GET replies above answer the
    // screen's requests.
    zd::test::ScreenServices services(cloud.url(QStringLiteral("/api")));
    zd::PipelineSettingsView view(services.env());
    view.setWindowTitle(QStringLiteral("Zadodeduv"));
    view.resize(960, 640);
    view.show();
    // Waits up to 10 seconds for loading to end; a grab taken earlier would show the screen still
    // loading.
    if (!QTest::qWaitFor([&] { return !view.model().loading(); }, 10000)) {
        std::fprintf(stderr, "the screen did not load\n");
        return 1;
    }

    const std::pair<zd::PipelineTab, const char *> shots[] = {
        {zd::PipelineTab::Pricing, "pipeline-pricing.png"},
        {zd::PipelineTab::Categories, "pipeline-categories.png"},
        {zd::PipelineTab::Brands, "pipeline-brands.png"},
    };
    for (const auto &[tab, file] : shots) {
        view.model().setSelectedTab(tab);
        settle();
        // save picks the format from the .png extension and returns false when the file cannot be
        // written, which ends the program with exit code 1.
        if (!view.grab().save(out.filePath(QString::fromLatin1(file)))) {
            std::fprintf(stderr, "cannot write %s\n", file);
            return 1;
        }
    }
    return 0;
}
