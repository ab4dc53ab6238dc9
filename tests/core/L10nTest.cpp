/*
 * Tests the localisation layer. The L10n text table has built-in English and Chinese defaults, and
 * a language file can replace either table or supply a language that has none. The chosen language
 * is persisted in UserDefaults and read back by the next L10n. Tests also cover the RD mode flag
 * and label, and Qt's own translations, which are installed and removed as the language changes.
 * Each test runs under TempHomeTest and hands L10n the i18n folder taken from homeFile. That
 * folder starts without files, and tests write language files into it. A lookup that finds no text
 * returns the key itself.
 */
#include "core/UserDefaults.h"
#include "core/l10n/L10n.h"
#include "core/l10n/QtTranslations.h"
#include "core/l10n/RDMode.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

using zd::L10n;
using zd::test::writeFile;

// Fixture over TempHomeTest. Every L10n here reads files(), except the default-constructed one
// that reads the compiled-in tables.
class L10nTest : public zd::test::TempHomeTest {
protected:
    // A folder without language files, or with the ones a test writes.
    QString files() const { return homeFile(QStringLiteral("i18n")); }
};

TEST_F(L10nTest, WithoutSettingOrFilesUsesBuiltInEnglish)
{
    // With no stored app_language and no files, the language is en and the built-in English table
    // answers. chat.retry is not in that table, so the key comes back unchanged.
    L10n l10n(files());
    EXPECT_EQ(l10n.lang(), QStringLiteral("en"));
    EXPECT_EQ(l10n.t(QStringLiteral("nav.chat")), QStringLiteral("Chat"));
    EXPECT_EQ(l10n.t(QStringLiteral("chat.retry")), QStringLiteral("chat.retry"));
}

TEST_F(L10nTest, SetLangSwitchesTableNotifiesAndPersists)
{
    {
        L10n l10n(files());
        // The spy counts langChanged emissions: one setLang to a new language gives exactly one.
        QSignalSpy changed(&l10n, &L10n::langChanged);
        l10n.setLang(QStringLiteral("zh"));
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(l10n.t(QStringLiteral("nav.logout")), QStringLiteral("退出登录"));
        l10n.setLang(QStringLiteral("fr")); // no table of its own: English
        EXPECT_EQ(l10n.t(QStringLiteral("nav.logout")), QStringLiteral("Logout"));
        // Set back to zh before the object is destroyed, so the setting read below is zh rather
        // than fr.
        l10n.setLang(QStringLiteral("zh"));
    }
    // setLang writes app_language into UserDefaults, and a fresh L10n starts from that value.
    EXPECT_EQ(zd::UserDefaults::standard().string(QStringLiteral("app_language")), QStringLiteral("zh"));
    L10n next(files());
    EXPECT_EQ(next.lang(), QStringLiteral("zh"));
    EXPECT_EQ(next.t(QStringLiteral("settings.save")), QStringLiteral("保存"));
}

TEST_F(L10nTest, FileTableReplacesBuiltInEntirelyAndBadFilesAreSkipped)
{
    // The zh file holds one key only, the en file has a non-string value, and de has no built-in
    // table at all.
    writeFile(files() + QStringLiteral("/zh.json"), R"({"chat.retry":"重试"})");
    writeFile(files() + QStringLiteral("/en.json"), R"({"nav.chat":"Chat","n":1})"); // not all texts
    writeFile(files() + QStringLiteral("/de.json"), R"({"nav.chat":"Unterhaltung"})");
    L10n l10n(files());
    // The en file holds a number, so it is rejected whole and the built-in English table stays.
    EXPECT_EQ(l10n.t(QStringLiteral("nav.tasks")), QStringLiteral("Tasks")) << "a bad file reads as absent";
    l10n.setLang(QStringLiteral("zh"));
    // The valid zh file replaces the whole built-in zh table, so keys it lacks come back as keys.
    EXPECT_EQ(l10n.t(QStringLiteral("chat.retry")), QStringLiteral("重试"));
    EXPECT_EQ(l10n.t(QStringLiteral("nav.chat")), QStringLiteral("nav.chat")) << "no fallback per key";
    l10n.setLang(QStringLiteral("de"));
    // A language with no built-in table uses its file when one exists; fr had no file and so got
    // English.
    EXPECT_EQ(l10n.t(QStringLiteral("nav.chat")), QStringLiteral("Unterhaltung"));
}

// The program's own tables, compiled into the library: both languages hold the same keys,
// including every built-in one and every key the screens look up.
TEST_F(L10nTest, BuiltInLanguageFilesCoverEveryKeyInUse)
{
    // Reads a table from the compiled-in :/i18n/ resources. A failed open is reported but still
    // yields an empty object, which then fails every later check.
    auto table = [](const QString &lang) {
        QFile file(QStringLiteral(":/i18n/") + lang + QStringLiteral(".json"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << lang.toStdString();
        return QJsonDocument::fromJson(file.readAll()).object();
    };
    const QJsonObject zh = table(QStringLiteral("zh"));
    const QJsonObject en = table(QStringLiteral("en"));
    // QJsonObject keeps its keys sorted, so comparing the lists checks that both files hold the
    // same key set.
    EXPECT_EQ(zh.keys(), en.keys());

    // Starts from every built-in zh key and adds the keys looked up elsewhere; each must be a
    // non-empty string in both files.
    QStringList used = L10n::zhDefaults().keys();
    used << "login.subtitle"
         << "chat.welcome_desc"
         << "chat.welcome_hint"
         << "chat.task_progress"
         << "chat.local_not_started"
         << "chat.start"
         << "chat.retry"
         << "chat.no_provider"
         << "chat.no_api_key"
         << "chat.local_not_ready_prefix"
         << "chat.local_not_ready_suffix"
         << "chat.local_no_server_suffix"
         << "custom_llm.title"
         << "custom_llm.desc"
         << "custom_llm.provider"
         << "custom_llm.model"
         << "custom_llm.cancel"
         << "custom_llm.confirm"
         << "tasks.pipelines"
         << "tasks.source_pipeline"
         << "tasks.platform_export"
         << "tasks.custom"
         << "tasks.create_pipeline"
         << "tasks.add_custom"
         << "tasks.system"
         << "tasks.tools"
         << "tasks.task_list"
         << "tasks.running"
         << "tasks.clear"
         << "tasks.pipeline_label"
         << "tasks.stop"
         << "tasks.step_count"
         << "tasks.params"
         << "tasks.running_state"
         << "tasks.browser_conflict"
         << "tasks.steps"
         << "tasks.select_hint"
         << "status.pipeline_status"
         << "status.refresh"
         << "status.source_pipeline"
         << "status.loading"
         << "status.no_data"
         << "status.empty_hint"
         << "settings.language"
         << "settings.personal"
         << "settings.name"
         << "settings.email"
         << "settings.role"
         << "settings.server"
         << "settings.api_url"
         << "settings.api_url_hint"
         << "settings.llm_config"
         << "settings.provider"
         << "settings.models"
         << "settings.api_key"
         << "settings.api_key_set"
         << "settings.saved_ok"
         << "settings.host"
         << "settings.port"
         << "settings.username"
         << "settings.password"
         << "settings.test_connection"
         << "settings.save_db"
         << "settings.saved"
         << "settings.db_hint"
         << "settings.conn_ok";
    for (const QString &key : used) {
        EXPECT_TRUE(zh.value(key).isString() && !zh.value(key).toString().isEmpty())
            << "zh lacks " << key.toStdString();
        EXPECT_TRUE(en.value(key).isString() && !en.value(key).toString().isEmpty())
            << "en lacks " << key.toStdString();
    }
    // The built-in texts and the files agree.
    for (auto it = L10n::enDefaults().begin(); it != L10n::enDefaults().end(); ++it)
        EXPECT_EQ(en.value(it.key()).toString(), it.value());
    // Every built-in entry, English above and Chinese here, must equal the file's text for the
    // same key.
    for (auto it = L10n::zhDefaults().begin(); it != L10n::zhDefaults().end(); ++it)
        EXPECT_EQ(zh.value(it.key()).toString(), it.value());
    // The database screen reads success from the check mark.
    EXPECT_TRUE(zh.value(QStringLiteral("settings.conn_ok")).toString().contains(QStringLiteral("✓")));
    EXPECT_TRUE(en.value(QStringLiteral("settings.conn_ok")).toString().contains(QStringLiteral("✓")));

    L10n l10n; // the default lookup finds them
    l10n.setLang(QStringLiteral("zh"));
    EXPECT_EQ(l10n.t(QStringLiteral("chat.retry")), zh.value(QStringLiteral("chat.retry")).toString());
}

TEST_F(L10nTest, RDModeFollowsTheSetting)
{
    // rd_mode is unset in the fresh home, so the mode is off and the product label shows; setting
    // it to true flips both on the next call.
    EXPECT_FALSE(zd::RDMode::isEnabled());
    EXPECT_EQ(zd::RDMode::label(), QStringLiteral("Product mode (category-agnostic)"));
    zd::UserDefaults::standard().set(QStringLiteral("rd_mode"), true);
    EXPECT_TRUE(zd::RDMode::isEnabled());
    EXPECT_TRUE(zd::RDMode::label().startsWith(QStringLiteral("R&D mode (")));
}

TEST_F(L10nTest, QtsOwnTextsFollowTheLanguageWhereTheirTranslationIsThere)
{
    const QString english = QStringLiteral("Look in:");
    const auto shown = [] { return QCoreApplication::translate("QFileDialog", "Look in:"); };
    // Every later check depends on Qt's Chinese catalog in the system folder, so the test stops
    // here when it is absent.
    ASSERT_TRUE(QFile::exists(zd::QtTranslations::systemFolder() + QStringLiteral("/qtbase_zh_CN.qm")))
        << "Qt's Chinese translation is missing: scripts/setup installs qt6-translations-l10n";
    L10n l10n(files());
    {
        // Bound to an L10n still on English, QtTranslations installs nothing, and QFileDialog's
        // text stays as written.
        zd::QtTranslations translations(l10n);
        EXPECT_FALSE(translations.isInstalled());
        EXPECT_EQ(shown(), english);
        // Switching to zh installs the catalog, and switching back to en below takes it out again.
        l10n.setLang(QStringLiteral("zh"));
        EXPECT_TRUE(translations.isInstalled());
        EXPECT_NE(shown(), english);
        EXPECT_FALSE(shown().isEmpty());
        l10n.setLang(QStringLiteral("en"));
        EXPECT_EQ(shown(), english);
        // Left on zh so that the QtTranslations object is destroyed while its catalog is
        // installed.
        l10n.setLang(QStringLiteral("zh"));
    }
    EXPECT_EQ(shown(), english) << "the translation goes with its owner";
    {
        zd::QtTranslations translations(l10n); // Chinese chosen before: at once
        EXPECT_TRUE(translations.isInstalled());
        EXPECT_NE(shown(), english);
    }
    // Without the file Qt's texts stay English, and the language still changes.
    zd::QtTranslations missing(l10n, files());
    EXPECT_FALSE(missing.isInstalled());
    EXPECT_EQ(shown(), english);
    EXPECT_EQ(l10n.t(QStringLiteral("nav.logout")), QStringLiteral("退出登录"));
}
