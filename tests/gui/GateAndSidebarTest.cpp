/*
 * Tests the shell around the signed-in user, using the GuiTest fixture's fakes (auth, client,
 * server, l10n and the environment from env()). ContentView swaps its page between LoginView and
 * MainView as the AuthService user appears, changes or goes away. A sign-out that cannot write the
 * secrets store leaves the user in place. The start task signs a guest in from a marker file, and
 * the cloud task lists are requested once per run, for the first real account. The sidebar tests
 * check entry order, keys, the version footer, screens rebuilt on selection, language relabelling,
 * key fallback and bundled icons.
 */
#include "GuiTestSupport.h"

#include "gui/shell/ContentView.h"
#include "gui/pipeline/PipelineSettingsView.h"
#include "gui/widgets/Icons.h"
#include "gui/signin/LoginView.h"
#include "gui/setup/SetupWizardView.h"
#include "gui/shell/MainView.h"
#include "gui/shell/PlaceholderScreen.h"
#include "gui/shell/SidebarItem.h"
#include "gui/status/StatusView.h"

#include "core/secrets/KeychainHelper.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>

using zd::ContentView;
using zd::LoginView;
using zd::MainView;
using zd::SidebarItem;

namespace {

// The id, email and role are fixed and only the display name varies, so a second call reads as the
// same account with changed details.
zd::User someUser(const QString &name)
{
    return zd::User{7, QStringLiteral("ann@shop.example"), name, QStringLiteral("admin")};
}

// Labels are read row by row from the top, so a comparison checks order as well as content.
QStringList sidebarTexts(const MainView &view)
{
    QStringList texts;
    for (int row = 0; row < view.sidebar()->count(); ++row)
        texts << view.sidebar()->item(row)->text();
    return texts;
}

class GateTest : public zd::test::GuiTest {};

TEST_F(GateTest, GateFollowsTheSignedInUser)
{
    ContentView view(env());
    // With no user set yet, the gate shows the sign-in page.
    ASSERT_TRUE(qobject_cast<LoginView *>(view.page()));

    auth.setUser(someUser(QStringLiteral("Ann")));
    auto *main = qobject_cast<MainView *>(view.page());
    ASSERT_TRUE(main);
    EXPECT_EQ(main->selectedItem(), SidebarItem::Chat);

    // A change of the user's details keeps the page (and its selection).
    main->select(SidebarItem::Status);
    auth.setUser(someUser(QStringLiteral("Ann B.")));
    EXPECT_EQ(view.page(), main);
    EXPECT_EQ(main->selectedItem(), SidebarItem::Status);

    // Log-out shows the sign-in screen at once; the next sign-in starts on Chat again.
    QPointer<MainView> old(main);
    // Keep a guarded pointer to the old page so its destruction can be checked after it is
    // replaced.
    main->logoutButton()->click();
    EXPECT_EQ(auth.user(), std::nullopt);
    ASSERT_TRUE(qobject_cast<LoginView *>(view.page()));
    // Delivering deferred deletions here means a page scheduled with deleteLater is gone before
    // the QPointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    auth.setUser(someUser(QStringLiteral("Ann")));
    ASSERT_TRUE(qobject_cast<MainView *>(view.page()));
    EXPECT_EQ(qobject_cast<MainView *>(view.page())->selectedItem(), SidebarItem::Chat);
}

TEST_F(GateTest, ASignOutThatCannotDeleteTheTokenSaysSoAndKeepsTheUser)
{
    // The test later reads "tok" back from the keychain store, so the failed sign-out must leave
    // this stored token where it is.
    client.setToken(QStringLiteral("tok"));
    ContentView view(env());
    auth.setUser(someUser(QStringLiteral("Ann")));
    auto *main = qobject_cast<MainView *>(view.page());
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->logoutError()->isHidden());

    // The secret file cannot be changed: its lock is a folder.
    QFile::remove(zd::KeychainHelper::storePath() + QStringLiteral(".lock"));
    // Any stale lock file is removed first so that mkpath can put a directory at the lock path,
    // where the store cannot take its lock.
    ASSERT_TRUE(QDir().mkpath(zd::KeychainHelper::storePath() + QStringLiteral(".lock")));
    main->logoutButton()->click();
    EXPECT_EQ(view.page(), main);
    EXPECT_TRUE(auth.user().has_value());
    EXPECT_EQ(zd::KeychainHelper::load(QStringLiteral("auth_token")), QStringLiteral("tok"));
    EXPECT_FALSE(main->logoutError()->isHidden());
    EXPECT_TRUE(main->logoutError()->text().startsWith(QStringLiteral("Sign-out failed")))
        << main->logoutError()->text().toStdString();
    // The error names the lock file, so it is clear which file blocked the sign-out.
    EXPECT_TRUE(main->logoutError()->text().contains(QStringLiteral("secrets.json.lock")));

    // Once the file can be written, signing out works.
    ASSERT_TRUE(QDir(zd::KeychainHelper::storePath() + QStringLiteral(".lock")).removeRecursively());
    // A second click after the folder is removed must now succeed and delete the token.
    main->logoutButton()->click();
    EXPECT_EQ(auth.user(), std::nullopt);
    EXPECT_EQ(zd::KeychainHelper::load(QStringLiteral("auth_token")), std::nullopt);
}

TEST_F(GateTest, StartTaskSignsTheGuestInWhenTheMarkerExists)
{
    // The marker is written empty; only its existence is relied on.
    zd::test::writeFile(zd::AuthService::guestMarkerPath(), "");
    ContentView view(env());
    QSignalSpy started(&view, &ContentView::startTaskFinished);
    view.show();
    EXPECT_TRUE(qobject_cast<LoginView *>(view.page())); // no loading view while the user loads
    // The result of waitUntil is not asserted here, but the page check that follows fails if the
    // start task never finished.
    zd::test::waitUntil([&] { return started.count() == 1; });
    EXPECT_TRUE(qobject_cast<MainView *>(view.page()));
    EXPECT_EQ(auth.user()->role, QStringLiteral("guest"));
}

TEST_F(GateTest, WithoutTokenOrMarkerTheSignInScreenStays)
{
    ContentView view(env());
    QSignalSpy started(&view, &ContentView::startTaskFinished);
    view.show();
    zd::test::waitUntil([&] { return started.count() == 1; });
    EXPECT_TRUE(qobject_cast<LoginView *>(view.page()));
    EXPECT_FALSE(auth.isLoading());
    // No account to ask for; the tool list was still asked for once the loading had ended.
    ASSERT_GE(server.requestCount(), 1);
    // Every request must fall under /api/skills, which shows that no account endpoint was
    // contacted.
    for (const zd::test::FakeRequest &request : server.requests())
        EXPECT_TRUE(request.path.startsWith("/api/skills")) << request.path.constData();
}

TEST_F(GateTest, TheCloudTaskListsAreAskedForOnceTheFirstAccountSignsIn)
{
    server.reply("GET", "/api/skills/tasks", zd::test::FakeResponse::json(R"({"tasks": []})"));
    server.reply("GET", "/api/skills/pipelines", zd::test::FakeResponse::json(R"({"pipelines": []})"));
    // Waits for the global pool so that every request started there has reached the fake, then
    // counts only task-list requests and ignores pipelines.
    const auto asked = [&] {
        QThreadPool::globalInstance()->waitForDone();
        int count = 0;
        for (const zd::test::FakeRequest &request : server.requests())
            count += request.path == "/api/skills/tasks" ? 1 : 0;
        return count;
    };
    ContentView view(env());
    auth.setUser(zd::AuthService::guestUser());
    EXPECT_EQ(asked(), 0) << "the local guest has no cloud account";
    // The guest signs out through the logout button, and that too must not trigger a request.
    qobject_cast<MainView *>(view.page())->logoutButton()->click();
    EXPECT_EQ(asked(), 0);
    auth.setUser(someUser(QStringLiteral("Ann")));
    EXPECT_TRUE(zd::test::waitUntil([&] { return asked() == 1; }));
    // Clearing the user directly and then signing the same account in again must not ask a second
    // time.
    auth.setUser(std::nullopt);
    auth.setUser(someUser(QStringLiteral("Ann")));
    EXPECT_EQ(asked(), 1) << "once for the program's run, as the lists are the same for every account";
}

class SidebarTest : public zd::test::GuiTest {};

TEST_F(SidebarTest, SevenEntriesInOrderThenLogoutAndVersion)
{
    MainView view(env());
    EXPECT_EQ(sidebarTexts(view),
              (QStringList{QStringLiteral("Chat"), QStringLiteral("Catalog"), QStringLiteral("Tasks"),
                           QStringLiteral("Status"), QStringLiteral("Pipeline Settings"), QStringLiteral("Setup"),
                           QStringLiteral("Settings")}));
    // The UserRole data holds language-independent keys, which stay fixed while the labels are
    // translated.
    QStringList rawValues;
    for (int row = 0; row < view.sidebar()->count(); ++row)
        rawValues << view.sidebar()->item(row)->data(Qt::UserRole).toString();
    EXPECT_EQ(rawValues, (QStringList{QStringLiteral("chat"), QStringLiteral("catalog"), QStringLiteral("tasks"),
                                      QStringLiteral("status"), QStringLiteral("pipeline"), QStringLiteral("setup"),
                                      QStringLiteral("settings")}));
    // The first row, Chat, is current by default.
    EXPECT_EQ(view.sidebar()->currentRow(), 0);
    EXPECT_EQ(view.logoutButton()->text(), QStringLiteral("Logout"));

    const auto *version = view.findChild<QLabel *>(QStringLiteral("version"));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->text(), MainView::versionFooter());
    // ZD_VERSION is pasted into the literal, so the footer begins with "v", the version, a space
    // and the opening bracket of the build number.
    EXPECT_TRUE(version->text().startsWith(QStringLiteral("v" ZD_VERSION " (")));
    EXPECT_EQ(version->toolTip(), QStringLiteral("Zadodeduv version (build number)"));
}

TEST(VersionFooterTest, MissingPartsShowAQuestionMark)
{
    // The format is "v<version> (<build>)", and each missing part becomes "?" on its own.
    EXPECT_EQ(MainView::versionFooter(QStringLiteral("1.4.2"), QStringLiteral("312")), QStringLiteral("v1.4.2 (312)"));
    EXPECT_EQ(MainView::versionFooter(QStringLiteral("1.4.2"), std::nullopt), QStringLiteral("v1.4.2 (?)"));
    EXPECT_EQ(MainView::versionFooter(std::nullopt, std::nullopt), QStringLiteral("v? (?)"));
}

TEST_F(SidebarTest, EachSelectionBuildsItsScreenAnew)
{
    MainView view(env());
    // The screen is shown first, because screens start loading only once they are visible.
    view.show(); // a screen loads when it comes into view
    auto *chat = qobject_cast<zd::PlaceholderScreen *>(view.currentScreen());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->title(), QStringLiteral("Chat"));

    // Row 3 is Status in the order checked above.
    view.sidebar()->setCurrentRow(3);
    QPointer<zd::StatusView> first(qobject_cast<zd::StatusView *>(view.currentScreen()));
    ASSERT_TRUE(first);
    EXPECT_EQ(view.selectedItem(), SidebarItem::Status);

    view.select(SidebarItem::Setup);
    EXPECT_TRUE(qobject_cast<zd::SetupWizardView *>(view.currentScreen()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A null pointer after the deferred deletions proves that leaving a screen destroys it rather
    // than caching it.
    EXPECT_TRUE(first.isNull());

    view.select(SidebarItem::Status);
    auto *second = qobject_cast<zd::StatusView *>(view.currentScreen());
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isLoading()); // a fresh screen, loading again
    // Waiting for the load to finish keeps the test from ending while the fresh screen's request
    // is still running.
    zd::test::waitUntil([&] { return !second->isLoading(); });
}

TEST_F(SidebarTest, ClearingTheSelectionPutsItBack)
{
    MainView view(env());
    view.select(SidebarItem::Tasks);
    // Clearing is undone: the view restores its current entry as the single selected item.
    view.sidebar()->clearSelection();
    EXPECT_EQ(view.sidebar()->selectedItems().size(), 1);
    // Row 2 is Tasks in the sidebar's order.
    EXPECT_EQ(view.sidebar()->row(view.sidebar()->selectedItems().first()), 2);
    EXPECT_EQ(view.selectedItem(), SidebarItem::Tasks);
}

TEST_F(SidebarTest, ChangingTheLanguageRelabelsAndKeepsTheScreen)
{
    MainView view(env());
    view.select(SidebarItem::Pipeline);
    QWidget *screen = view.currentScreen();
    // Switching to "zh" must relabel the items in place without rebuilding the current screen.
    l10n.setLang(QStringLiteral("zh"));
    EXPECT_EQ(
        sidebarTexts(view),
        (QStringList{QStringLiteral("对话"), QStringLiteral("商品目录"), QStringLiteral("任务"), QStringLiteral("状态"),
                     QStringLiteral("流水线设置"), QStringLiteral("环境设置"), QStringLiteral("设置")}));
    EXPECT_EQ(view.logoutButton()->text(), QStringLiteral("退出登录"));
    // The same widget pointer shows that the screen survived the language change.
    EXPECT_EQ(view.currentScreen(), screen);
    EXPECT_TRUE(qobject_cast<zd::PipelineSettingsView *>(screen));
    // Row 4 is Pipeline Settings, which stays current after the relabel.
    EXPECT_EQ(view.sidebar()->currentRow(), 4);
}

TEST_F(SidebarTest, AMissingTextShowsItsKey)
{
    // This translation file holds only nav.chat, so every other key is missing.
    zd::test::writeFile(homeFile(QStringLiteral("i18n/en.json")), R"({"nav.chat": "Chat"})");
    zd::L10n sparse(homeFile(QStringLiteral("i18n")));
    // This is the fixture's environment with its L10n swapped for the sparse one.
    MainView view(zd::GuiEnvironment{auth, oauth, sparse, env().store, bridge, catalog, mainCategories, thumbnails,
                                     updates, models, tasks, taskStore, pipelineDB, selfHostedStores});
    EXPECT_EQ(sidebarTexts(view)[0], QStringLiteral("Chat"));
    // An untranslated entry shows its raw key instead of an empty label.
    EXPECT_EQ(sidebarTexts(view)[4], QStringLiteral("nav.pipeline_settings"));
}

TEST(IconsTest, EverySymbolTheScreensNameIsBundledAndDraws)
{
    // Symbols used outside the sidebar are listed by hand; the sidebar's own symbols are added
    // from sidebarItems, so a new entry is covered automatically.
    QStringList symbols{QStringLiteral("rectangle.portrait.and.arrow.right"), QStringLiteral("arrow.clockwise"),
                        QStringLiteral("link.circle.fill"), QStringLiteral("doc.on.doc"), QStringLiteral("checkmark")};
    for (const zd::SidebarItemInfo &info : zd::sidebarItems())
        symbols << QString::fromLatin1(info.symbol);
    for (const QString &name : symbols) {
        ASSERT_TRUE(zd::Icons::exists(name)) << name.toStdString();
        // Each symbol is drawn in red at 24 by 24 pixels and then read back as an image.
        const QImage image = zd::Icons::symbol(name, Qt::red).pixmap(QSize(24, 24)).toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += qAlpha(image.pixel(x, y)) > 0;
        // More than 20 pixels with any alpha means the icon really drew something rather than
        // rendering blank.
        EXPECT_GT(inked, 20) << name.toStdString();
    }
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/icons/LICENSE")));
    // An unknown symbol gives a null icon, not a fallback image.
    EXPECT_TRUE(zd::Icons::symbol(QStringLiteral("no.such.symbol"), Qt::red).isNull());
}

} // namespace
