/*
 * Loads the interface texts of a language from a JSON file of strings, falling back to a built-in
 * table, and keeps the chosen language in the user settings. An instance holds its language and
 * table; loadStrings rebuilds the table whenever the language changes. tableOf is the single place
 * where a file is chosen or a fallback picked. The static textIn keeps its own mutex-guarded cache
 * of tables read from the built-in resources, independent of any instance and its folder.
 */
#include "core/l10n/L10n.h"

#include "core/UserDefaults.h"
#include "core/json/Json.h"

#include <QFile>

#include <map>
#include <mutex>

#include <optional>

// The language tables are Qt resources compiled into zd_core, a static library: the linker
// keeps them only when something refers to their registration, so it is called here (at
// global scope, as the macro requires).
static void initLanguageResources()
{
    Q_INIT_RESOURCE(i18n);
}

namespace zd {

namespace {

// The one settings key, read by the constructor and storedLang and written by setLang.
const QString kLangSetting = QStringLiteral("app_language");

std::optional<QMap<QString, QString>> readTable(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives nothing, as does one that is not a JSON object of
    // strings, so the caller falls back.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return json::parseStringMap(file.readAll());
}

} // namespace

L10n::L10n(QString resourceDir, QObject *parent) : QObject(parent), resourceDir_(std::move(resourceDir))
{
    // Resources are registered before loadStrings, which may read ":/i18n", and lang_ must be set
    // before the table is loaded.
    initLanguageResources();
    lang_ = UserDefaults::standard().string(kLangSetting).value_or(QStringLiteral("en"));
    loadStrings();
}

L10n &L10n::shared()
{
    static L10n *instance = new L10n(); // kept until the process ends
    return *instance;
}

QString L10n::t(const QString &key) const
{
    // A missing key shows as its own text, e.g. t("nav.unknown") gives "nav.unknown".
    return strings_.value(key, key);
}

void L10n::setLang(const QString &code)
{
    // The table is reloaded before langChanged is emitted, so a listener calling t() already gets
    // the new language. The signal is emitted on every call, even when the code is unchanged.
    lang_ = code;
    UserDefaults::standard().set(kLangSetting, code);
    loadStrings();
    emit langChanged();
}

void L10n::loadStrings()
{
    strings_ = tableOf(resourceDir_, lang_);
}

QMap<QString, QString> L10n::tableOf(const QString &resourceDir, const QString &lang)
{
    // E.g. "zh" with the default folder reads ":/i18n/zh.json". A file that is found replaces the
    // built-in table entirely, with no merging of missing keys.
    if (auto table = readTable(resourceDir + QLatin1Char('/') + lang + QStringLiteral(".json")))
        return std::move(*table);
    // Any code other than "zh", such as "fr", falls back to English.
    return lang == QLatin1String("zh") ? zhDefaults() : enDefaults();
}

QString L10n::storedLang()
{
    // Same default as the constructor, so both agree when the setting is unset.
    return UserDefaults::standard().string(kLangSetting).value_or(QStringLiteral("en"));
}

QString L10n::textIn(const QString &lang, const QString &key)
{
    // Registered here too, since textIn may run before any L10n exists.
    initLanguageResources();
    // These function-local statics are shared by every thread, and the lock covers both the lookup
    // and the first load. Each language's table is read once from ":/i18n", never from an
    // instance's folder, and never reloaded.
    static std::mutex mutex;
    static std::map<QString, QMap<QString, QString>> tables;
    const std::lock_guard lock(mutex);
    auto it = tables.find(lang);
    if (it == tables.end())
        it = tables.emplace(lang, tableOf(QStringLiteral(":/i18n"), lang)).first;
    return it->second.value(key, key);
}

const QMap<QString, QString> &L10n::zhDefaults()
{
    // Built once on first use; C++ makes that initialisation safe across threads, which textIn
    // relies on when it falls back.
    static const QMap<QString, QString> table{
        {QStringLiteral("nav.chat"), QStringLiteral("对话")},
        {QStringLiteral("nav.tasks"), QStringLiteral("任务")},
        {QStringLiteral("nav.status"), QStringLiteral("状态")},
        {QStringLiteral("nav.pipeline_settings"), QStringLiteral("流水线设置")},
        {QStringLiteral("nav.setup"), QStringLiteral("环境设置")},
        {QStringLiteral("nav.settings"), QStringLiteral("设置")},
        {QStringLiteral("nav.logout"), QStringLiteral("退出登录")},
        {QStringLiteral("nav.catalog"), QStringLiteral("商品目录")},
        {QStringLiteral("chat.new"), QStringLiteral("新对话")},
        {QStringLiteral("chat.input_placeholder"), QStringLiteral("输入消息...")},
        {QStringLiteral("chat.thinking"), QStringLiteral("思考中...")},
        {QStringLiteral("chat.error"), QStringLiteral("错误")},
        {QStringLiteral("chat.interrupt_hint"), QStringLiteral("发送将打断当前任务")},
        {QStringLiteral("chat.interrupt_send"), QStringLiteral("打断并发送")},
        {QStringLiteral("chat.stop_command"), QStringLiteral("停止")},
        {QStringLiteral("chat.messages_count"), QStringLiteral("条消息")},
        {QStringLiteral("tasks.run_task"), QStringLiteral("运行任务")},
        {QStringLiteral("tasks.run_pipeline"), QStringLiteral("运行流水线")},
        {QStringLiteral("settings.save"), QStringLiteral("保存")},
        {QStringLiteral("login.login"), QStringLiteral("登录")},
    };
    return table;
}

const QMap<QString, QString> &L10n::enDefaults()
{
    static const QMap<QString, QString> table{
        {QStringLiteral("nav.chat"), QStringLiteral("Chat")},
        {QStringLiteral("nav.tasks"), QStringLiteral("Tasks")},
        {QStringLiteral("nav.status"), QStringLiteral("Status")},
        {QStringLiteral("nav.pipeline_settings"), QStringLiteral("Pipeline Settings")},
        {QStringLiteral("nav.setup"), QStringLiteral("Setup")},
        {QStringLiteral("nav.settings"), QStringLiteral("Settings")},
        {QStringLiteral("nav.logout"), QStringLiteral("Logout")},
        {QStringLiteral("nav.catalog"), QStringLiteral("Catalog")},
        {QStringLiteral("chat.new"), QStringLiteral("New Chat")},
        {QStringLiteral("chat.input_placeholder"), QStringLiteral("Type a message...")},
        {QStringLiteral("chat.thinking"), QStringLiteral("Thinking...")},
        {QStringLiteral("chat.error"), QStringLiteral("Error")},
        {QStringLiteral("chat.interrupt_hint"), QStringLiteral("Send to interrupt current task")},
        {QStringLiteral("chat.interrupt_send"), QStringLiteral("Interrupt & Send")},
        {QStringLiteral("chat.stop_command"), QStringLiteral("Stop")},
        {QStringLiteral("chat.messages_count"), QStringLiteral("messages")},
        {QStringLiteral("tasks.run_task"), QStringLiteral("Run Task")},
        {QStringLiteral("tasks.run_pipeline"), QStringLiteral("Run Pipeline")},
        {QStringLiteral("settings.save"), QStringLiteral("Save")},
        {QStringLiteral("login.login"), QStringLiteral("Login")},
    };
    return table;
}

} // namespace zd
