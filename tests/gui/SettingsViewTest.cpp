// The Settings screen and the setup page as widgets: where they stand in the shell and what
// their controls store (their texts are walked by ShownTextsTest).
#include "GuiTestSupport.h"

#include "core/UserDefaults.h"
#include "core/secrets/KeychainHelper.h"
#include "gui/settings/DeveloperSection.h"
#include "gui/settings/PipelineApiKeysSection.h"
#include "gui/settings/AddSelfHostedStoreSheet.h"
#include "gui/settings/SelfHostedStoresSection.h"
#include "gui/settings/SelfHostedTargetRow.h"
#include "gui/settings/SettingsModel.h"
#include "gui/settings/SettingsView.h"
#include "gui/settings/SettingsWidgets.h"
#include "gui/settings/SettingsWindow.h"
#include "gui/setup/SetupWizardView.h"
#include "gui/shell/MainView.h"
#include "gui/widgets/DisclosureGroup.h"
#include "llm/LLMProviderConfig.h"
#include "llm/ToolUseQuality.h"
#include "selfhosted/TargetFixtures.h"
#include "support/LoopbackSocket.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

using zd::SettingsView;
using zd::SetupWizardView;
using zd::UserDefaults;
using zd::test::FakeRequest;
using zd::test::FakeResponse;

namespace {

// The canned category list the fake server returns. Its two entries plus the picker's own "Not
// set" item give the count of three that the category test waits for.
const QByteArray kCategories = R"([{"cat_id":"200","name_en":"Apparel","name_zh":"服装"},
                                   {"cat_id":"300","name_en":"Home","name_zh":"家居"}])";

// Fixture for every test here. The base GuiTest supplies the fake server, auth, l10n, stores and
// env(). This class adds the category reply and a handle on the stored defaults.
class SettingsViewTest : public zd::test::GuiTest {
protected:
    // The reply is registered here so that it is in place before any test body builds a view that
    // asks for categories.
    SettingsViewTest() { server.reply("GET", "/api/reference/ae-main-categories", FakeResponse::json(kCategories)); }

    // A handle on the standard defaults that the views write to. Tests set values here before
    // building a view and read them back to see what a control stored.
    UserDefaults settings = UserDefaults::standard();
};

TEST_F(SettingsViewTest, TheSidebarAndTheSettingsWindowBuildTheirOwnScreens)
{
    auth.setUser(zd::User{7, "ann@shop.example", "Ann", "admin"});
    zd::MainView main(env());
    main.select(zd::SidebarItem::Settings);
    auto *first = qobject_cast<SettingsView *>(main.currentScreen());
    ASSERT_TRUE(first);
    main.select(zd::SidebarItem::Setup);
    EXPECT_TRUE(qobject_cast<SetupWizardView *>(main.currentScreen()));
    main.select(zd::SidebarItem::Settings);
    auto *second = qobject_cast<SettingsView *>(main.currentScreen());
    ASSERT_TRUE(second);
    // Coming back to Settings builds a fresh screen with its own model rather than reusing the
    // first one.
    EXPECT_NE(&first->model(), &second->model());

    zd::SettingsWindow window(env());
    const QList<SettingsView *> inWindow = window.findChildren<SettingsView *>();
    // The settings window embeds exactly one SettingsView, and its model is separate from the
    // shell's.
    ASSERT_EQ(inWindow.size(), 1);
    EXPECT_NE(&inWindow[0]->model(), &second->model());
}

TEST_F(SettingsViewTest, TheSelfHostedSectionListsTheEnvironmentsConnections)
{
    // The connection is added before the view exists, so the section has to pick it up when the
    // view is built.
    selfHostedStores.add(zd::test::exampleTarget(zd::SelfHostedFramework::Shopify, QStringLiteral("Own Shop")),
                         QStringLiteral("token"));
    SettingsView view(env());
    const QList<zd::SelfHostedStoresSection *> sections = view.findChildren<zd::SelfHostedStoresSection *>();
    ASSERT_EQ(sections.size(), 1);
    ASSERT_EQ(sections[0]->rows().size(), 1);
    EXPECT_EQ(sections[0]->rows()[0]->target().storeName, QStringLiteral("Own Shop"));
}

TEST_F(SettingsViewTest, TheMainCategoryIsStoredWhenChosenAndOnlyThen)
{
    // The id is chosen before the view is built, so the picker must restore "300" once the
    // categories arrive.
    mainCategories.setSelectedId("300");
    SettingsView view(env());
    view.show();
    QComboBox *picker = view.mainCategoryPicker();
    // Three items means "Not set" plus both categories. The list fills asynchronously, so the test
    // waits for it.
    zd::test::waitUntil([&] { return picker->count() == 3; });
    EXPECT_EQ(picker->currentData().toString(), "300");
    EXPECT_EQ(picker->itemText(0), "Not set");
    // In English a label reads as the English name followed by the Chinese name in parentheses.
    // Under zh the order flips.
    EXPECT_EQ(picker->itemText(1), "Apparel (服装)");

    // Refills (a new language, a new list) store nothing.
    settings.set("ae_store_main_cat_id", "kept");
    l10n.setLang("zh");
    EXPECT_EQ(picker->itemText(1), "服装 (Apparel)");
    // A forced second load, awaited, refills the picker once more without touching the stored
    // value.
    zd::test::await(mainCategories.loadCategories(true));
    EXPECT_EQ(settings.string("ae_store_main_cat_id"), "kept");

    // A wheel turned over the picker while scrolling the screen changes nothing.
    QWheelEvent wheel(QPointF(5, 5), picker->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // A delta of -120 is one notch down, sent straight to the picker at a point inside it.
    QCoreApplication::sendEvent(picker, &wheel);
    EXPECT_EQ(picker->currentData().toString(), "300");
    EXPECT_EQ(settings.string("ae_store_main_cat_id"), "kept");

    // Only a real choice stores, and it writes both the id and the English name. Choosing "Not
    // set" at index 0 clears the id to empty.
    picker->setCurrentIndex(1);
    EXPECT_EQ(settings.string("ae_store_main_cat_id"), "200");
    EXPECT_EQ(settings.string("ae_store_main_cat_name"), "Apparel");
    picker->setCurrentIndex(0);
    EXPECT_EQ(settings.string("ae_store_main_cat_id"), "");
}

TEST_F(SettingsViewTest, ProviderModelMirrorAndWarningFollowThePickers)
{
    // The view starts on deepseek, whose default model is expected to be deepseek-chat. The mirror
    // field stays hidden because only api-mirror uses it.
    settings.set("llm_provider", "deepseek");
    SettingsView view(env());
    view.show();
    // Lets the show and layout settle before any visibility check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.modelPicker()->isVisible());
    EXPECT_EQ(view.modelPicker()->currentText(), "deepseek-chat");
    EXPECT_FALSE(view.mirrorField()->isVisible());

    // A weak model shows its warning at once.
    view.modelPicker()->setCurrentIndex(view.modelPicker()->findText("deepseek-coder"));
    // The model changes at once, with no Save, and the English warning for this model must be
    // among the visible texts.
    EXPECT_EQ(view.model().selectedModel(), "deepseek-coder");
    const QStringList shown = zd::test::visibleTexts(&view);
    EXPECT_TRUE(shown.contains(*zd::modelToolUseWarning("deepseek-coder", "en")));
    // The warning carries its own mark: no symbol stands beside it.
    for (const QLabel *label : view.findChildren<QLabel *>()) {
        // Any visible label carrying the warning sign must not sit inside a SymbolLine, which
        // would put a second mark beside it.
        if (label->isVisible() && label->text().contains(QStringLiteral("⚠"))) {
            EXPECT_EQ(dynamic_cast<const zd::SettingsWidgets::SymbolLine *>(label->parentWidget()), nullptr);
        }
    }

    // The provider is chosen by its data id. The model picker then resets to that provider's
    // default model, and the mirror field appears filled with kDefaultMirrorBase.
    view.providerPicker()->setCurrentIndex(view.providerPicker()->findData("api-mirror"));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.model().provider(), "api-mirror");
    EXPECT_EQ(view.providerPicker()->currentText(), "API Mirror (China Proxy)");
    EXPECT_EQ(view.modelPicker()->currentText(), zd::findLLMProvider("api-mirror")->defaultModel);
    EXPECT_TRUE(view.mirrorField()->isVisible());
    EXPECT_EQ(view.mirrorField()->text(), QString::fromLatin1(zd::kDefaultMirrorBase));
    // Nothing is stored before Save.
    EXPECT_EQ(settings.string("llm_provider"), "deepseek");

    // The language is stored at once.
    view.languageButton("zh")->click();
    // Unlike the provider, the language applies and persists on the click itself.
    EXPECT_EQ(l10n.lang(), "zh");
    EXPECT_EQ(settings.string("app_language"), "zh");
    // The provider's name follows it; the stored id stays.
    EXPECT_EQ(view.providerPicker()->currentText(), "API 镜像 (China Proxy)");
    EXPECT_EQ(view.model().provider(), "api-mirror");
}

// The wheel turned over a picker or number field of a scrolling page, focused after a choice
// and closed, scrolls the page and leaves the value; on a sheet that does not scroll it does
// nothing. Fields the page gets later obey the same rule.
TEST_F(SettingsViewTest, TheWheelScrollsThePageOverItsFieldsAndChangesNoValue)
{
    settings.set("llm_provider", "deepseek");
    SettingsView view(env());
    // The window is small enough for the page to scroll, which the scroll check at the end of each
    // case needs.
    view.resize(700, 400);
    view.show();
    view.activateWindow();
    // Focus is only granted in an active window, and the cases below assert that their field has
    // focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // The spin box joins the section's layout after the view was built. It checks that the wheel
    // guard also reaches fields added later.
    auto *spin = new QSpinBox;
    spin->setRange(0, 100);
    spin->setValue(40);
    view.apiKeysSection()->layout()->addWidget(spin);
    // The sheet is its own window, built on the environment's self-hosted store.
    zd::AddSelfHostedStoreSheet sheet(selfHostedStores);
    sheet.show();
    QCoreApplication::processEvents();

    // Returns the index for a combo box and otherwise the spin box value. The cases list only
    // these two kinds.
    const auto valueOf = [](QWidget *field) {
        if (auto *picker = qobject_cast<QComboBox *>(field))
            return picker->currentIndex();
        return qobject_cast<QSpinBox *>(field)->value();
    };
    // The view's only scroll area; its vertical bar is what the wheel should move.
    QScrollBar *page = view.findChild<QScrollArea *>()->verticalScrollBar();
    const struct {
        const char *name;
        QWidget *field;
        QScrollBar *scrolled; // none: a sheet without a scroll area
    } cases[] = {
        {"provider picker", view.providerPicker(), page},
        {"model picker", view.modelPicker(), page},
        {"number field added later", spin, page},
        {"picker of a sheet", sheet.frameworkPicker(), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each field's own window is activated, since the sheet is a separate window from the
        // view.
        c.field->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(c.field->window()));
        c.field->setFocus();
        ASSERT_TRUE(c.field->hasFocus());
        // Starting at the top means a positive value afterwards proves the wheel scrolled the
        // page.
        if (c.scrolled)
            c.scrolled->setValue(0);
        const int before = valueOf(c.field);
        // Down, up, down: a field that took the notches would end one step off. The page nets one
        // notch down from the top.
        for (const int notch : {-120, 120, -120}) {
            QWheelEvent wheel(QPointF(5, 5), c.field->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, notch),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(c.field, &wheel);
        }
        EXPECT_EQ(valueOf(c.field), before);
        if (c.scrolled) {
            EXPECT_GT(c.scrolled->value(), 0);
        }
    }
    EXPECT_EQ(view.model().provider(), "deepseek");
    // None of the wheel events moved the provider or marked the choice as changed.
    EXPECT_FALSE(view.model().choiceChanged());
}

// What a Save shows: one success line without a cloud account (whose key is marked as kept on
// this computer), the one honest line when the account's update fails, in the interface
// language.
TEST_F(SettingsViewTest, ASaveSaysTrulyWhatItDidInOneLine)
{
    // A local port held by this socket serves as the cloud address that cannot be reached in the
    // last case.
    zd::test::LoopbackSocket unused(zd::test::LoopbackSocket::BoundOnly);
    ASSERT_TRUE(unused.isOpen());
    zd::User account{7, "ann@shop.example", "Ann", "admin"};
    // Every account update is answered with 503. Its message must reappear in the line of the
    // refusing-cloud case.
    server.reply("PUT", "/api/auth/settings",
                 FakeResponse::json(R"({"message":"Settings are read-only during maintenance"})", 503));
    const struct {
        const char *name;
        const char *lang;
        std::optional<zd::User> user;
        QString cloud;
        QString line;
        QString keyMark;
    } cases[] = {
        {"the guest", "en", zd::AuthService::guestUser(), server.url("/api"), "Saved successfully",
         "API key saved on this computer"},
        {"the guest, in Chinese", "zh", zd::AuthService::guestUser(), server.url("/api"), "保存成功",
         "API 密钥已保存在本机"},
        {"an account the cloud refuses", "en", account, server.url("/api"),
         "Saved on this computer; your account could not be updated: Settings are read-only during maintenance", ""},
        {"an account whose cloud cannot be reached", "zh", account,
         "http://127.0.0.1:" + QString::number(unused.port()) + "/api",
         "已保存在本机；未能更新你的账号：无法连接服务器（连接被拒绝）", ""},
    };
    // Both language forms of the success line, used to catch a second outcome line shown beside
    // the expected one.
    const QStringList outcomes{"Saved successfully", "保存成功"};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no stored key, so the typed key is the only one there is.
        zd::KeychainHelper::remove("llm_api_key");
        l10n.setLang(c.lang);
        auth.setUser(c.user);
        // Each case sets its own cloud base; the last one points at the unreachable port.
        client.setBaseURL(c.cloud);
        // Clears the request log so that the update count below belongs to this case alone.
        server.clearRequests();
        SettingsView view(env());
        view.show();
        // Only an account keeps a name: the guest cannot type one that a Save would drop.
        EXPECT_EQ(view.nameField()->isReadOnly(), c.user->isLocalGuest());
        QTest::keyClicks(view.apiKeyField(), "sk-typed");
        view.saveButton()->click();
        // The Save may wait on the network, so the test waits until either a success or an error
        // is set.
        ASSERT_TRUE(zd::test::waitUntil([&] { return view.model().saved() || view.model().saveError(); }));
        const QStringList shown = zd::test::visibleTexts(&view);
        EXPECT_TRUE(shown.contains(c.line)) << shown.join(" | ").toStdString();
        // No second line about the same Save beside it.
        for (const QString &text : shown) {
            if (text != c.line) {
                EXPECT_FALSE(outcomes.contains(text) || text.contains("could not be updated") ||
                             text.contains("未能更新"))
                    << text.toStdString();
            }
        }
        // The kept-key mark appears exactly when the case expects one, which is only for the
        // guest.
        EXPECT_EQ(!c.keyMark.isEmpty(), shown.contains(c.keyMark));
        // The guest's Save asks no cloud; the refusing cloud heard the account's update.
        const std::vector<FakeRequest> requests = server.requests();
        const auto updates = std::count_if(requests.begin(), requests.end(),
                                           [](const FakeRequest &r) { return r.path == "/api/auth/settings"; });
        // Only the refusing case reaches the fake server. The guest sends nothing, and the
        // unreachable case points at another port.
        EXPECT_EQ(updates, c.name == std::string("an account the cloud refuses") ? 1 : 0);
    }
}

TEST_F(SettingsViewTest, TheDeveloperGroupStartsClosedAndItsFieldsReachTheModel)
{
    SettingsView view(env());
    view.resize(700, 900);
    view.show();
    zd::DeveloperSection *developer = view.developerSection();
    // The group starts closed and hides its fields; clicking its toggle opens it.
    EXPECT_FALSE(developer->group()->isOpen());
    EXPECT_FALSE(developer->dbField(0)->isVisible());
    developer->group()->toggle()->click();
    EXPECT_TRUE(developer->dbField(0)->isVisible());
    EXPECT_EQ(developer->dbField(0)->text(), "localhost");

    // The typed text begins with a space, yet the stored port is still the integer 8080.
    QTest::keyClicks(developer->bridgeField(1), " 8080");
    developer->saveBridgeButton()->click();
    EXPECT_EQ(settings.integer("inchrome_port"), 8080);
    // The mode switch stores at once, with no separate Save.
    developer->rdMode()->click();
    EXPECT_TRUE(settings.boolean("rd_mode"));

    QTest::keyClicks(view.apiKeysSection()->fields()[0], "tencent-id");
    view.apiKeysSection()->saveButton()->click();
    // The first key field is stored in the keychain under tencent_secret_id by the section's own
    // Save button.
    EXPECT_EQ(zd::KeychainHelper::load("tencent_secret_id"), "tencent-id");
}

TEST_F(SettingsViewTest, SetupPageReturnReachesDoneAndChangesNothing)
{
    // A home with settings, secrets and a store, to compare byte for byte afterwards.
    settings.set("llm_provider", "qwen");
    zd::KeychainHelper::save("llm_api_key", "sk-1");
    // A setting, a secret and a product row give the home real content to compare.
    store().runSQL("INSERT INTO products(status) VALUES ('discovered')");
    // Maps each file path under home, hidden files and subdirectories included, to its bytes.
    const auto snapshot = [this] {
        QMap<QString, QByteArray> files;
        QDirIterator it(home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(path, zd::test::readFile(path));
        }
        return files;
    };
    const QMap<QString, QByteArray> atStart = snapshot();
    // The page is built without the test environment.
    SetupWizardView page;
    page.resize(800, 700);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    EXPECT_EQ(page.step(), SetupWizardView::Step::welcome);
    EXPECT_FALSE(page.advancedGroup()->isOpen());
    // The advanced group is opened before Return to show that an open group does not stop the step
    // from advancing.
    page.advancedGroup()->setOpen(true);

    // From welcome, Return goes straight to done.
    QTest::keyClick(&page, Qt::Key_Return);
    EXPECT_EQ(page.step(), SetupWizardView::Step::done);
    EXPECT_FALSE(page.changeSettingsGroup()->isOpen());
    // The group is opened here so that the second Return is checked with it open.
    page.changeSettingsGroup()->setOpen(true);
    // Done is final: Return does nothing more.
    QTest::keyClick(&page, Qt::Key_Return);
    EXPECT_EQ(page.step(), SetupWizardView::Step::done);
    // Settings, secrets, the store and every other file are as they were.
    EXPECT_EQ(snapshot(), atStart);
}

} // namespace
