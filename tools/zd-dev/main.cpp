// zd-dev: a developer's window into the program without its screens.
//   zd-dev sql "<statement>"            rows of the store of the current HOME, one JSON line each
//   zd-dev macro <task-id> '<json>'     runs a task macro, printing progress and the result
//   zd-dev tasks                        the registered task ids, in start-up order
//   zd-dev tool [--tab N] <name> '<json>'  runs one chat tool, printing its answer; the tab the
//                                       conversation remembers (N to begin with) goes to stderr
//   zd-dev chat "<message>"             one chat turn in the open conversation, its text printed
//                                       as it streams, then the turn record
//   zd-dev route "<text>" [zh|en]       the built-in model's rule for the text: its label or
//                                       "none", then a fixed answer's text (language: the
//                                       interface's when not given)
#include "agent/ChatController.h"
#include "agent/ChatToolExecutor.h"
#include "agent/ChatTools.h"
#include "agent/ConversationStore.h"
#include "agent/IntentRouter.h"
#include "app/MacroRegistration.h"
#include "core/Error.h"
#include "core/Paths.h"
#include "core/WhenReady.h"
#include "core/account/AuthService.h"
#include "core/files/AtomicFile.h"
#include "core/json/Json.h"
#include "core/l10n/L10n.h"
#include "core/store/ZadodeduvDB.h"
#include "core/telemetry/Telemetry.h"
#include "llm/LocalLLMRunner.h"
#include "tasks/TaskRegistry.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <curl/curl.h>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

namespace {

std::stop_source g_stop;

void out(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void err(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fputc('\n', stderr);
}

int usage()
{
    err(QStringLiteral("usage: zd-dev sql \"<statement>\" | zd-dev macro <task-id> '<json arguments>' | zd-dev tasks | "
                       "zd-dev tool [--tab N] <tool> '<json arguments>' | zd-dev chat \"<message>\" | "
                       "zd-dev route \"<text>\" [zh|en]"));
    return 2;
}

int runSql(const QString &sql)
{
    try {
        zd::ZadodeduvDB store(zd::Paths::databaseFile());
        for (const zd::Row &row : store.query(sql)) {
            QJsonObject object;
            for (const auto &[column, value] : row.columns())
                object.insert(column, value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null));
            out(zd::json::compact(object));
        }
        return 0;
    } catch (const std::exception &e) {
        err(zd::describeError(e));
        return 1;
    }
}

int runMacro(const QString &id, const QString &jsonArgs)
{
    zd::TaskRegistry registry;
    zd::registerAllMacros(registry);
    auto macro = registry.get(id);
    if (!macro) {
        err(QStringLiteral("unknown task: ") + id);
        return 2;
    }
    QVariantMap args;
    if (!jsonArgs.trimmed().isEmpty()) {
        try {
            args = zd::json::toVariantMap(zd::json::parseObject(jsonArgs.toUtf8()));
        } catch (const std::exception &e) {
            err(QStringLiteral("arguments: ") + zd::describeError(e));
            return 2;
        }
    }

    std::mutex printLock;
    auto progress = [&](const zd::TaskProgress &p) {
        std::lock_guard lock(printLock);
        out(QStringLiteral("progress %1/%2 %3")
                .arg(QString::number(p.current), QString::number(p.total), p.message)
                .toUtf8());
    };

    // Macros are blocking and belong on a worker thread, as in the program.
    int exitCode = 0;
    std::thread worker([&] {
        try {
            const zd::TaskResult result = macro->run(args, progress, g_stop.get_token());
            const QByteArray line = "{\"succeeded\":" + QByteArray::number(result.succeeded) +
                                    ",\"failed\":" + QByteArray::number(result.failed) +
                                    ",\"summary\":" + zd::json::compact(QJsonValue(result.summary)) +
                                    ",\"metrics\":" + zd::json::compact(QJsonObject::fromVariantMap(result.metrics)) +
                                    "}";
            std::lock_guard lock(printLock);
            out(line);
        } catch (const std::exception &e) {
            std::lock_guard lock(printLock);
            err(zd::describeError(e));
            exitCode = 1;
        }
    });
    worker.join();
    return exitCode;
}

// One tool of the program's table, as a chat turn runs it: on a worker thread, while this
// thread serves the objects tools reach with blockingCallOn. Ctrl-C ends a running command.
int runTool(QCoreApplication &app, QStringList arguments)
{
    std::optional<qint64> tab;
    if (arguments.size() >= 2 && arguments.at(0) == QLatin1String("--tab")) {
        bool ok = false;
        tab = arguments.at(1).toLongLong(&ok);
        if (!ok)
            return usage();
        arguments = arguments.mid(2);
    }
    if (arguments.isEmpty() || arguments.size() > 2)
        return usage();

    zd::registerAllMacros(zd::TaskRegistry::shared());
    const QString conversation = QStringLiteral("zd-dev");
    zd::TabMemory tabs;
    if (tab)
        tabs.setTab(conversation, *tab);
    zd::ChatToolExecutor executor(zd::ChatTools::standard(), zd::ToolTurn{conversation, tabs});

    QTimer interrupt;
    QObject::connect(&interrupt, &QTimer::timeout, [] {
        if (g_stop.stop_requested())
            zd::ProcessTracker::shared().cancel();
    });
    interrupt.start(100);

    QString answer;
    std::thread worker([&] {
        answer = executor.execute(arguments.at(0), arguments.value(1, QStringLiteral("{}")), g_stop.get_token());
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    worker.join();

    out(answer.toUtf8());
    const std::optional<qint64> remembered = tabs.tab(conversation);
    err(QStringLiteral("tab: ") + (remembered ? QString::number(*remembered) : QStringLiteral("none")));
    return answer.startsWith(QLatin1String("Error: ")) ? 1 : 0;
}

// One turn as the chat screen sends it: the settings, secrets and conversations of HOME, the
// program's tools and registered macros. The provider is the setting "llm_provider" (the
// account is not loaded); the built-in one has its local model started and awaited first.
// Ctrl-C stops the turn.
int runChat(QCoreApplication &app, const QString &message)
{
    zd::registerAllMacros(zd::TaskRegistry::shared());
    zd::AuthService auth;
    zd::ChatController chat(auth);
    zd::ConversationStore &store = zd::ConversationStore::shared();
    store.waitUntilLoaded();

    const std::optional<zd::LLMProviderConfig> provider = chat.llmProvider();
    if (provider && provider->id == QLatin1String(zd::kBuiltInProviderId)) {
        err(QStringLiteral("starting the local model..."));
        zd::whenFinished(zd::LocalLLMRunner::shared().ensureRunning(), &app,
                         [](const QFuture<void> &) { QCoreApplication::quit(); });
        app.exec();
        err(zd::LocalLLMRunner::shared().statusMessage());
    }

    // The turn's message is replaced as it streams (tool lines go when text follows them):
    // print what was added, or the whole text again on a new line.
    QString printed;
    QObject::connect(&store, &zd::ConversationStore::messageChanged, &app,
                     [&](const QString &conversationId, const QString &messageId) {
                         const QString content = store.messageContent(conversationId, messageId).value_or(QString());
                         const QString added = content.startsWith(printed)           ? content.mid(printed.size())
                                               : printed.endsWith(QLatin1Char('\n')) ? content
                                                                                     : QLatin1Char('\n') + content;
                         const QByteArray bytes = added.toUtf8();
                         std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
                         std::fflush(stdout);
                         printed = content;
                     });

    bool started = false;
    QObject::connect(&chat, &zd::ChatController::isStreamingChanged, [&] { started = started || chat.isStreaming(); });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (g_stop.stop_requested() && chat.isStreaming())
            chat.stop();
        if (!chat.isStreaming() && chat.runningTurns() == 0)
            QCoreApplication::quit();
    });
    // A check that refuses the turn writes into the open conversation: have one to read it from.
    if (!store.activeConversation())
        store.newConversation();
    chat.setInput(message);
    chat.interruptAndSend();
    // The send is queued: once it has run, the turn streams or a check refused it.
    QMetaObject::invokeMethod(
        &app, [&] { watch.start(50); }, Qt::QueuedConnection);
    app.exec();

    int exitCode = 0;
    if (!started) {
        const zd::LocalConversation *open = store.activeConversation();
        err(open && !open->messages.isEmpty() ? open->messages.last().content : QStringLiteral("nothing to send"));
        exitCode = 1;
    } else {
        std::fputc('\n', stdout);
        zd::Telemetry::shared().flush();
        try {
            out(zd::readWholeFile(zd::Telemetry::shared().logPath()).trimmed().split('\n').last());
        } catch (const std::exception &e) {
            err(zd::describeError(e));
        }
    }
    store.flush();
    zd::LocalLLMRunner::shared().stop();
    return exitCode;
}

// What the built-in model's rules make of a text, without running anything.
int runRoute(const QString &text, const QString &lang)
{
    const std::optional<zd::ZadodeduvMacroMatch> match = zd::zadodeduvMiniMacroMatch(text, lang);
    out(match ? match->kindLabel().toUtf8() : QByteArray("none"));
    if (match)
        if (const auto *fixed = std::get_if<zd::ZadodeduvMacroMatch::StaticAnswer>(&match->action))
            out(fixed->text.toUtf8());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The TLS library is set up on this thread, which lives to the end, rather than on the
    // first worker that sends a request (its state for that thread is freed as the worker
    // exits, racing the leak check of sanitizer builds at exit).
    curl_global_init(CURL_GLOBAL_DEFAULT);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Zadodeduv"));
    std::signal(SIGINT, [](int) { g_stop.request_stop(); });

    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty())
        return usage();
    const QString command = arguments.at(0);
    if (command == QLatin1String("sql") && arguments.size() == 2)
        return runSql(arguments.at(1));
    if (command == QLatin1String("macro") && (arguments.size() == 2 || arguments.size() == 3))
        return runMacro(arguments.at(1), arguments.value(2));
    if (command == QLatin1String("tool"))
        return runTool(app, arguments.mid(1));
    if (command == QLatin1String("chat") && arguments.size() == 2)
        return runChat(app, arguments.at(1));
    if (command == QLatin1String("route") && (arguments.size() == 2 || arguments.size() == 3))
        return runRoute(arguments.at(1), arguments.size() == 3 ? arguments.at(2) : zd::L10n::shared().lang());
    if (command == QLatin1String("tasks") && arguments.size() == 1) {
        zd::TaskRegistry registry;
        zd::registerAllMacros(registry);
        for (const QString &id : registry.ids())
            out(id.toUtf8());
        return 0;
    }
    return usage();
}
