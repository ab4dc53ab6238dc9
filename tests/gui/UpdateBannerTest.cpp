/*
 * Tests the update banner and the sheet it opens against a fake update site served over TLS. The
 * banner appears only while the checker offers a release, takes layout space only then, and
 * retranslates its texts when the language changes. The sheet shows the release notes as text,
 * refuses a package address off the update site or a badly signed package with a message in the
 * user's language, shows and cancels a download, and offers no install in a build without a
 * release key. Two further tests cover how notes become links and which clicked addresses reach
 * the opener.
 */
#include "GuiTestSupport.h"

#include "gui/shell/MainView.h"
#include "gui/updates/UpdateBanner.h"
#include "gui/updates/UpdateSheet.h"
#include "support/TestCertificate.h"
#include "support/TestPrinters.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

using zd::UpdateBanner;
using zd::UpdateChecker;
using zd::UpdateSheet;
using zd::test::FakeResponse;

namespace {

// The banner (above a screen) and its sheet over an update site of their own, over TLS with a
// certificate the test makes.
class UpdateBannerTest : public zd::test::GuiTest {
protected:
    UpdateBannerTest()
    {
        // Zero margins and spacing make the screen's y equal the banner's height, and 0 while the
        // banner is hidden, which the tests use to see whether the banner takes space.
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        banner = new UpdateBanner(*checker, l10n, &window);
        column->addWidget(banner);
        screen = new QWidget;
        column->addWidget(screen, 1);
        window.resize(900, 600);
        window.show();
        // Lets the layout run so widget positions are final before a test reads them.
        QCoreApplication::processEvents();
    }

    void offer(const QString &notes, const QString &packageUrl = QString()) { updateSite.offer(notes, packageUrl); }

    // The sheet is created by clicking "update now"; the events are processed so it is shown, and
    // the result is null if no sheet was made.
    UpdateSheet *openSheet()
    {
        banner->updateNowButton()->click();
        QCoreApplication::processEvents();
        return banner->sheet();
    }

    // Declared before the window, so the checker outlives the window and the banner, which is a
    // child of the window that refers to it; site and checker are references into this object.
    zd::test::UpdateSite updateSite{homeFile(QStringLiteral("bin/zadodeduv")), homeFile(QStringLiteral("update"))};
    zd::test::FakeHttpServer &site = updateSite.site;
    UpdateChecker *checker = &updateSite.checker;
    QWidget window;
    UpdateBanner *banner = nullptr;
    QWidget *screen = nullptr;
};

TEST_F(UpdateBannerTest, TheBannerShowsOnlyWhileAnUpdateIsOffered)
{
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(screen->y(), 0); // no space taken above the screen

    offer(QStringLiteral("Faster listings"));
    ASSERT_TRUE(banner->isVisible());
    EXPECT_GT(screen->y(), 0);
    EXPECT_TRUE(zd::test::visibleTexts(banner).contains(QStringLiteral("Version 1.3.0 is available")));
    EXPECT_TRUE(zd::test::visibleTexts(banner).contains(QStringLiteral("Current version: 1.2.0")));
    // Switching the language rewrites the banner's shown texts and button labels in place, with no
    // new offer needed.
    l10n.setLang(QStringLiteral("zh"));
    EXPECT_TRUE(zd::test::visibleTexts(banner).contains(QStringLiteral("新版本 1.3.0 可用")));
    EXPECT_TRUE(zd::test::visibleTexts(banner).contains(QStringLiteral("当前版本：1.2.0")));
    EXPECT_EQ(banner->laterButton()->text(), QStringLiteral("稍后"));
    EXPECT_EQ(banner->updateNowButton()->text(), QStringLiteral("立即更新"));

    // "Later" hides it until a later check offers the release again.
    banner->laterButton()->click();
    // After "Later" the banner is hidden and frees its space; the next offer of the same release
    // shows it again.
    QCoreApplication::processEvents();
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(screen->y(), 0);
    offer(QStringLiteral("Faster listings"));
    EXPECT_TRUE(banner->isVisible());
}

TEST_F(UpdateBannerTest, AMainViewBuiltWhileAnUpdateIsOfferedShowsItAboveEveryScreen)
{
    offer(QStringLiteral("Faster listings"));
    // The offer is made before the view exists, so the view must pick up an offer that is already
    // standing.
    zd::MainView view(zd::GuiEnvironment{auth, oauth, l10n, env().store, bridge, catalog, mainCategories, thumbnails,
                                         *checker, models, tasks, taskStore, pipelineDB, selfHostedStores});
    view.resize(900, 600);
    view.show();
    QCoreApplication::processEvents();
    auto *shown = view.findChild<UpdateBanner *>();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_FALSE(shown->isWindow());
    // The banner sits inside the view, not as its own window, and its top is the current screen's
    // top less its own height, so it lies directly above the screen.
    EXPECT_EQ(shown->mapTo(&view, QPoint(0, 0)).y(),
              view.currentScreen()->mapTo(&view, QPoint(0, 0)).y() - shown->height());
}

TEST_F(UpdateBannerTest, TheIdleSheetWithdrawsTheOfferOrSaysWhyAnInstallWasRefused)
{
    offer(QStringLiteral("Fixes <b>bold</b> claims. See https://zadodeduv.com/notes."),
          QStringLiteral("https://mirror.example/Zadodeduv.zip"));
    QPointer<UpdateSheet> sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->width(), 400);
    EXPECT_TRUE(zd::test::visibleTexts(sheet).contains(QStringLiteral("Update to 1.3.0")));
    EXPECT_TRUE(sheet->notesView()->isVisible());
    // The notes come back word for word, tags included, so markup in them is shown as text, not
    // rendered.
    EXPECT_EQ(sheet->notesView()->toPlainText(),
              QStringLiteral("Fixes <b>bold</b> claims. See https://zadodeduv.com/notes."));
    EXPECT_FALSE(sheet->refusalLabel()->isVisible());

    // A package address off the update site is refused, and the sheet says so in red.
    sheet->installButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(checker->isDownloading());
    EXPECT_TRUE(sheet->installButton()->isVisible());
    ASSERT_TRUE(sheet->refusalLabel()->isVisible());
    EXPECT_EQ(sheet->refusalLabel()->text(), QStringLiteral("更新地址无效"));

    // "Cancel" withdraws the offer: the banner's row goes and the sheet with it.
    sheet->cancelButton()->click();
    // Runs the pending deferred deletions so the sheet removed by "Cancel" is really destroyed and
    // the QPointer turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(checker->updateAvailable());
    EXPECT_FALSE(banner->isVisible());
    EXPECT_TRUE(sheet.isNull());
}

TEST_F(UpdateBannerTest, TheSheetShowsTheDownloadAndCancelsIt)
{
    offer(QString());
    // A 1 MiB package is served only half, then the reply stalls for 30 seconds, so the download
    // stays in progress while the test looks at it.
    QByteArray package(1 << 20, 'z');
    FakeResponse half;
    half.chunks = {package.left(package.size() / 2)};
    half.contentLength = package.size();
    half.stallAfterChunks = std::chrono::seconds(30);
    site.reply("GET", "/p.zip", half);

    UpdateSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->notesView()->isVisible()); // no notes, no notes area
    sheet->installButton()->click();
    EXPECT_TRUE(sheet->stopButton()->isVisible());
    EXPECT_FALSE(sheet->installButton()->isVisible());
    // Half of 1 048 576 bytes puts the progress bar at 500, and the status reads 0.5 of 1.0 MB.
    zd::test::waitUntil([&] { return sheet->progressBar()->value() == 500; });
    EXPECT_EQ(sheet->statusLabel()->text(), QStringLiteral("下载中 0.5 / 1.0 MB"));

    // Stopping brings back the install button; the checker's status records the cancel, but the
    // refusal label stays hidden and the offer stands.
    sheet->stopButton()->click();
    EXPECT_TRUE(sheet->installButton()->isVisible());
    EXPECT_FALSE(sheet->refusalLabel()->isVisible()); // "已取消" is not said
    EXPECT_EQ(checker->statusMessage(), QStringLiteral("已取消"));
    EXPECT_TRUE(banner->isVisible());
}

TEST_F(UpdateBannerTest, ASignatureRefusalIsSaidInTheUsersLanguage)
{
    const QByteArray package = "a package nobody signed";
    // The hash matches the served bytes, so in every case only the signature and version decide
    // the refusal.
    const QString sha256 = QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
    FakeResponse reply;
    reply.body = package;
    site.reply("GET", "/p.zip", reply);
    struct Case {
        const char *name;
        QString version;
        std::optional<QString> signature;
        QString english;
        QString chinese;
    };
    const Case cases[] = {
        {"none", QStringLiteral("1.3.0"), std::nullopt,
         QStringLiteral("Update refused: the version information carries no signature, so nothing can vouch for "
                        "the package."),
         QStringLiteral("已拒绝更新：更新信息没有签名，无法确认更新包的来源。")},
        {"another key's", QStringLiteral("1.3.0"),
         zd::test::TestReleaseKey().releaseSignatureOf(QStringLiteral("1.3.0"), sha256),
         QStringLiteral("Update refused: this version and its package are not signed with the release key. Nothing "
                        "was installed."),
         QStringLiteral("已拒绝更新：此版本及其更新包没有用发布密钥签名，未安装任何内容。")},
        {"an older release's", QStringLiteral("1.1.0"),
         zd::test::TestReleaseKey::shared().releaseSignatureOf(QStringLiteral("1.1.0"), sha256),
         QStringLiteral("Update refused: the package is signed as version 1.1.0, which is not newer than this "
                        "version (1.2.0). Nothing was installed."),
         QStringLiteral("已拒绝更新：更新包签名的版本 1.1.0 不比当前版本 1.2.0 新，未安装任何内容。")},
        {"a pre-release's", QStringLiteral("1.3.0-beta.1"),
         zd::test::TestReleaseKey::shared().releaseSignatureOf(QStringLiteral("1.3.0-beta.1"), sha256),
         QStringLiteral("Update refused: the package is signed as version 1.3.0-beta.1, which is not a plain dotted "
                        "version such as 1.4.2. Nothing was installed."),
         QStringLiteral("已拒绝更新：更新包签名的版本 1.3.0-beta.1 不是 1.4.2 这样的点分数字版本号，未安装任何内容。")},
    };
    // The four cases run on one checker and banner; each serves a new version document and checks
    // again before installing.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject document{{QStringLiteral("version"), c.version},
                             {QStringLiteral("download_url"), site.url(QStringLiteral("/p.zip"))},
                             {QStringLiteral("sha256"), sha256}};
        if (c.signature)
            document[QStringLiteral("signature")] = *c.signature;
        site.reply("GET", UpdateChecker::kVersionPath, FakeResponse::json(QJsonDocument(document).toJson()));
        zd::test::await(checker->checkForUpdates());
        l10n.setLang(QStringLiteral("en"));
        // A refused install leaves the sheet open, so it is reused from the previous case and
        // opened only the first time.
        UpdateSheet *sheet = banner->sheet() ? banner->sheet() : openSheet();
        ASSERT_TRUE(sheet);
        sheet->installButton()->click();
        // ASSERT stops the case if the download never ends, since the refusal is read only after
        // it has finished.
        ASSERT_TRUE(zd::test::waitUntil([&] { return !checker->isDownloading(); }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(sheet->installButton()->isVisible()); // the user may try again later
        ASSERT_TRUE(sheet->refusalLabel()->isVisible());
        EXPECT_EQ(sheet->refusalLabel()->text(), c.english);
        // The label text follows a later language switch, not only the language at the time of the
        // refusal.
        l10n.setLang(QStringLiteral("zh"));
        EXPECT_EQ(sheet->refusalLabel()->text(), c.chinese);
    }
}

TEST_F(UpdateBannerTest, ABuildWithoutAReleaseKeyOffersNoInstallAndSaysSo)
{
    UpdateChecker::Options options = zd::test::updateSiteOptions(site, homeFile(QStringLiteral("bin/zadodeduv")),
                                                                 homeFile(QStringLiteral("update")));
    // Clearing the release key on otherwise identical site options gives a checker that can still
    // find a release but cannot verify one.
    options.releaseKey.clear();
    UpdateChecker keyless(options);
    offer(QStringLiteral("Faster listings"));
    zd::test::await(keyless.checkForUpdates());
    QWidget other;
    auto *column = new QVBoxLayout(&other);
    // A second banner on the keyless checker, in a window of its own, keeps it apart from the
    // fixture's banner.
    auto *shown = new UpdateBanner(keyless, l10n, &other);
    column->addWidget(shown);
    other.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(shown->isVisible()); // the new version is still announced

    shown->updateNowButton()->click();
    QCoreApplication::processEvents();
    UpdateSheet *sheet = shown->sheet();
    ASSERT_TRUE(sheet);
    // With no key there is no install button at all; only cancel and the reason are offered.
    EXPECT_FALSE(sheet->installButton()->isVisible());
    EXPECT_TRUE(sheet->cancelButton()->isVisible());
    ASSERT_TRUE(sheet->refusalLabel()->isVisible());
    EXPECT_EQ(sheet->refusalLabel()->text(),
              QStringLiteral("This build takes no updates: it was made without the release key that checks them."));
    l10n.setLang(QStringLiteral("zh"));
    EXPECT_EQ(sheet->refusalLabel()->text(),
              QStringLiteral("此版本不接收更新：构建时没有带入用于校验更新的发布密钥。"));
}

TEST(UpdateSheetLinksTest, NotesAreEscapedAndOnlyWebAddressesBecomeLinks)
{
    struct Case {
        const char *notes;
        QStringList links; // hrefs, in order
        const char *mustStayText;
    };
    // Across these cases: ampersands are escaped inside hrefs, a www address gets an http scheme,
    // trailing punctuation stays out of a link while balanced parentheses stay in it, tags are
    // escaped rather than kept, script and ftp addresses stay text, and non-ASCII path characters
    // are percent-encoded.
    const Case cases[] = {
        {"See https://zadodeduv.com/notes?a=1&b=2. Thanks", {"https://zadodeduv.com/notes?a=1&amp;b=2"}, "See "},
        {"Mirror: www.zadodeduv.com/dl, or (http://a.example/x_(y))!",
         {"http://www.zadodeduv.com/dl", "http://a.example/x_(y)"},
         "Mirror: "},
        {"<script>alert(1)</script> javascript:alert(2) ftp://files.example/x",
         {},
         "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"<a href=\"javascript:alert(1)\">click</a>",
         {},
         "&lt;a href=&quot;javascript:alert(1)&quot;&gt;click&lt;/a&gt;"},
        {"中文说明：https://zadodeduv.com/中文。结束", {"https://zadodeduv.com/%E4%B8%AD%E6%96%87"}, "中文说明："},
    };
    // Captures each href value in document order, so the found list can be compared with the
    // expected one exactly.
    static const QRegularExpression href(QStringLiteral("<a href=\"([^\"]*)\""));
    for (const Case &c : cases) {
        const QString html = UpdateSheet::linkified(QString::fromUtf8(c.notes));
        QStringList found;
        for (auto it = href.globalMatch(html); it.hasNext();)
            found << it.next().captured(1);
        EXPECT_EQ(found, c.links) << c.notes << "\n" << html.toStdString();
        EXPECT_TRUE(html.contains(QString::fromUtf8(c.mustStayText))) << html.toStdString();
        EXPECT_FALSE(html.contains(QStringLiteral("<script"))) << html.toStdString();
    }
}

TEST_F(UpdateBannerTest, ClickingALinkOpensOnlyWebAddresses)
{
    QList<QUrl> opened;
    // The opener is replaced by one that records each address, so the test sees which addresses
    // would be opened without opening any.
    UpdateSheet sheet(*checker, l10n, nullptr, zd::UrlOpener([&](const QUrl &url) { opened << url; }));
    for (const char *url : {"https://zadodeduv.com/notes", "http://a.example/", "javascript:alert(1)",
                            "file:///etc/passwd", "zadodeduv://callback"})
        sheet.followLink(QUrl(QString::fromLatin1(url)));
    QCoreApplication::processEvents(); // the opener runs its handler from the event loop
    // Of the five addresses followed, only the https and http ones reach the opener, in the order
    // they were followed.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://zadodeduv.com/notes")),
                                   QUrl(QStringLiteral("http://a.example/"))}));
}

} // namespace
