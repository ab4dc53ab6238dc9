// Grabs the catalogue screen (a grid, the error view, the empty view with its filter bar in both
// languages), its cards, the Settings screen after a save of the pipeline API keys, after the
// local guest's Save and after a successful database test (both in both languages), the update
// banner and the update sheet over the fake cloud and a fake update site, into the folder given
// as the only argument. Run under a real display (Xvfb) so fonts and styles are the desktop's:
// docs/screenshots/take-screenshots.sh.
#include "bridge/InChromeClient.h"
#include "core/account/APIClient.h"
#include "core/account/AuthService.h"
#include "core/account/RorivuOAuthService.h"
#include "core/catalog/AEMainCategoryStore.h"
#include "core/catalog/CatalogService.h"
#include "core/l10n/L10n.h"
#include "core/store/ZadodeduvDB.h"
#include "gui/catalog/BrowseCatalogView.h"
#include "gui/catalog/CatalogProductCard.h"
#include "gui/catalog/ThumbnailLoader.h"
#include "gui/settings/DeveloperSection.h"
#include "gui/settings/SettingsWidgets.h"
#include "gui/settings/SettingsModel.h"
#include "gui/settings/SettingsView.h"
#include "gui/shell/MainView.h"
#include "gui/updates/UpdateBanner.h"
#include "gui/updates/UpdateSheet.h"
#include "gui/widgets/DisclosureGroup.h"
#include "llm/LocalLLMService.h"
#include "selfhosted/SelfHostedTargetStore.h"
#include "tasks/CustomTaskStore.h"
#include "tasks/PipelineDB.h"
#include "tasks/TaskRunner.h"
#include "support/FakeCatalog.h"
#include "support/TempHome.h"
#include "support/TestCertificate.h"
#include "support/UpdateSite.h"
#include "updates/UpdateChecker.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <cstdio>
#include <random>

namespace {

using namespace zd;

// Uses QTest::qWaitFor, which keeps processing events for up to 30 s. On timeout it names `what`
// on stderr. Some callers go on and grab anyway; others return early and skip their screenshots.
bool waitFor(const std::function<bool()> &done, const char *what)
{
    if (QTest::qWaitFor(done, 30000))
        return true;
    std::fprintf(stderr, "screenshots: timed out waiting for %s\n", what);
    return false;
}

// Waits for the pictures of the first two rows of cards.
void waitForPictures(const BrowseCatalogView &view)
{
    waitFor(
        [&] {
            // mid(0, 6) yields fewer cards when fewer are shown, and with none the loop passes at
            // once.
            for (CatalogProductCard *card : view.shownCards().mid(0, 6)) {
                if (card->thumbnail()->phase() != ThumbnailView::Phase::Loaded)
                    return false;
            }
            return true;
        },
        "the pictures");
}

// After processEvents, the 300 ms qWait lets posted repaints land. Each written path is echoed on
// stdout.
void save(QWidget *widget, const QString &folder, const char *name)
{
    QCoreApplication::processEvents();
    QTest::qWait(300); // the last repaints
    const QString path = folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    if (!widget->grab().save(path))
        std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

// A product photo stand-in: a soft two-colour gradient with a rounded object in the middle.
QByteArray photo(int seed)
{
    // Seeding with `seed` makes each picture the same on every run. Colour `a` is pale (saturation
    // 60, value 235) and `b` darker (120, 170). The gradient runs from `a` to `a` 15% darker.
    std::mt19937 random(static_cast<unsigned>(seed));
    const QColor a = QColor::fromHsv(int(random() % 360), 60, 235);
    const QColor b = QColor::fromHsv(int(random() % 360), 120, 170);
    QImage image(480, 360, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 480, 360);
    gradient.setColorAt(0, a);
    gradient.setColorAt(1, a.darker(115));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::NoPen);
    painter.setBrush(b);
    // A 170×170 shape with 60 px corner radii, placed at x 150–189 and y 90–119 depending on the
    // draws.
    painter.drawRoundedRect(QRectF(150 + random() % 40, 90 + random() % 30, 170, 170), 60, 60);
    painter.setBrush(b.lighter(140));
    painter.drawEllipse(QRectF(200, 130, 50, 50));
    painter.end();
    // The image is encoded as PNG into memory, ready to serve as an HTTP body.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QList<RefProduct> sampleProducts(test::FakeHttpServer &server, int count)
{
    const char *const titles[] = {"Pearl Hair Claw Clip Large Matte Acrylic", "Silk Square Scarf Vintage Floral Print",
                                  "Gold Hoop Earrings Minimalist Chunky",     "Canvas Beach Tote Bag with Zip Pocket",
                                  "Retro Oval Sunglasses UV400 Women",        "Layered Pearl Necklace Choker Set",
                                  "Tortoiseshell Claw Clip Medium 4 Pack",    "Satin Scrunchies Set of 6 Pastel"};
    const char *const categories[] = {"HairClaw",   "Scarf",    "Earrings", "ToteBag",
                                      "Sunglasses", "Necklace", "HairClaw", "Scrunchie"};
    const char *const platforms[] = {"aliexpress", "ebay", "etsy", "amazon", "shopify", "self_hosted"};
    // A fixed seed of 3 makes every call with the same `count` produce the same products.
    std::mt19937 random(3);
    QList<RefProduct> products;
    for (int i = 1; i <= count; ++i) {
        // Titles and categories cycle with i % 8, so products 8 and 16 share the first entry. i
        // starts at 1, so the first product takes entry 1.
        RefProduct p = test::catalogProduct(i, QString::fromLatin1(categories[i % 8]));
        p.aeTitle = QString::fromLatin1(titles[i % 8]);
        // The price ranges from 3.00 to 27.99.
        p.aePriceUsd = 3.0 + double(random() % 2500) / 100.0;
        // The cost is 25% to 54% of the price, so the margin falls between 46% and 75%. For
        // example, price 10.00 and factor 0.40 give cost 4.00 and margin (1 − 0.4) × 100 = 60.
        p.one688CostUsd = *p.aePriceUsd * (0.25 + double(random() % 30) / 100.0);
        p.marginPct = (1.0 - *p.one688CostUsd / *p.aePriceUsd) * 100.0;
        p.ordersCount = qint64(random() % 40000);
        QStringList taken;
        for (const char *platform : platforms) {
            // Each platform is taken with a one-in-five chance, independently.
            if (random() % 5 == 0)
                taken << QString::fromLatin1(platform);
        }
        p.takenPlatforms = taken;
        // Every seventh product (7, 14, …) is marked claimed by someone else.
        if (i % 7 == 0)
            p.claimedByOther = true;
        // Each product gets its own route, /img/<i>.png, serving photo(i). Its thumbnail URL
        // points at that route on the fake cloud.
        const QByteArray path = "/img/" + QByteArray::number(i) + ".png";
        test::FakeResponse reply;
        reply.body = photo(i);
        reply.contentType = "image/png";
        server.reply("GET", path, reply);
        p.aeThumbnailUrl = server.url(QString::fromLatin1(path));
        products.append(p);
    }
    return products;
}

// The services of the screens over the fakes, as the tests build them.
struct Fixture {
    test::ScopedTempHome home;
    test::FakeHttpServer cloud;
    // Members are built in declaration order, so `cloud` exists before catalogCloud, client and
    // the others that take its URL or reference.
    test::FakeCatalog catalogCloud{cloud};
    // The update site is served over TLS with the shared test certificate, matching the caFile
    // given to the checker.
    test::FakeHttpServer site{test::FakeHttpServer::Tls{test::TestCertificate::shared().certificateFile(),
                                                        test::TestCertificate::shared().keyFile()}};
    APIClient client{cloud.url(QStringLiteral("/api")), std::chrono::seconds(10)};
    AuthService auth{client};
    RorivuOAuthService oauth{client, cloud.url(), [](const QUrl &) { return true; }};
    L10n l10n;
    // Stays null until the environment's getter first asks for it.
    std::unique_ptr<ZadodeduvDB> db;
    InChromeClient bridge{bridgeOptions(cloud)};
    AEMainCategoryStore mainCategories{client};
    CatalogService catalog{client, mainCategories};
    ThumbnailLoader thumbnails;
    UpdateChecker updates{updateOptions(site, home.file(QStringLiteral("bin/zadodeduv")))};
    LocalLLMService models;
    TaskRunner tasks;
    // The Options fields are passed positionally: false and 50 ms.
    CustomTaskStore taskStore{tasks, CustomTaskStore::Options{false, std::chrono::milliseconds(50)}};
    PipelineDB pipelineDB;
    SelfHostedTargetStore selfHostedStores;

    // Every fixture starts in English; the per-language loops switch afterwards.
    Fixture() { l10n.setLang(QStringLiteral("en")); }

    // `database` in place of the fixture's MySQL client (null: the fixture's).
    GuiEnvironment env(PipelineDB *database = nullptr)
    {
        // The getter creates the database at <home>/store.sqlite on its first call and returns the
        // same object after that. A non-null `database` replaces pipelineDB only for this
        // environment.
        return GuiEnvironment{auth,
                              oauth,
                              l10n,
                              [this]() -> ZadodeduvDB & {
                                  if (!db)
                                      db = std::make_unique<ZadodeduvDB>(home.file(QStringLiteral("store.sqlite")));
                                  return *db;
                              },
                              bridge,
                              catalog,
                              mainCategories,
                              thumbnails,
                              updates,
                              models,
                              tasks,
                              taskStore,
                              database ? *database : pipelineDB,
                              selfHostedStores};
    }

    // Static, because it runs in a member initializer before the fixture itself is complete.
    static InChromeClient::Options bridgeOptions(const test::FakeHttpServer &fake)
    {
        InChromeClient::Options options;
        options.port = static_cast<quint16>(fake.port());
        return options;
    }

    static UpdateChecker::Options updateOptions(const test::FakeHttpServer &site, const QString &program)
    {
        UpdateChecker::Options options;
        options.downloadSite = site.url();
        // The checker gets the test certificate as its CA, so it accepts the TLS site above.
        options.caFile = test::TestCertificate::shared().certificateFile();
        options.releaseKey = test::TestReleaseKey::shared().publicKey();
        // 1.2.0 is set as the current version, so the 1.3.0 offered by offerUpdate is newer.
        options.currentVersion = QStringLiteral("1.2.0");
        options.programFile = program;
        options.launchInstaller = [](const QString &) {};
        options.quit = [] {};
        return options;
    }

    // The site offers 1.3.0; its package stalls halfway.
    bool offerUpdate()
    {
        const QJsonObject document{
            {QStringLiteral("version"), QStringLiteral("1.3.0")},
            {QStringLiteral("notes"),
             QStringLiteral("• 商品目录：按主营类目筛选，认领更快\n• Catalog: filter by main category, faster claims\n"
                            "• 修复若干问题 / Bug fixes\n\nFull notes: https://www.zadodeduv.com/releases/1.3.0")},
            {QStringLiteral("download_url"), site.url(QStringLiteral("/downloads/Zadodeduv.zip"))},
            {QStringLiteral("sha256"), QString(64, QLatin1Char('0'))},
            {QStringLiteral("signature"), test::TestReleaseKey::shared().releaseSignatureOf(
                                              QStringLiteral("1.3.0"), QString(64, QLatin1Char('0')))}};
        site.reply("GET", UpdateChecker::kVersionPath, test::FakeResponse::json(QJsonDocument(document).toJson()));
        test::FakeResponse half;
        // 24 << 20 bytes is 24 MiB of the declared 48 MiB. After that single chunk the reply
        // stalls for 60 s, so the download stays at half.
        half.chunks = {QByteArray(24 << 20, 'z')};
        half.contentLength = 48 << 20;
        half.stallAfterChunks = std::chrono::seconds(60);
        site.reply("GET", "/downloads/Zadodeduv.zip", half);
        const QFuture<void> check = updates.checkForUpdates();
        // True only if the check finished in time and the checker then reports an update.
        return waitFor([&] { return check.isFinished(); }, "the update check") && updates.updateAvailable();
    }
};

void catalogScreens(const QString &folder)
{
    Fixture f;
    // 200 products, each with its own image route on the same fake cloud.
    f.catalogCloud.setProducts(sampleProducts(f.cloud, 200));
    {
        BrowseCatalogView view(f.env());
        view.resize(1100, 760);
        view.show();
        waitFor([&] { return !f.catalog.isLoading() && view.content() == BrowseCatalogView::Content::Grid; },
                "the grid");
        waitForPictures(view);
        save(&view, folder, "catalog-grid");
    }

    f.catalogCloud.failLists(
        503, QStringLiteral("The reference catalogue is under maintenance. Try again in a few minutes."));
    BrowseCatalogView failed(f.env());
    failed.resize(1100, 560);
    failed.show();
    waitFor([&] { return failed.content() == BrowseCatalogView::Content::Error; }, "the error view");
    save(&failed, folder, "catalog-error");
}

// The empty catalogue at the default window width, in each language: the filter bar with a main
// category chosen above the empty view's title and note.
void emptyCatalog(const QString &folder)
{
    for (const char *lang : {"en", "zh"}) {
        // A fresh fixture for each language keeps the two runs apart. No products are set, so the
        // list comes back empty.
        Fixture f;
        f.l10n.setLang(QLatin1String(lang));
        f.catalogCloud.setCategories({AEMainCategory{QStringLiteral("200"), QStringLiteral("Apparel & Accessories"),
                                                     QStringLiteral("服装服饰配件")}});
        MainView window(f.env());
        window.resize(1200, 800);
        window.select(SidebarItem::Catalog);
        window.show();
        waitFor([&] { return !f.mainCategories.categories().isEmpty(); }, "the main categories");
        // The selection is made only after the category list has arrived, with the id of the
        // single category set above.
        f.mainCategories.setSelectedId(QStringLiteral("200"));
        auto *screen = qobject_cast<BrowseCatalogView *>(window.currentScreen());
        waitFor([&] { return screen && !f.catalog.isLoading() && screen->content() == BrowseCatalogView::Content::Empty; },
                "the empty view");
        save(&window, folder, lang == QLatin1String("en") ? "catalog-empty-en" : "catalog-empty-zh");
    }
}

// The window at the default size on its Settings screen, shown.
SettingsView *showSettings(MainView &window)
{
    window.resize(1200, 800);
    window.select(SidebarItem::Settings);
    window.show();
    // Null if the current screen is not a SettingsView; every caller returns early in that case.
    return qobject_cast<SettingsView *>(window.currentScreen());
}

// The Settings screen at the default window size just after the pipeline API keys were saved:
// the saved mark beside its button.
void settingsSaved(const QString &folder)
{
    Fixture f;
    MainView window(f.env());
    auto *settings = showSettings(window);
    if (!settings)
        return;
    PipelineApiKeys keys;
    keys.tencentSecretId = QStringLiteral("AKIDEXAMPLE0000000000000000000000000");
    keys.tencentSecretKey = QStringLiteral("example-secret-key-0000000000000");
    keys.baiduAppId = QStringLiteral("20240518001234567");
    settings->model().setApiKeys(keys);
    settings->model().saveApiKeys();
    QCoreApplication::processEvents();
    auto *scroll = settings->findChild<QScrollArea *>();
    // The label is found by matching its text against the model's saved-mark text. Each visible
    // match is scrolled into view with a 200 px margin.
    const std::optional<QString> mark = settings->model().apiKeysSavedText(f.l10n);
    for (QLabel *label : settings->findChildren<QLabel *>()) {
        if (scroll && mark && label->isVisibleTo(settings) && label->text() == *mark)
            scroll->ensureWidgetVisible(label, 0, 200);
    }
    save(&window, folder, "settings-saved");
}

// The Settings screen at the default window size just after the local guest saved a chat
// key with the provider it chose, in each language: the one success line and the key's mark,
// with no cloud asked.
void settingsGuestSave(const QString &folder)
{
    for (const char *lang : {"en", "zh"}) {
        Fixture f;
        f.l10n.setLang(QLatin1String(lang));
        // The guest user is set before the window is built.
        f.auth.setUser(AuthService::guestUser());
        MainView window(f.env());
        auto *settings = showSettings(window);
        if (!settings)
            return;
        // The provider is chosen by item data, not by position.
        settings->providerPicker()->setCurrentIndex(settings->providerPicker()->findData(QStringLiteral("deepseek")));
        // keyClicks types key by key, so the field's edit signals fire as they would for a user.
        QTest::keyClicks(settings->apiKeyField(), QStringLiteral("sk-example-0000000000000000"));
        settings->saveButton()->click();
        if (!waitFor([&] { return settings->model().saved(); }, "the guest's save"))
            return;
        QCoreApplication::processEvents();
        if (auto *scroll = settings->findChild<QScrollArea *>())
            scroll->ensureWidgetVisible(settings->saveButton(), 0, 40);
        save(&window, folder, lang == QLatin1String("en") ? "settings-guest-saved-en" : "settings-guest-saved-zh");
    }
}

// The Settings screen at the default window size just after a successful database test, in
// each language: the green check and the words. The MySQL client is a stand-in that succeeds.
void settingsDatabaseTest(const QString &folder)
{
    for (const char *lang : {"en", "zh"}) {
        Fixture f;
        f.l10n.setLang(QLatin1String(lang));
        // The client is a shell script under the temporary home. `cat >/dev/null` consumes
        // whatever is fed to it and exits 0. Owner read, write and execute permissions make it
        // runnable.
        const QString client = f.home.file(QStringLiteral("bin/mysql"));
        QDir().mkpath(QFileInfo(client).absolutePath());
        QFile script(client);
        if (!script.open(QIODevice::WriteOnly) || script.write("#!/bin/sh\ncat >/dev/null\n") < 0)
            return;
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // This PipelineDB is handed to the environment in place of the fixture's own, so the
        // Settings test runs the script.
        PipelineDB standIn({client});
        MainView window(f.env(&standIn));
        auto *settings = showSettings(window);
        if (!settings)
            return;
        DeveloperSection *developer = settings->developerSection();
        // The developer group is opened first, so the test result is on screen.
        developer->group()->setOpen(true);
        settings->model().setDatabase({QStringLiteral("127.0.0.1"), QStringLiteral("3306"), QStringLiteral("zadodeduv"),
                                       QStringLiteral("example-password")});
        developer->testButton()->click();
        if (!waitFor([&] { return !settings->model().dbTesting(); }, "the database test"))
            return;
        QCoreApplication::processEvents();
        if (auto *scroll = settings->findChild<QScrollArea *>())
            scroll->ensureWidgetVisible(developer->testResult(), 0, 200);
        save(&window, folder, lang == QLatin1String("en") ? "settings-db-test-en" : "settings-db-test-zh");
    }
}

void cardGallery(const QString &folder)
{
    Fixture f;
    QList<RefProduct> products = sampleProducts(f.cloud, 5);
    // Five cards, each in one state. Product 0 is cleared explicitly, though the i % 7 rule marks
    // none of these five.
    products[0].claimedByOther = false; // free
    products[1].claimedByCaller = true; // mine, pending import
    products[1].takenPlatforms = QStringList{QStringLiteral("aliexpress")};
    products[2].claimedByCaller = true; // mine, imported
    products[2].importedAt = QStringLiteral("2024-05-02T08:00:00Z");
    products[2].takenPlatforms = QStringList{QStringLiteral("aliexpress"), QStringLiteral("ebay")};
    products[3].claimedByOther = true; // taken
    products[3].takenPlatforms =
        QStringList{QStringLiteral("aliexpress"), QStringLiteral("ebay"),    QStringLiteral("etsy"),
                    QStringLiteral("amazon"),     QStringLiteral("shopify"), QStringLiteral("self_hosted")};
    // Product 4 has no thumbnail URL, which is why the wait below checks only the first four
    // cards.
    products[4].aeThumbnailUrl.reset(); // no picture
    products[4].ordersCount = 999;
    products[4].aeTitle.reset();

    QWidget gallery;
    gallery.setAutoFillBackground(true);
    auto *row = new QHBoxLayout(&gallery);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    QList<CatalogProductCard *> cards;
    for (const RefProduct &product : products) {
        // Both callbacks return futures that are already finished with true.
        auto *card = new CatalogProductCard(
            product, f.thumbnails, [] { return QtFuture::makeReadyFuture(true); },
            [] { return QtFuture::makeReadyFuture(true); });
        card->setFixedWidth(300);
        // Marking each card in view lets its thumbnail load without any scrolling.
        card->setInView(true);
        cards << card;
        row->addWidget(card, 0, Qt::AlignTop);
    }
    gallery.show();
    waitFor(
        [&] {
            for (int i = 0; i < 4; ++i) {
                if (cards[i]->thumbnail()->phase() != ThumbnailView::Phase::Loaded)
                    return false;
            }
            return true;
        },
        "the card pictures");
    save(&gallery, folder, "catalog-cards");
}

void updateViews(const QString &folder)
{
    Fixture f;
    // The whole update series is taken in Chinese.
    f.l10n.setLang(QStringLiteral("zh"));
    f.catalogCloud.setProducts(sampleProducts(f.cloud, 24));
    // Without a confirmed update offer, none of the three update screenshots are taken.
    if (!f.offerUpdate())
        return;
    {
        MainView window(f.env());
        window.resize(1200, 720);
        window.select(SidebarItem::Catalog);
        window.show();
        waitFor([&] { return !f.catalog.isLoading(); }, "the catalogue");
        auto *banner = window.findChild<UpdateBanner *>();
        waitFor([&] { return banner && banner->isVisible(); }, "the banner");
        if (auto *screen = qobject_cast<BrowseCatalogView *>(window.currentScreen()))
            waitForPictures(*screen);
        save(&window, folder, "update-banner");

        banner->updateNowButton()->click();
        UpdateSheet *sheet = banner->sheet();
        waitFor([&] { return sheet && sheet->isVisible(); }, "the sheet");
        save(sheet, folder, "update-sheet");

        sheet->installButton()->click();
        // 500 is the value the bar reaches when half of the 48 MiB package has arrived.
        waitFor([&] { return sheet->progressBar()->value() == 500; }, "half of the package");
        save(sheet, folder, "update-sheet-progress");
        // Cancels the stalled download before the window and fixture are torn down.
        f.updates.cancelDownload();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The application name is set before any fixture or window is built.
    QApplication::setApplicationName(QStringLiteral("Zadodeduv"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: zd_widget_screenshots <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Each function builds its own Fixture, so no state carries from one series to the next.
    catalogScreens(folder);
    emptyCatalog(folder);
    cardGallery(folder);
    settingsSaved(folder);
    settingsGuestSave(folder);
    settingsDatabaseTest(folder);
    updateViews(folder);
    return 0;
}
