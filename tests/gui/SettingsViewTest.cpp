// The Settings screen and the setup page as widgets: where they stand in the shell, what their
// controls store, and every text they show in both interface languages.
#include "GuiTestSupport.h"

#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "core/env/ProjectEnvFiles.h"
#include "core/secrets/KeychainHelper.h"
#include "gui/FixedTexts.h"
#include "gui/settings/DeveloperSection.h"
#include "gui/settings/PipelineApiKeysSection.h"
#include "gui/settings/SettingsModel.h"
#include "gui/settings/SettingsView.h"
#include "gui/settings/SettingsWidgets.h"
#include "gui/settings/SettingsWindow.h"
#include "gui/setup/SetupWizardView.h"
#include "gui/shell/MainView.h"
#include "gui/widgets/DisclosureGroup.h"
#include "llm/LLMProviderConfig.h"
#include "llm/ToolUseQuality.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QWheelEvent>

using zd::SettingsView;
using zd::SetupWizardView;
using zd::UserDefaults;
using zd::test::FakeResponse;

namespace {

const QByteArray kCategories = R"([{"cat_id":"200","name_en":"Apparel","name_zh":"服装"},
                                   {"cat_id":"300","name_en":"Home","name_zh":"家居"}])";
const QStringList kLanguages{QStringLiteral("zh"), QStringLiteral("en")};

// Every text `root` shows: labels, buttons, group titles, tool tips, placeholders and the
// entries of pickers, of the widgets that would be visible with it.
QStringList shownTexts(const QWidget *root)
{
    QCoreApplication::processEvents();
    QStringList texts;
    const auto add = [&texts](const QString &text) {
        if (!text.isEmpty())
            texts << text;
    };
    QList<const QWidget *> widgets{root};
    for (const QWidget *child : root->findChildren<QWidget *>())
        widgets << child;
    for (const QWidget *widget : widgets) {
        if (widget != root && !widget->isVisibleTo(root))
            continue;
        add(widget->toolTip());
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            add(label->text());
        else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            add(button->text());
        else if (const auto *box = qobject_cast<const QGroupBox *>(widget))
            add(box->title());
        else if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
            add(edit->placeholderText());
        else if (const auto *combo = qobject_cast<const QComboBox *>(widget)) {
            for (int i = 0; i < combo->count(); ++i)
                add(combo->itemText(i));
        }
    }
    return texts;
}

// The texts of a language's table as the program has it built in.
QStringList languageTable(const QString &lang)
{
    QFile file(QStringLiteral(":/i18n/") + lang + QStringLiteral(".json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList texts;
    for (const QJsonValue &value : QJsonDocument::fromJson(file.readAll()).object())
        texts << value.toString();
    return texts;
}

// Whether `text` is one of `allowed`, or one of them with values in place of "%1" and "%2".
bool isOneOf(const QString &text, const QStringList &allowed)
{
    for (const QString &candidate : allowed) {
        if (candidate == text)
            return true;
        if (!candidate.contains(QLatin1Char('%')))
            continue;
        QStringList pieces;
        for (const QString &piece : candidate.split(QRegularExpression(QStringLiteral("%[12]"))))
            pieces << QRegularExpression::escape(piece);
        if (QRegularExpression(QStringLiteral("\\A") + pieces.join(QStringLiteral(".+")) + QStringLiteral("\\z"))
                .match(text)
                .hasMatch())
            return true;
    }
    return false;
}

class SettingsViewTest : public zd::test::GuiTest {
protected:
    SettingsViewTest() { server.reply("GET", "/api/reference/ae-main-categories", FakeResponse::json(kCategories)); }

    // Checks every text `root` shows in the current language against the language's table,
    // the fixed texts and `data` (names, addresses, the services' own messages).
    void expectOnlyKnownTexts(const QWidget *root, const char *state, const QStringList &data)
    {
        const QStringList allowed = languageTable(l10n.lang()) + zd::FixedTexts::all() + data;
        const QStringList shown = shownTexts(root);
        EXPECT_FALSE(shown.isEmpty()) << state;
        for (const QString &text : shown) {
            EXPECT_TRUE(isOneOf(text, allowed))
                << state << " (" << l10n.lang().toStdString() << "): \"" << text.toStdString() << "\"";
        }
    }

    // The names and model names of the provider table, which the pickers list.
    static QStringList providerTexts()
    {
        QStringList texts;
        for (const zd::LLMProviderConfig &row : zd::LLM_PROVIDERS())
            texts << row.name << row.models;
        return texts;
    }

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
    EXPECT_NE(&first->model(), &second->model());

    zd::SettingsWindow window(env());
    const QList<SettingsView *> inWindow = window.findChildren<SettingsView *>();
    ASSERT_EQ(inWindow.size(), 1);
    EXPECT_NE(&inWindow[0]->model(), &second->model());
}

TEST_F(SettingsViewTest, TheMainCategoryIsStoredWhenChosenAndOnlyThen)
{
    mainCategories.setSelectedId("300");
    SettingsView view(env());
    view.show();
    QComboBox *picker = view.mainCategoryPicker();
    zd::test::waitUntil([&] { return picker->count() == 3; });
    EXPECT_EQ(picker->currentData().toString(), "300");
    EXPECT_EQ(picker->itemText(0), "Not set");
    EXPECT_EQ(picker->itemText(1), "Apparel (服装)");

    // Refills (a new language, a new list) store nothing.
    settings.set("ae_store_main_cat_id", "kept");
    l10n.setLang("zh");
    EXPECT_EQ(picker->itemText(1), "服装 (Apparel)");
    zd::test::await(mainCategories.loadCategories(true));
    EXPECT_EQ(settings.string("ae_store_main_cat_id"), "kept");

    // A wheel turned over the picker while scrolling the screen changes nothing.
    QWheelEvent wheel(QPointF(5, 5), picker->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(picker, &wheel);
    EXPECT_EQ(picker->currentData().toString(), "300");
    EXPECT_EQ(settings.string("ae_store_main_cat_id"), "kept");

    picker->setCurrentIndex(1);
    EXPECT_EQ(settings.string("ae_store_main_cat_id"), "200");
    EXPECT_EQ(settings.string("ae_store_main_cat_name"), "Apparel");
    picker->setCurrentIndex(0);
    EXPECT_EQ(settings.string("ae_store_main_cat_id"), "");
}

TEST_F(SettingsViewTest, ProviderModelMirrorAndWarningFollowThePickers)
{
    settings.set("llm_provider", "deepseek");
    SettingsView view(env());
    view.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.modelPicker()->isVisible());
    EXPECT_EQ(view.modelPicker()->currentText(), "deepseek-chat");
    EXPECT_FALSE(view.mirrorField()->isVisible());

    // A weak model shows its warning at once.
    view.modelPicker()->setCurrentIndex(view.modelPicker()->findText("deepseek-coder"));
    EXPECT_EQ(view.model().selectedModel(), "deepseek-coder");
    const QStringList shown = zd::test::visibleTexts(&view);
    EXPECT_TRUE(shown.contains(*zd::modelToolUseWarning("deepseek-coder", "en")));

    view.providerPicker()->setCurrentIndex(view.providerPicker()->findData("api-mirror"));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.model().provider(), "api-mirror");
    EXPECT_EQ(view.modelPicker()->currentText(), zd::findLLMProvider("api-mirror")->defaultModel);
    EXPECT_TRUE(view.mirrorField()->isVisible());
    EXPECT_EQ(view.mirrorField()->text(), QString::fromLatin1(zd::kDefaultMirrorBase));
    // Nothing is stored before Save.
    EXPECT_EQ(settings.string("llm_provider"), "deepseek");

    // The language is stored at once.
    view.languageButton("zh")->click();
    EXPECT_EQ(l10n.lang(), "zh");
    EXPECT_EQ(settings.string("app_language"), "zh");
}

TEST_F(SettingsViewTest, TheDeveloperGroupStartsClosedAndItsFieldsReachTheModel)
{
    SettingsView view(env());
    view.resize(700, 900);
    view.show();
    zd::DeveloperSection *developer = view.developerSection();
    EXPECT_FALSE(developer->group()->isOpen());
    EXPECT_FALSE(developer->dbField(0)->isVisible());
    developer->group()->toggle()->click();
    EXPECT_TRUE(developer->dbField(0)->isVisible());
    EXPECT_EQ(developer->dbField(0)->text(), "localhost");

    QTest::keyClicks(developer->bridgeField(1), " 8080");
    developer->saveBridgeButton()->click();
    EXPECT_EQ(settings.integer("inchrome_port"), 8080);
    developer->rdMode()->click();
    EXPECT_TRUE(settings.boolean("rd_mode"));

    QTest::keyClicks(view.apiKeysSection()->fields()[0], "tencent-id");
    view.apiKeysSection()->saveButton()->click();
    EXPECT_EQ(zd::KeychainHelper::load("tencent_secret_id"), "tencent-id");
}

TEST_F(SettingsViewTest, EveryShownTextComesFromTheTablesInEveryState)
{
    const zd::User user{7, "ann@shop.example", "Ann", "admin", "deepseek", true};
    auth.setUser(user);
    const QString dataDir = zd::Paths::databaseFile();
    QDir().mkpath(zd::ProjectEnvFiles::projectsRoot() + "/1688_scrapper");
    zd::test::writeFile(zd::ProjectEnvFiles::envPath("1688_scrapper"), "A=\xfe\n");
    server.reply("PUT", "/api/auth/settings", FakeResponse::json(R"({"message":"No LLM API key"})", 400));
    zd::PipelineDB noClient({homeFile("no/mysql")});
    const zd::GuiEnvironment environment{auth, oauth, l10n, env().store, bridge, mainCategories, noClient};

    for (const QString &lang : kLanguages) {
        l10n.setLang(lang);
        SettingsView view(environment);
        view.resize(800, 1000);
        view.show();
        zd::test::waitUntil([&] { return view.mainCategoryPicker()->count() == 3; });
        QStringList data = providerTexts() + QStringList{user.name, user.email, user.role, dataDir};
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
        zd::test::await(view.model().save());
        ASSERT_TRUE(view.model().saveError());
        data << *view.model().saveError();
        zd::test::await(view.model().testDBConnection());
        view.model().saveApiKeys();
        view.model().saveInChromeSettings();
        view.model().saveLocalLLMSettings();
        ASSERT_EQ(view.model().apiKeysEnvProblems().size(), 1u);
        data << view.model().apiKeysEnvProblems()[0].path;
        expectOnlyKnownTexts(&view, "everything open", data);
    }
}

TEST_F(SettingsViewTest, SetupPageReturnReachesDoneAndChangesNothing)
{
    // A home with settings, secrets and a store, to compare byte for byte afterwards.
    settings.set("llm_provider", "qwen");
    zd::KeychainHelper::save("llm_api_key", "sk-1");
    store().runSQL("INSERT INTO products(status) VALUES ('discovered')");
    const auto snapshot = [this] {
        QMap<QString, QByteArray> files;
        QDirIterator it(home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(path, zd::test::readFile(path));
        }
        return files;
    };
    for (const QString &lang : kLanguages) {
        l10n.setLang(lang);
        const QMap<QString, QByteArray> atStart = snapshot();
        SetupWizardView page;
        page.resize(800, 700);
        page.show();
        page.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
        EXPECT_EQ(page.step(), SetupWizardView::Step::welcome);
        EXPECT_FALSE(page.advancedGroup()->isOpen());
        expectOnlyKnownTexts(&page, "welcome", {});
        page.advancedGroup()->setOpen(true);
        expectOnlyKnownTexts(&page, "welcome, advanced open", {});

        QTest::keyClick(&page, Qt::Key_Return);
        EXPECT_EQ(page.step(), SetupWizardView::Step::done);
        EXPECT_FALSE(page.changeSettingsGroup()->isOpen());
        page.changeSettingsGroup()->setOpen(true);
        expectOnlyKnownTexts(&page, "done", {zd::Paths::databaseFile()});
        // Done is final: Return does nothing more.
        QTest::keyClick(&page, Qt::Key_Return);
        EXPECT_EQ(page.step(), SetupWizardView::Step::done);
        // Settings, secrets, the store and every other file are as they were.
        EXPECT_EQ(snapshot(), atStart);
    }
}

} // namespace
