/*
 * Checks the texts the program puts on screen. Each test builds one screen of the program
 * (sign-in, main view with its Status, Tasks, pipeline-settings and chat screens, Settings, setup,
 * self-hosted stores, model bar, catalog, updates), drives it through its states, and at each
 * state walks the widgets in each interface language. Every text shown must be in that language's
 * table or the fixed-text table, be a plain number, or be listed by the test as data from the
 * store, the services or the user. It must also not name the other platform. In English, the chat
 * tests also check that no Chinese-only text is left. Two small tests without the fixture check
 * the router's fixed answers and how FixedTexts::fill places values.
 */
#include "ChatScreenSupport.h"
#include "GuiTestSupport.h"
#include "tasks/TaskScriptFixture.h"

#include "bridge/BridgeFiles.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "core/env/ProjectEnvFiles.h"
#include "core/secrets/KeychainHelper.h"
#include "agent/IntentRouter.h"
#include "gui/FixedTexts.h"
#include "gui/catalog/BrowseCatalogView.h"
#include "gui/catalog/CatalogProductCard.h"
#include "gui/chat/BenchView.h"
#include "gui/chat/ChatView.h"
#include "gui/chat/MessageBubble.h"
#include "gui/chat/MessageList.h"
#include "gui/settings/AddSelfHostedStoreSheet.h"
#include "gui/settings/DeveloperSection.h"
#include "gui/settings/SelfHostedRunSheet.h"
#include "gui/settings/SelfHostedStoresSection.h"
#include "gui/settings/SelfHostedTargetRow.h"
#include "gui/settings/SettingsModel.h"
#include "gui/settings/SettingsView.h"
#include "gui/setup/SetupWizardView.h"
#include "gui/chat/CustomLLMPickerSheet.h"
#include "gui/chat/LocalModelStatusRow.h"
#include "gui/chat/ModelBar.h"
#include "gui/shell/ContentView.h"
#include "gui/pipeline/PipelineSettingsView.h"
#include "gui/shell/MainView.h"
#include "gui/signin/LoginView.h"
#include "gui/status/InChromeStatusCard.h"
#include "gui/status/StatusView.h"
#include "gui/updates/UpdateBanner.h"
#include "gui/updates/UpdateSheet.h"
#include "gui/tasks/TasksView.h"
#include "gui/widgets/DisclosureGroup.h"
#include "llm/LLMProviderConfig.h"
#include "llm/ToolUseQuality.h"
#include "platform/WebAuthSession.h"
#include "support/FakeCatalog.h"
#include "gui/tasks/TasksView.h"
#include "selfhosted/SelfHostedTargetStore.h"
#include "selfhosted/TargetFixtures.h"
#include "support/FakeTaskScript.h"
#include "support/Utf8.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QUrlQuery>

#include <algorithm>

using zd::test::bridgeHealth;
using zd::test::FakeResponse;
using zd::test::kBridgeToken;

namespace {

// Whether the text names the other platform's computer or graphics interface, which the Linux
// program has no business naming.
bool namesAnotherPlatform(const QString &text)
{
    // The word boundaries stop a longer word that only begins with one of the listed words from
    // matching. The match is case-sensitive. The pattern is static, so it is compiled once for all
    // calls.
    static const QRegularExpression words(QStringLiteral("\\b(Mac|Metal)\\b"));
    return words.match(text).hasMatch();
}

// A character of Chinese writing: an ideograph, CJK punctuation or a full-width form.
bool hasCjk(const QString &text)
{
    // Looks at single UTF-16 code units. A character outside the Basic Multilingual Plane arrives
    // as two surrogate units, and those fall in none of these ranges.
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        // The Unicode blocks are CJK symbols and punctuation, CJK Extension A, the CJK Unified
        // Ideographs, the compatibility ideographs, and the half-width and full-width forms.
        return (u >= 0x3000 && u <= 0x303F) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) ||
               (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFFEF);
    });
}

// The rule of the English interface: a text with Chinese writing is shown only in the
// "中文 / English" form, one side of a " / " holding Latin letters and no Chinese. Anything else
// with Chinese writing is a Chinese-only text (what the user wrote or chose is data, not a text
// of the program, and the walks pass it as such).
bool isChineseOnly(const QString &text)
{
    if (!hasCjk(text))
        return false;
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    const QStringList sides = text.split(QStringLiteral(" / "));
    // Examples: "日志 / Log" splits into two sides, and "Log" has Latin letters and no Chinese, so
    // it is not Chinese-only. "日志" has one side and is Chinese-only. In "日志 / 2" no side has a
    // Latin letter, so it is Chinese-only too. The separator needs its spaces, so "日志/Log" is not
    // split at all.
    return sides.size() < 2 || std::none_of(sides.begin(), sides.end(), [](const QString &side) {
               return !hasCjk(side) && latin.match(side).hasMatch();
           });
}

// Walks every widget of the sign-in, Status, pipeline-settings, Tasks, chat, Settings and setup
// screens in each interface language and checks
// that each text shown is a text of that language's table, of the fixed-text table, or data:
// numbers, the store's statuses, the services' own messages; and that none names a Mac or
// Metal. The chat screen in English shows no Chinese-only text.
class ShownTextsTest : public zd::test::GuiTest {
protected:
    // The texts of the language's table, as the program has it built in.
    static QStringList languageTable(const QString &lang)
    {
        // Reads the table built into the program's Qt resources, e.g. ":/i18n/en.json". The file
        // is read again on every call.
        QFile file(QStringLiteral(":/i18n/") + lang + QStringLiteral(".json"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << lang.toStdString();
        QStringList texts;
        // Only the values of the top-level object are taken; the keys are ignored. A value that is
        // not a string becomes an empty string.
        for (const QJsonValue &value : QJsonDocument::fromJson(file.readAll()).object())
            texts << value.toString();
        // An empty list means the table is missing or unreadable. Without this check every shown
        // text would only fail as unknown.
        EXPECT_FALSE(texts.isEmpty());
        return texts;
    }

    // Whether `text` is one of `allowed`: equal, or equal with values in place of "%1" and
    // "%2" (and on), or a prefix of it cut with "…" (a label elided to its width).
    static bool isOneOf(const QString &text, const QStringList &allowed)
    {
        // Example: "Impor…" keeps "Impor", which is a prefix of the candidate "Import products". A
        // bare "…" keeps nothing, so it passes only if some candidate is "…" itself.
        const bool elided = text.endsWith(QStringLiteral("…"));
        const QString kept = elided ? text.chopped(1) : text;
        for (const QString &candidate : allowed) {
            if (candidate == text || (elided && !kept.isEmpty() && candidate.startsWith(kept)))
                return true;
            // A candidate with no '%' can only match by equality or prefix, both already tried
            // above.
            if (!candidate.contains(QLatin1Char('%')))
                continue;
            QStringList pieces;
            // Example: "v%1 (%2)" splits into "v", " (" and ")". Each piece is escaped, and the
            // pieces are joined into \Av.+ \(.+\)\z, which "v1.4 (312)" matches. A placeholder
            // must stand for at least one character. "%10" is read as "%1" followed by a literal
            // "0".
            for (const QString &piece : candidate.split(QRegularExpression(QStringLiteral("%[1-9]"))))
                pieces << QRegularExpression::escape(piece);
            const QRegularExpression filled(QStringLiteral("\\A") + pieces.join(QStringLiteral(".+")) +
                                            QStringLiteral("\\z"));
            if (filled.match(text).hasMatch())
                return true;
        }
        return false;
    }

    // Checks every text `root` shows in the current language; `data` are the texts that come
    // from the store and the services in this state.
    void expectOnlyKnownTexts(const QWidget *root, const char *state, QStringList data = {})
    {
        // The allowed list is the current language's table plus the fixed texts, so a text from
        // the other language's table is reported.
        const QStringList allowed = languageTable(l10n.lang()) + zd::FixedTexts::all();
        // Whatever the bridge client last reported is a service's own message, so it is allowed in
        // every state. The error goes into the local copy of `data`, never into the caller's list.
        if (const std::optional<zd::InChromeError> error = bridge.lastError())
            data << error->description();
        const auto known = [&](const QString &text) {
            // Only unsigned runs of digits count as numbers: "12" passes, "-1" and "1.5" do not.
            const bool number = QRegularExpression(QStringLiteral("\\A[0-9]+\\z")).match(text).hasMatch();
            return number || isOneOf(text, allowed) || isOneOf(text, data);
        };
        const QStringList shown = zd::test::shownTexts(root);
        EXPECT_FALSE(shown.isEmpty()) << state;
        for (const QString &text : shown) {
            EXPECT_FALSE(namesAnotherPlatform(text))
                << state << " (" << l10n.lang().toStdString() << "): \"" << text.toStdString() << "\"";
            // A label may stack known texts, one a line (a message above the service's reason).
            const QStringList lines = text.split(QLatin1Char('\n'));
            // The whole text is tried first, so a known text that itself holds a line break
            // passes. Otherwise each line must pass on its own, e.g. a known failure message above
            // a reason the test lists as data.
            EXPECT_TRUE(known(text) || std::all_of(lines.begin(), lines.end(), known))
                << state << " (" << l10n.lang().toStdString() << "): \"" << text.toStdString() << "\"";
        }
    }

    // Checks the texts `root` shows in English, with `texts` (shown in ways the walk does not
    // read, such as message bubbles), for Chinese-only texts; `userData` is what the user wrote
    // or chose.
    void expectNoChineseOnlyTexts(const QWidget *root, const char *state, const QStringList &userData,
                                  const QStringList &texts = {})
    {
        // ASSERT_EQ leaves only this helper. The calling test carries on, but GoogleTest has
        // already marked it failed.
        ASSERT_EQ(l10n.lang(), QStringLiteral("en"));
        for (const QString &text : texts)
            EXPECT_FALSE(namesAnotherPlatform(text)) << state << ": \"" << text.toStdString() << "\"";
        // Texts that the widget walk does not read, such as bubble contents, are checked as well
        // as the walked ones.
        for (const QString &text : zd::test::shownTexts(root) + texts) {
            // A whole text that the user wrote or chose is skipped. Otherwise each line is judged
            // on its own, so a user's Chinese line inside a program text still passes.
            if (isOneOf(text, userData))
                continue;
            for (const QString &line : text.split(QLatin1Char('\n')))
                EXPECT_FALSE(isChineseOnly(line) && !isOneOf(line, userData))
                    << state << ": \"" << text.toStdString() << "\"";
        }
    }

    // The text of every assistant message bubble `root` shows.
    static QStringList answersShown(const QWidget *root)
    {
        QStringList answers;
        // Only bubbles visible under `root` and with the assistant role count. User bubbles are
        // not collected, and neither are bubbles hidden by a parent.
        for (const zd::MessageBubble *bubble : root->findChildren<zd::MessageBubble *>())
            if (bubble->isVisibleTo(root) && bubble->role() == QLatin1String("assistant"))
                answers << bubble->document()->toPlainText();
        return answers;
    }

    // Checks `root` as it stands in each interface language.
    void inEveryLanguage(const QWidget *root, const char *state, const QStringList &data = {})
    {
        // Leaves the interface in the last language of `languages`, which is English.
        for (const QString &lang : languages) {
            l10n.setLang(lang);
            expectOnlyKnownTexts(root, state, data);
        }
    }

    void insert(const char *table, const char *status, int count)
    {
        // The recursive CTE yields 1 to count, so the statement inserts count rows. Each row has
        // only its status set, and every other column takes its default. `status` is pasted in as
        // SQL, which is why callers pass "'discovered'" with its quotes, or NULL. Example:
        // insert("products", "'discovered'", 12) adds twelve rows. The count fills %1 first, then
        // the table fills %2 and the status fills %3.
        store().runSQL(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                      "INSERT INTO %2(status) SELECT %3 FROM n")
                           .arg(count)
                           .arg(QLatin1String(table), QLatin1String(status)));
    }

    // The root view of a signed-in user, shown: its page is the main view.
    std::unique_ptr<zd::ContentView> showSignedIn()
    {
        // The user must be set before the ContentView is built for its page to be the main view
        // and not the sign-in view.
        auth.setUser(zd::User{7, QStringLiteral("ann@shop.example"), QStringLiteral("Ann"), QStringLiteral("admin")});
        auto root = std::make_unique<zd::ContentView>(env());
        root->resize(1100, 900);
        root->show();
        return root;
    }

    // The status values that the inserts in the Status test put in the store. The Status screen
    // shows them as data, and "(null)" stands with them for the row whose status is NULL.
    const QStringList statuses{QStringLiteral("discovered"), QStringLiteral("detail_scraped"), QStringLiteral("(null)"),
                               QStringLiteral("imported"), QStringLiteral("pending")};
    // Chinese comes first. Every loop over it therefore ends in English, which the English-only
    // checks that follow rely on.
    const QStringList languages{QStringLiteral("zh"), QStringLiteral("en")};
};

TEST_F(ShownTextsTest, SignInScreenInEveryState)
{
    zd::ContentView root(env());
    root.resize(900, 700);
    root.show();
    // With no user set, the root's page is the sign-in view.
    auto *view = qobject_cast<zd::LoginView *>(root.page());
    ASSERT_TRUE(view);
    for (const QString &lang : languages) {
        l10n.setLang(lang);
        // The error of the attempt before, if any, stays until the next press.
        expectOnlyKnownTexts(&root, "idle", view->oauthError() ? QStringList{*view->oauthError()} : QStringList());

        view->signIn();
        ASSERT_TRUE(oauth.isLoading());
        expectOnlyKnownTexts(&root, "signing in");

        // The partner answers without a code: the sign-in service's message shows.
        const QString state = QUrlQuery(opened.back()).queryItemValue(QStringLiteral("state"));
        ASSERT_TRUE(zd::WebAuthSession::deliverCallback(
            QUrl(QStringLiteral("zadodeduv://oauth/callback?error=access_denied&state=") + state)));
        // The callback is handled asynchronously, so the test waits until loading ends before
        // reading the error.
        zd::test::waitUntil([&] { return !oauth.isLoading(); });
        ASSERT_TRUE(view->oauthError());
        expectOnlyKnownTexts(&root, "failed", {*view->oauthError()});
    }
}

TEST_F(ShownTextsTest, MainViewWithTheStatusScreenInEveryState)
{
    // The token file lets the bridge client read the token that the Status screen shows in masked
    // form.
    zd::BridgeFiles::ensureFolder();
    zd::test::writeFile(zd::BridgeFiles::tokenFile(), kBridgeToken.toUtf8());
    insert("products", "'discovered'", 12);
    insert("products", "'detail_scraped'", 3);
    insert("products", "NULL", 1);
    insert("ebay_products", "'imported'", 4);
    insert("amazon_products", "'pending'", 2);
    // Only the masked form of the token is listed, so the full token on screen would fail the
    // check.
    const QStringList data = statuses + QStringList{zd::InChromeStatusCard::maskedToken(kBridgeToken)};

    const std::unique_ptr<zd::ContentView> root = showSignedIn();
    auto *main = qobject_cast<zd::MainView *>(root->page());
    ASSERT_TRUE(main);

    const struct {
        const char *name;
        FakeResponse health;
    } bridgeStates[] = {
        {"no bridge", FakeResponse::json("{}", 404)},
        {"bridge without extension", FakeResponse::json(bridgeHealth(false))},
        {"extension connected", FakeResponse::json(bridgeHealth(true, 90000))},
    };
    for (const QString &lang : languages) {
        l10n.setLang(lang);
        for (const auto &bridgeState : bridgeStates) {
            server.reply("GET", "/health", bridgeState.health);
            // The spy is made before the screen is selected, so the poll that the selection starts
            // is counted.
            QSignalSpy polled(&bridge, &zd::InChromeClient::changed);
            main->select(zd::SidebarItem::Status);
            // Deletes the previous Status screen now. Otherwise its widgets would still be
            // children of the root and would be walked too.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the screen before
            auto *status = qobject_cast<zd::StatusView *>(main->currentScreen());
            ASSERT_TRUE(status);
            // The first drawing, before anything loaded.
            expectOnlyKnownTexts(root.get(), "loading", data);
            QSignalSpy loaded(status, &zd::StatusView::loadFinished);
            // Waits for both the store counts and at least one bridge poll, so the check sees the
            // final texts and not a half-loaded screen.
            zd::test::waitUntil([&] { return loaded.count() == 1 && polled.count() > 0; });
            expectOnlyKnownTexts(root.get(), bridgeState.name, data);
            main->select(zd::SidebarItem::Chat);
        }
    }

    // The products cannot be counted: the store's message under its fixed prefix.
    store().runSQL(QStringLiteral("ALTER TABLE products RENAME TO products_away"));
    for (const QString &lang : languages) {
        l10n.setLang(lang);
        main->select(zd::SidebarItem::Status);
        auto *status = qobject_cast<zd::StatusView *>(main->currentScreen());
        QSignalSpy loaded(status, &zd::StatusView::loadFinished);
        zd::test::waitUntil([&] { return loaded.count() == 1; });
        ASSERT_TRUE(status->error());
        expectOnlyKnownTexts(root.get(), "store failure", data);
        main->select(zd::SidebarItem::Chat);
    }

    // A sign-out that cannot delete the stored token (its lock is a folder): the message and
    // the secret store's reason.
    ASSERT_TRUE(QDir().mkpath(zd::KeychainHelper::storePath() + QStringLiteral(".lock")));
    // The reason that logout returns is the secret store's own wording; it is listed as data for
    // the click below.
    const std::optional<QString> reason = auth.logout();
    ASSERT_TRUE(reason);
    for (const QString &lang : languages) {
        l10n.setLang(lang);
        // Clicked again in each language, so the error label is rebuilt in that language.
        main->logoutButton()->click();
        ASSERT_FALSE(main->logoutError()->isHidden());
        expectOnlyKnownTexts(root.get(), "sign-out failed", data + QStringList{*reason});
    }
}

TEST_F(ShownTextsTest, MainViewWithTheTasksScreenInEveryState)
{
    // Builds one task definition as the cloud sends it. The name, shown name and category are the
    // parameters; every other field is fixed.
    const auto cloudTask = [](const char *name, const char *displayName, const char *category) {
        return QJsonObject{{"name", name},
                           {"type", "script"},
                           {"category", category},
                           {"displayName", QString::fromUtf8(displayName)},
                           {"description", ""},
                           {"script", "dist/x.js"},
                           {"projectDir", "1688_scrapper"},
                           {"order", 1},
                           {"options", QJsonArray()}};
    };
    const QJsonArray cloudTasks{cloudTask("task1-discover", "产品发现", "source_pipeline"),
                                cloudTask("sync-brands", "同步品牌库", "utility"),
                                cloudTask("ebay-import", "eBay 导入", "platform_export")};
    // One pipeline whose single step runs task1-discover, so the pipeline view has a step to show.
    const QJsonArray pipelines{QJsonObject{
        {"id", "P1"},
        {"name", "full"},
        {"displayName", "Full"},
        {"type", "system"},
        {"description", "All of it"},
        {"steps", QJsonArray{QJsonObject{{"id", "s1"}, {"task", "task1-discover"}, {"args", QJsonObject()}}}}}};
    ASSERT_TRUE(zd::test::syncCloudDefinitions(server, taskStore, cloudTasks, pipelines));
    taskStore.setCustomTasks({zd::CustomTask{QStringLiteral("C1"),
                                             QStringLiteral("mine"),
                                             QStringLiteral("My check"),
                                             QStringLiteral("c.js"),
                                             QStringLiteral("ebay"),
                                             {}}});
    // A run refused for its missing script: a finished record with its log.
    const auto run = tasks.run(*zd::findLocalTask(QStringLiteral("ebay-import")), {});
    ASSERT_FALSE(run->isRunning());
    const QStringList data{QStringLiteral("Full"), QStringLiteral("All of it"), QStringLiteral("task1-discover"),
                           QStringLiteral("My check"), QStringLiteral("ebay-import"), QStringLiteral("all-blue-ocean"),
                           QStringLiteral("1"), QStringLiteral("产品发现"), QStringLiteral("同步品牌库"),
                           QStringLiteral("eBay 导入"), QStringLiteral("类目"), QStringLiteral("数量"),
                           QStringLiteral("全部蓝海"), QStringLiteral("日志"),
                           // The options' command-line flags, the empty fields' placeholders.
                           QStringLiteral("--category"), QStringLiteral("--limit"),
                           QString::number(run->logOutput().count(QLatin1Char('\n')) + 1) + QStringLiteral("行")};

    const std::unique_ptr<zd::ContentView> root = showSignedIn();
    auto *main = qobject_cast<zd::MainView *>(root->page());
    ASSERT_TRUE(main);
    for (const QString &lang : languages) {
        l10n.setLang(lang);
        main->select(zd::SidebarItem::Tasks);
        auto *screen = qobject_cast<zd::TasksView *>(main->currentScreen());
        ASSERT_TRUE(screen);
        expectOnlyKnownTexts(root.get(), "run detail", data);
        // Selecting a task and then a pipeline moves the same screen through its task form and its
        // pipeline view, each checked in turn.
        screen->state().selectTask(QStringLiteral("task1-discover"));
        expectOnlyKnownTexts(root.get(), "task form", data);
        screen->state().selectPipeline(QStringLiteral("full"));
        expectOnlyKnownTexts(root.get(), "pipeline", data);
        main->select(zd::SidebarItem::Chat);
    }
}

TEST_F(ShownTextsTest, MainViewWithThePipelineSettingsScreenOnEveryTab)
{
    // Names from the cloud with markup and '&', which check boxes and group titles double.
    const QByteArray settings = R"({"extra_banned_brands": ["Nike", "Acme Co"], "platforms_enabled": ["ebay"]})";
    // The names carry markup and '&' on purpose. The check boxes and group titles show each '&'
    // doubled, which is why the data lists "A&&B" and "&& co".
    const QByteArray categories = R"([{"name": "A&B <i>x</i>", "l1": "<b>L1</b> & co", "search_terms": ["t"],
                                       "brand_safe": true, "enabled": true}])";
    const QStringList data{QStringLiteral("Nike"), QStringLiteral("Acme Co"), QStringLiteral("A&&B <i>x</i>"),
                           QStringLiteral("<b>L1</b> && co"), QStringLiteral("t")};
    const std::unique_ptr<zd::ContentView> root = showSignedIn();
    auto *main = qobject_cast<zd::MainView *>(root->page());
    ASSERT_TRUE(main);

    const struct {
        const char *name;
        int status;
    } loads[] = {{"loaded", 200}, {"load failed", 500}};
    for (const QString &lang : languages) {
        l10n.setLang(lang);
        for (const auto &load : loads) {
            server.reply("GET", "/api/settings", FakeResponse::json(settings, load.status));
            server.reply("GET", "/api/settings/categories", FakeResponse::json(categories, load.status));
            main->select(zd::SidebarItem::Pipeline);
            // Flushes the deletion of the previous pipeline screen, so only the new one is walked.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the screen before
            auto *view = qobject_cast<zd::PipelineSettingsView *>(main->currentScreen());
            ASSERT_TRUE(view);
            ASSERT_TRUE(zd::test::waitUntil([&] { return !view->model().loading(); }));
            // On a failed load, the model's error text is the service's message and is allowed as
            // data.
            const QStringList shownData =
                data + (view->model().error() ? QStringList{*view->model().error()} : QStringList());
            // Every tab of the same loaded model is checked, since each tab shows its own widgets.
            for (const zd::PipelineTab tab : zd::pipelineTabs()) {
                view->model().setSelectedTab(tab);
                expectOnlyKnownTexts(root.get(), load.name, shownData);
            }
            main->select(zd::SidebarItem::Chat);
        }
    }
}

TEST_F(ShownTextsTest, SettingsScreenInEveryState)
{
    server.reply("GET", "/api/reference/ae-main-categories",
                 FakeResponse::json(R"([{"cat_id":"200","name_en":"Apparel","name_zh":"服装"},
                                        {"cat_id":"300","name_en":"Home","name_zh":"家居"}])"));
    const zd::User user{7, "ann@shop.example", "Ann", "admin", "deepseek", true};
    auth.setUser(user);
    QDir().mkpath(zd::ProjectEnvFiles::projectsRoot() + "/1688_scrapper");
    // A byte that is not valid UTF-8 makes this env file one of the model's env problems.
    zd::test::writeFile(zd::ProjectEnvFiles::envPath("1688_scrapper"), "A=\xfe\n");
    // Any account update fails with this 400, so save() ends with a save error.
    server.reply("PUT", "/api/auth/settings", FakeResponse::json(R"({"message":"No LLM API key"})", 400));
    // A database at a path that does not exist, so the connection test fails.
    zd::PipelineDB noClient({homeFile("no/mysql")});
    const zd::GuiEnvironment environment{auth,       oauth,   l10n,   env().store, bridge,    catalog, mainCategories,
                                         thumbnails, updates, models, tasks,       taskStore, noClient, selfHostedStores};
    // The names and model names of the provider table, which the pickers list.
    QStringList providers;
    for (const zd::LLMProviderConfig &row : zd::LLM_PROVIDERS())
        providers << row.name << row.models;

    for (const QString &lang : languages) {
        l10n.setLang(lang);
        // Built anew in each language, so its texts are built in that language from the start.
        zd::SettingsView view(environment);
        view.resize(800, 1000);
        view.show();
        zd::test::waitUntil([&] { return view.mainCategoryPicker()->count() == 3; });
        QStringList data = providers + QStringList{user.name, user.email, user.role, zd::Paths::databaseFile()};
        // The last round saved a weak model.
        data << *zd::modelToolUseWarning("deepseek-coder", lang);
        for (const zd::AEMainCategory &category : mainCategories.categories())
            data << category.label(lang);
        expectOnlyKnownTexts(&view, "shown", data);

        // Everything open and every outcome on screen: the developer group, a weak model's
        // warning, a refused address, a failed account update, a failed test, the marks, an
        // env file that is not UTF-8.
        view.developerSection()->group()->setOpen(true);
        view.model().setSelectedModel("deepseek-coder");
        view.model().setServerURL("http://cloud.example/api");
        // Saving sends the account update, which the 400 above refuses. Its message is the
        // server's own text.
        zd::test::await(view.model().save());
        ASSERT_TRUE(view.model().saveError());
        data << *view.model().saveError();
        // The remaining calls put each outcome on screen before the second walk: the failed
        // connection test, the saved marks and the env problem.
        zd::test::await(view.model().testDBConnection());
        view.model().saveApiKeys();
        view.model().saveInChromeSettings();
        view.model().saveLocalLLMSettings();
        // Exactly one env problem: the file written above. Its path is shown as data.
        ASSERT_EQ(view.model().apiKeysEnvProblems().size(), 1u);
        data << view.model().apiKeysEnvProblems()[0].path;
        expectOnlyKnownTexts(&view, "everything open", data);
    }
}

TEST_F(ShownTextsTest, SetupPageOnBothStepsWithEveryGroupOpen)
{
    // The page speaks Chinese in either language; the done step names the store's file.
    for (const QString &lang : languages) {
        l10n.setLang(lang);
        // A fresh page in each language, starting from the welcome step.
        zd::SetupWizardView page;
        page.resize(800, 700);
        page.show();
        expectOnlyKnownTexts(&page, "welcome");
        page.advancedGroup()->setOpen(true);
        expectOnlyKnownTexts(&page, "welcome, advanced open");
        // Finishing moves the page to the done step, which shows the store's file path.
        page.finishButton()->click();
        ASSERT_EQ(page.step(), zd::SetupWizardView::Step::done);
        expectOnlyKnownTexts(&page, "done", {zd::Paths::databaseFile()});
        page.changeSettingsGroup()->setOpen(true);
        expectOnlyKnownTexts(&page, "done, change settings open", {zd::Paths::databaseFile()});
    }
}

TEST_F(ShownTextsTest, SelfHostedStoresSectionWithItsFormQuestionAndRunSheet)
{
    using zd::SelfHostedFramework;
    // The stores list is kept in the standard UserDefaults.
    zd::SelfHostedTargetStore stores{zd::UserDefaults::standard()};
    zd::test::FakeTaskScript script{zd::SelfHostedPushRun::scriptPath()};
    // The fake script sleeps for 60 s, so the health run is still running when the test looks at
    // it and can be cancelled.
    script.does({QStringLiteral("--mode"), QStringLiteral("sleep"), QStringLiteral("--ms"), QStringLiteral("60000")});
    // The connections' own fields and the frameworks' names are data.
    QStringList data;
    for (SelfHostedFramework framework : SelfHostedFramework::allCases())
        data << framework.displayName();
    // Captures `data` by reference. Connections added later are therefore allowed in every later
    // check.
    const auto inBothLanguages = [&](const QWidget *root, const char *state) {
        for (const QString &lang : languages) {
            l10n.setLang(lang);
            expectOnlyKnownTexts(root, state, data);
        }
    };

    zd::SelfHostedStoresSection section(stores);
    section.resize(720, 400);
    section.show();
    inBothLanguages(&section, "no connection");

    const struct {
        SelfHostedFramework::Value framework;
        zd::SelfHostedTarget::Status status;
        const char *name;
    } connections[] = {
        {SelfHostedFramework::WooCommerce, zd::SelfHostedTarget::Status::Active, "Main Shop"},
        {SelfHostedFramework::OpenCart, zd::SelfHostedTarget::Status::Failed, "家居小铺"},
    };
    for (const auto &c : connections) {
        zd::SelfHostedTarget target = zd::test::exampleTarget(c.framework, zd::test::u8(c.name));
        target.status = c.status;
        stores.add(target, QStringLiteral("token"));
        // Each store's name and address are the user's data.
        data << target.storeName << target.storeUrl;
    }
    inBothLanguages(&section, "two connections");

    zd::SelfHostedTargetRow *row = section.rows().at(0);
    // Asks before removing, so the question dialog can be walked. Rejecting it below keeps the
    // connection.
    row->confirmRemoval();
    ASSERT_TRUE(row->removalQuestion());
    inBothLanguages(row->removalQuestion(), "removal question");
    row->removalQuestion()->reject();

    section.openAddSheet();
    ASSERT_TRUE(section.addSheet());
    // Each framework changes the form's fields, so the form is checked once per framework choice.
    for (int i = 0; i < section.addSheet()->frameworkPicker()->count(); ++i) {
        section.addSheet()->frameworkPicker()->setCurrentIndex(i);
        inBothLanguages(section.addSheet(), "add form");
    }
    section.addSheet()->reject();

    row->openRunSheet(zd::SelfHostedRunSheet::Action::Health);
    // A QPointer, so the checks do not use the sheet after it has been deleted.
    QPointer<zd::SelfHostedRunSheet> sheet = row->runSheet();
    ASSERT_TRUE(sheet);
    // Waits until the script has logged that it is sleeping, so the sheet shows the running state.
    ASSERT_TRUE(zd::test::waitUntil([&] { return sheet->run().log().contains(QStringLiteral("sleeping")); }));
    inBothLanguages(sheet, "test running");
    // While the run is going, the footer button cancels it. The test then waits for an exit code
    // before checking the cancelled state.
    sheet->footerButton()->click();
    ASSERT_TRUE(zd::test::waitUntil([&] { return sheet->run().exitCode().has_value(); }));
    inBothLanguages(sheet, "test cancelled");
    sheet->close();
}

TEST_F(ShownTextsTest, MainViewWithTheChatScreenInEveryState)
{
    zd::BridgeFiles::ensureFolder();
    zd::test::writeFile(zd::BridgeFiles::tokenFile(), kBridgeToken.toUtf8());
    zd::test::ChatScreenParts parts(home(), l10n, auth, models);
    auth.setUser(zd::User{7, QStringLiteral("ann@shop.example"), QStringLiteral("Ann"), QStringLiteral("admin")});
    zd::ContentView root(parts.env(env()));
    root.resize(1100, 900);
    root.show();
    auto *main = qobject_cast<zd::MainView *>(root.page());
    ASSERT_TRUE(main);
    // Switching to Status and back rebuilds the chat screen in the current language. The old
    // screen is flushed so that it is not walked. ASSERT_TRUE inside the lambda returns only from
    // the lambda.
    const auto shownAgain = [&] {
        main->select(zd::SidebarItem::Status);
        main->select(zd::SidebarItem::Chat);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(qobject_cast<zd::ChatView *>(main->currentScreen()));
    };

    // The chat's model bar shows the provider and model stored by the chat parts.
    const QStringList chip{QStringLiteral("DeepSeek"), QStringLiteral("deepseek-chat")};

    // The first send on the fresh store refused, for want of an API key and for the built-in
    // model without its llama-server: the refusal in a conversation of its own.
    parts.providers << parts.model.provider("zadodeduv-cloud");
    QFuture<void> checked = parts.runner.ensureRunning();
    ASSERT_TRUE(zd::test::waitUntil([&] { return checked.isFinished(); }));
    // The local model runner has no binary, so choosing the built-in model is refused too.
    ASSERT_EQ(parts.runner.status(), zd::LocalLLMRunner::Status::missingBinary());
    const QStringList typed{QStringLiteral("how many products")};
    // With no API key, the provider that needs one refuses the send.
    zd::KeychainHelper::remove(QStringLiteral("llm_api_key"));
    for (const char *provider : {"deepseek", "zadodeduv-cloud"}) {
        zd::UserDefaults::standard().set(QStringLiteral("llm_provider"), QString::fromLatin1(provider));
        for (const QString &lang : languages) {
            l10n.setLang(lang);
            shownAgain();
            parts.chat->setInput(typed.front());
            parts.chat->interruptAndSend();
            // The send is queued, so events are processed before the conversations are counted.
            QCoreApplication::processEvents(); // the send is queued
            // Exactly one conversation. The delete at the end of each round keeps this count at
            // one.
            ASSERT_EQ(parts.conversations.conversations().size(), 1);
            const QStringList refusal = answersShown(&root);
            // The refusal is the only assistant bubble.
            ASSERT_EQ(refusal.size(), 1) << provider;
            expectOnlyKnownTexts(&root, "refused first send",
                                 chip + typed +
                                     QStringList{QStringLiteral("zadodeduv-mini"), bridge.lastHealthDiagnostic()});
            if (lang == QLatin1String("en"))
                expectNoChineseOnlyTexts(&root, "refused first send", typed, refusal);
            parts.conversations.deleteConversation(parts.conversations.activeConversation()->id);
        }
    }
    // From here on the send has a key and the provider that takes one.
    zd::KeychainHelper::save(QStringLiteral("llm_api_key"), QStringLiteral("sk-test"));
    zd::UserDefaults::standard().set(QStringLiteral("llm_provider"), QStringLiteral("deepseek"));
    parts.chat->setInput(QString());

    // The welcome view under each banner.
    const FakeResponse bridgeStates[] = {FakeResponse::json("{}", 404), FakeResponse::json(bridgeHealth(false)),
                                         FakeResponse::json(bridgeHealth(true))};
    for (const QString &lang : languages) {
        l10n.setLang(lang);
        // A starting bridge gives the starting banner. Once it has started and before any health
        // reply, the banner says the bridge is not running.
        bridge.serverStarting();
        shownAgain();
        expectOnlyKnownTexts(&root, "bridge starting", chip);
        bridge.serverStarted();
        zd::test::waitUntil([&] { return !bridge.isServerStarting(); });
        expectOnlyKnownTexts(&root, "bridge not running", chip + QStringList{bridge.lastHealthDiagnostic()});
        for (const FakeResponse &health : bridgeStates) {
            server.reply("GET", "/health", health);
            // Each health reply is awaited before the check, so the banner matches that reply.
            zd::test::await(bridge.refreshHealthAsync());
            expectOnlyKnownTexts(&root, "welcome", chip + QStringList{bridge.lastHealthDiagnostic()});
            if (lang == QLatin1String("en"))
                expectNoChineseOnlyTexts(&root, "welcome", {});
        }
    }

    // A conversation with answers, votes, one answer still thinking, the to-do panel and an
    // attached image; then a turn running in a tool.
    parts.conversations.newConversation();
    parts.conversations.addMessage(QStringLiteral("user"), QStringLiteral("count my products"));
    const QString answer =
        *parts.conversations.addMessage(QStringLiteral("assistant"), QStringLiteral("There are 12."));
    // An empty assistant message is the answer still thinking.
    parts.conversations.addMessage(QStringLiteral("assistant"), QString());
    parts.telemetry.recordVote(answer, zd::Telemetry::Vote::Up);
    // Three items in three states, so each kind of to-do row is shown.
    parts.todos.update({{"1", "count", "completed"}, {"2", "answer", "in_progress"}, {"3", "check", "pending"}});
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    // An 8×8 red image attached as PNG under the name "shot.png", which the data lists.
    parts.chat->setAttachment(image, QByteArray("png"), QStringLiteral("shot.png"));
    const QStringList data{
        QStringLiteral("DeepSeek"), QStringLiteral("deepseek-chat"),  QStringLiteral("count my products"),
        QStringLiteral("count"),    QStringLiteral("answer"),         QStringLiteral("check"),
        QStringLiteral("shot.png"), QStringLiteral("run_task_script")};
    for (const QString &lang : languages) {
        l10n.setLang(lang);
        shownAgain();
        expectOnlyKnownTexts(&root, "conversation", data + QStringList{bridge.lastHealthDiagnostic()});
        if (lang == QLatin1String("en"))
            expectNoChineseOnlyTexts(&root, "conversation", data, answersShown(&root));
    }
    // Starts a turn and holds it open. The tracker then marks a tool as running, so the screen
    // shows a streaming turn inside a tool.
    ASSERT_TRUE(parts.startHeldTurn(QStringLiteral("count my products")));
    parts.tracker.begin(QStringLiteral("run_task_script"), [] {});
    for (const QString &lang : languages) {
        l10n.setLang(lang);
        shownAgain();
        expectOnlyKnownTexts(&root, "streaming", data + QStringList{bridge.lastHealthDiagnostic()});
        if (lang == QLatin1String("en"))
            expectNoChineseOnlyTexts(&root, "streaming", data, answersShown(&root));
    }
    // Stops the held turn before the test ends.
    parts.chat->stop();
}

TEST_F(ShownTextsTest, ChatModelBarPopoverSheetsAndLocalModelRow)
{
    zd::test::ChatScreenParts parts(home(), l10n, auth, models);
    // The built-in model's row as a fresh install shows it: no llama-server anywhere.
    QFuture<void> checked = parts.runner.ensureRunning();
    ASSERT_TRUE(zd::test::waitUntil([&] { return checked.isFinished(); }));
    // A fresh install has no runner binary, so the local model row shows that state.
    ASSERT_EQ(parts.runner.status(), zd::LocalLLMRunner::Status::missingBinary());
    zd::ChatView view(parts.env(env()));
    view.resize(1000, 700);
    view.show();
    zd::ModelBar &bar = *view.modelBar();
    // A model that modelToolUseWarning warns about. Its warning is added to the allowed texts for
    // each language.
    const QString weakModel = QStringLiteral("qwen2.5-vl-72b-instruct");
    // What the user picks or types: model names and the benchmark's prompts. The providers'
    // names the pickers list are names, not texts of a language.
    QStringList chosen{weakModel, QStringLiteral("zadodeduv-mini")};
    QStringList names;
    for (const zd::LLMProviderConfig &row : zd::LLM_PROVIDERS()) {
        chosen << row.models;
        names << row.name;
    }
    // The benchmark's prompts are shown in its sheet as typed text.
    for (const zd::RouterBenchCase &c : zd::ROUTER_BENCH_CASES())
        chosen << c.prompt;
    for (const QString &lang : languages) {
        l10n.setLang(lang);
        const QStringList shown = chosen + names + QStringList{*zd::modelToolUseWarning(weakModel, lang)};
        const auto check = [&](const char *state) {
            // The popover and the sheets are windows of the view's own.
            expectOnlyKnownTexts(&view, state, shown);
            if (lang == QLatin1String("en"))
                expectNoChineseOnlyTexts(&view, state, chosen);
        };
        // Opens the popover, checks it, closes it again and waits until it is gone. The next step
        // then starts with no popover.
        const auto withPopover = [&](const char *state) {
            bar.togglePopover();
            ASSERT_TRUE(bar.popover());
            check(state);
            bar.togglePopover();
            zd::test::waitUntil([&] { return !bar.popover(); });
        };
        // Selecting this provider and model puts the warning in the popover.
        zd::UserDefaults::standard().set(QStringLiteral("llm_provider"), QStringLiteral("qwen"));
        zd::UserDefaults::standard().set(QStringLiteral("llm_model"), weakModel);
        withPopover("own key with a warning");
        bar.openCustomPicker();
        check("custom model picker");
        // Cancelling closes the picker sheet; the test waits until the bar no longer holds it.
        bar.pickerSheet()->cancelButton()->click();
        zd::test::waitUntil([&] { return !bar.pickerSheet(); });

        // With the built-in provider, the popover holds the local model row, which must be
        // visible.
        zd::UserDefaults::standard().set(QStringLiteral("llm_provider"), QStringLiteral("zadodeduv-cloud"));
        withPopover("built-in with the local model row");
        EXPECT_TRUE(view.localModelRow()->isVisible());

        bar.openBench();
        zd::BenchView &bench = *bar.benchSheet();
        check("benchmark before a run");
        QSignalSpy finished(&bench, &zd::BenchView::runFinished);
        // The run is awaited through its finished signal, so the after-run check sees the results.
        bench.runBench();
        zd::test::waitUntil([&] { return finished.count() == 1; });
        check("benchmark after a run");
        bench.closeButton()->click();
        zd::test::waitUntil([&] { return !bar.benchSheet(); });
    }
}

// The router's fixed answers (who it is, what is new, what it can do, how claimed products
// come in) in both languages: none names a Mac or Metal.
TEST(ShownFixedAnswersTest, NoneNamesAnotherPlatform)
{
    // Two prompts in Chinese and two in English. Each is matched in both languages, and each must
    // get a fixed answer.
    const char *prompts[] = {"你是谁", "what can you do for me?", "release notes", "导入认领的商品"};
    for (const char *lang : {"zh", "en"}) {
        QSet<QString> answers;
        for (const char *prompt : prompts) {
            const std::optional<zd::ZadodeduvMacroMatch> match =
                zd::zadodeduvMiniMacroMatch(QString::fromUtf8(prompt), QString::fromLatin1(lang));
            ASSERT_TRUE(match) << prompt;
            // A match whose action is not a static answer fails the test.
            const auto *fixed = std::get_if<zd::ZadodeduvMacroMatch::StaticAnswer>(&match->action);
            ASSERT_TRUE(fixed) << prompt;
            answers << fixed->text;
            EXPECT_FALSE(namesAnotherPlatform(fixed->text)) << lang << ": " << fixed->text.toStdString();
        }
        // Four distinct answers show that each prompt led to its own answer.
        EXPECT_EQ(answers.size(), 4) << lang << ": every fixed answer was read";
    }
}

TEST_F(ShownTextsTest, CatalogScreenInEveryState)
{
    // One card of each kind: free with every figure, mine awaiting import, mine imported,
    // taken by another seller, and a bare one without a picture.
    zd::test::FakeCatalog cloud{server};
    QList<zd::RefProduct> products;
    // Five products with ids 1 to 5. products[0] gets every figure, products[4] none.
    for (qint64 id = 1; id <= 5; ++id)
        products << zd::test::catalogProduct(id, QStringLiteral("HairClaw"));
    products[0].aeTitle = QStringLiteral("Pearl hair claw");
    products[0].marginPct = 34.6;
    products[0].aePriceUsd = 12.5;
    products[0].one688CostUsd = 3.456;
    products[0].ordersCount = 25400;
    products[0].takenPlatforms = QStringList{QStringLiteral("ebay"), QStringLiteral("etsy")};
    // The fake catalog serves a 40×40 picture, so the card shows its thumbnail.
    products[0].aeThumbnailUrl = cloud.servePicture(QStringLiteral("/img/1.png"), QSize(40, 40), Qt::darkCyan);
    products[1].claimedByCaller = true;
    products[1].ordersCount = 999;
    products[2].claimedByCaller = true;
    products[2].importedAt = QStringLiteral("2024-05-01T10:00:00Z");
    products[3].claimedByOther = true;
    cloud.setProducts(products);
    cloud.setCategories({{QStringLiteral("201"), QStringLiteral("Apparel"), QStringLiteral("服装")}});
    QStringList data{QStringLiteral("Pearl hair claw"), QStringLiteral("HairClaw"), QStringLiteral("catalog offline"),
                     QKeySequence(Qt::CTRL | Qt::Key_R).toString(QKeySequence::NativeText)};
    for (const zd::RefProduct &p : products)
        data << p.aeProductId;

    zd::test::ReplyGate gate;
    // Opens the gate however the test ends, so no reply is left held.
    const auto openTheGate = qScopeGuard([&] { gate.open(); });
    zd::BrowseCatalogView view(env());
    view.resize(1100, 800);
    view.show();
    const auto settle = [&] {
        // Settled once the catalog has loaded and the one main category has arrived. The queued
        // events are then processed so the view catches up.
        zd::test::waitUntil([&] { return !catalog.isLoading() && mainCategories.categories().size() == 1; });
        QCoreApplication::processEvents();
    };
    settle();
    ASSERT_EQ(view.content(), zd::BrowseCatalogView::Content::Grid);
    inEveryLanguage(&view, "grid", data);

    // A claimed card's release question.
    zd::CatalogProductCard *mine = nullptr;
    for (zd::CatalogProductCard *card : view.shownCards())
        mine = card->product().id == 2 ? card : mine;
    ASSERT_TRUE(mine);
    mine->releaseButton()->click();
    ASSERT_TRUE(zd::test::waitUntil([&] { return mine->releaseDialog() != nullptr; }));
    inEveryLanguage(mine->releaseDialog(), "release question", data);
    // Chooses to keep the product, so the catalog does not change.
    mine->releaseDialog()->findChild<QPushButton *>(QStringLiteral("keep"))->click();

    // A search that no product matches shows the no-matches state.
    QTest::keyClicks(view.searchField(), QStringLiteral("nothing like it"));
    ASSERT_EQ(view.content(), zd::BrowseCatalogView::Content::NoMatches);
    inEveryLanguage(&view, "no matches", data);
    view.searchField()->clear();

    // Lists fail with 503 and the service's message, which the data allows.
    cloud.failLists(503, QStringLiteral("catalog offline"));
    zd::test::await(catalog.load());
    QCoreApplication::processEvents();
    ASSERT_EQ(view.content(), zd::BrowseCatalogView::Content::Error);
    inEveryLanguage(&view, "load failed", data);

    cloud.setProducts({});
    // Replies are held at the gate, so the view stays in Loading until the gate opens. With no
    // products, it then shows Empty.
    cloud.holdReplies(&gate);
    const QFuture<void> load = catalog.load();
    QCoreApplication::processEvents();
    ASSERT_EQ(view.content(), zd::BrowseCatalogView::Content::Loading);
    inEveryLanguage(&view, "loading", data);
    gate.open();
    zd::test::await(load);
    QCoreApplication::processEvents();
    ASSERT_EQ(view.content(), zd::BrowseCatalogView::Content::Empty);
    inEveryLanguage(&view, "empty", data);

    // Nothing under the seller's main category: the note names it.
    view.mainCategoryPicker()->setCurrentIndex(1);
    settle();
    ASSERT_EQ(view.content(), zd::BrowseCatalogView::Content::Empty);
    inEveryLanguage(&view, "empty main category", data + QStringList{QStringLiteral("Apparel")});
}

TEST_F(ShownTextsTest, UpdateBannerAndSheetInEveryState)
{
    zd::test::UpdateSite updateSite(homeFile(QStringLiteral("bin/zadodeduv")), homeFile(QStringLiteral("update")));
    // The offered package address is not on the update site, so the first install is refused.
    updateSite.offer(QStringLiteral("Faster listings. See https://zadodeduv.com/notes"),
                     QStringLiteral("https://mirror.example/Zadodeduv.zip"));
    zd::MainView main(zd::GuiEnvironment{auth, oauth, l10n, env().store, bridge, catalog, mainCategories, thumbnails,
                                         updateSite.checker, models, tasks, taskStore, pipelineDB, selfHostedStores});
    main.resize(1100, 800);
    main.show();
    auto *banner = main.findChild<zd::UpdateBanner *>();
    ASSERT_TRUE(banner);
    // The versions, and the refusal the updater says in its own words.
    const QStringList data{QStringLiteral("1.2.0"), QStringLiteral("1.3.0")};
    // Read at call time, so each check allows the updater's latest message.
    const auto said = [&] { return data + QStringList{updateSite.checker.statusMessage()}; };

    // Half a package, then nothing: the sheet at its progress.
    FakeResponse half;
    // A 1 MiB package. The site sends its first half (524288 bytes) with the full length and then
    // stalls for 30 s, so the download stays at half.
    const QByteArray package(1 << 20, 'z');
    half.chunks = {package.left(package.size() / 2)};
    half.contentLength = package.size();
    half.stallAfterChunks = std::chrono::seconds(30);
    updateSite.site.reply("GET", "/p.zip", half);

    ASSERT_TRUE(banner->isVisible());
    inEveryLanguage(banner, "banner", data);

    banner->updateNowButton()->click();
    zd::UpdateSheet *sheet = banner->sheet();
    ASSERT_TRUE(sheet && zd::test::waitUntil([&] { return sheet->isVisible(); }));
    inEveryLanguage(sheet, "sheet", data);

    // A package address off the update site is refused in red.
    sheet->installButton()->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(sheet->refusalLabel()->isVisible());
    inEveryLanguage(sheet, "refused", said());

    // Then the site's own package, half of it.
    updateSite.offer(QString());
    sheet->installButton()->click();
    // With half of the bytes in, the bar stands at 500.
    ASSERT_TRUE(zd::test::waitUntil([&] { return sheet->progressBar()->value() == 500; }));
    inEveryLanguage(sheet, "downloading", said());
    sheet->stopButton()->click();
    inEveryLanguage(sheet, "cancelled", said());
}

TEST(FixedTextsTest, FillPutsEachValueInItsPlaceOnce)
{
    using zd::FixedTexts::fill;
    EXPECT_EQ(fill(QStringLiteral("v%1 (%2)"), QStringLiteral("1.4"), QStringLiteral("312")),
              QStringLiteral("v1.4 (312)"));
    // A value is not scanned again: the "%2" given for %1 stays as text, and only the real %2
    // takes "x".
    EXPECT_EQ(fill(QStringLiteral("v%1 (%2)"), QStringLiteral("%2"), QStringLiteral("x")), QStringLiteral("v%2 (x)"));
    // A '%' in a value is kept as it is.
    EXPECT_EQ(fill(QStringLiteral("a %1"), QStringLiteral("100%")), QStringLiteral("a 100%"));
    // A template with no placeholder comes back unchanged, and the extra value is dropped.
    EXPECT_EQ(fill(QStringLiteral("no value"), QStringLiteral("x")), QStringLiteral("no value"));
}

} // namespace
