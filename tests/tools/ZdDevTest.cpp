/*
 * Runs the zd-dev command-line tool as a child process and checks what each of its subcommands
 * prints and exits with: sql, macro, tasks, tool, chat and route. Every test gets a fresh
 * temporary home from TempHomeTest. Settings and keychain entries written by the test process
 * before a run reach the child through that shared home. zdDev gathers the exit code, stdout and
 * stderr into an Outcome, and the tests mostly compare these whole, byte for byte.
 */
#include "core/UserDefaults.h"
#include "core/secrets/KeychainHelper.h"
#include "llm/ScriptedModel.h"
#include "support/StartUpMacros.h"
#include "support/TempHome.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The result of one zdDev run; exitCode keeps -1 unless the child exited normally.
struct Outcome {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs zd-dev with the test's temporary home (the child inherits HOME and the XDG folders).
Outcome zdDev(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(ZD_DEV_EXECUTABLE), arguments);
    // Two minutes per run; if the child is still running then, the test fails but the outcome is
    // still read.
    EXPECT_TRUE(process.waitForFinished(120000)) << "zd-dev did not finish";
    // A crash maps to -1 so it cannot be mistaken for any exit code the tool returns.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

class ZdDevTest : public zd::test::TempHomeTest {};

TEST_F(ZdDevTest, SqlPrintsRowsAsJsonLinesOnTheHomesStore)
{
    // After this first run the store's database file must exist under the home, and the store must
    // be in WAL mode.
    const Outcome wal = zdDev({QStringLiteral("sql"), QStringLiteral("PRAGMA journal_mode")});
    EXPECT_EQ(wal.exitCode, 0) << wal.err.toStdString();
    EXPECT_EQ(wal.out, QByteArray("{\"journal_mode\":\"wal\"}\n"));
    EXPECT_TRUE(QFile::exists(homeFile(QStringLiteral("Library/Application Support/Zadodeduv/zadodeduv.sqlite"))));

    const Outcome rows = zdDev(
        {QStringLiteral("sql"), QStringLiteral("SELECT 1 AS a, NULL AS b, 'x' AS c UNION ALL SELECT 2, 'y', NULL")});
    EXPECT_EQ(rows.exitCode, 0) << rows.err.toStdString();
    EXPECT_EQ(rows.out, QByteArray("{\"a\":\"1\",\"b\":null,\"c\":\"x\"}\n{\"a\":\"2\",\"b\":\"y\",\"c\":null}\n"));
}

TEST_F(ZdDevTest, FailuresAndUnknownTasksHaveTheirExitCodes)
{
    // A failing query exits with 1, prints nothing on stdout and puts the database error on
    // stderr.
    const Outcome bad = zdDev({QStringLiteral("sql"), QStringLiteral("SELECT * FROM nowhere")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.out.isEmpty());
    EXPECT_TRUE(bad.err.startsWith("ZadodeduvDB(code: 1): SQLite prepare rc=1: no such table: nowhere"))
        << bad.err.toStdString();

    // An unknown macro task exits with 2, unlike a failed query's 1.
    const Outcome unknown = zdDev({QStringLiteral("macro"), QStringLiteral("no-such-task"), QStringLiteral("{}")});
    EXPECT_EQ(unknown.exitCode, 2);

    const Outcome tasks = zdDev({QStringLiteral("tasks")});
    EXPECT_EQ(tasks.exitCode, 0) << tasks.err.toStdString();
    // tasks prints one id per line, in the same order as the registered start-up ids.
    EXPECT_EQ(QString::fromUtf8(tasks.out).trimmed().split(QLatin1Char('\n')), zd::test::registeredStartUpIds());
}

TEST_F(ZdDevTest, MacroPrintsProgressLinesThenTheResultAsOneJsonLine)
{
    // The brand prefilter runs offline; on an empty store it reports its phases and finds nothing.
    const Outcome run =
        zdDev({QStringLiteral("macro"), QStringLiteral("task1b-brand-prefilter"), QStringLiteral(R"({"limit":5})")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // trimmed drops the final newline so the split has no empty last element; every line but the
    // last must match "progress N/M text".
    QList<QByteArray> lines = run.out.trimmed().split('\n');
    ASSERT_GE(lines.size(), 2);
    const QByteArray last = lines.takeLast();
    const QRegularExpression progress(QStringLiteral("^progress \\d+/\\d+ .*$"));
    for (const QByteArray &line : lines)
        EXPECT_TRUE(progress.match(QString::fromUtf8(line)).hasMatch()) << line.toStdString();
    const QJsonObject result = QJsonDocument::fromJson(last).object();
    // QJsonObject::keys returns its keys sorted, so the list is alphabetical whatever order the
    // tool wrote them in.
    EXPECT_EQ(result.keys(), (QStringList{QStringLiteral("failed"), QStringLiteral("metrics"),
                                          QStringLiteral("succeeded"), QStringLiteral("summary")}));
    EXPECT_EQ(result.value(QStringLiteral("succeeded")), QJsonValue(0));
    EXPECT_TRUE(result.value(QStringLiteral("metrics")).isObject());
}

TEST_F(ZdDevTest, ToolRunsOneChatToolAndShowsTheRememberedTab)
{
    const QString projects = homeFile(QStringLiteral("projects"));
    zd::test::writeFile(projects + QStringLiteral("/ebay/a.txt"), "first\nsecond\n");
    // The tool's file tools work under setup_install_dir, so the setting is written before the
    // child runs.
    zd::UserDefaults::standard().set(QStringLiteral("setup_install_dir"), projects);

    const Outcome list = zdDev({QStringLiteral("tool"), QStringLiteral("list_files"), QStringLiteral("{}")});
    EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
    // list_files prints the top level with folders ending in "/"; the remembered tab goes to
    // stderr, as "none" when --tab is not given.
    EXPECT_EQ(list.out, QByteArray("ebay/\n"));
    EXPECT_EQ(list.err, QByteArray("tab: none\n"));

    const Outcome read = zdDev({QStringLiteral("tool"), QStringLiteral("--tab"), QStringLiteral("7"),
                                QStringLiteral("read_file"), QStringLiteral(R"({"path":"ebay/a.txt","limit":1})")});
    EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
    // With limit 1 only the first line is shown, numbered and tab-separated, then a count of the
    // rest; the trailing newline makes an empty third line, hence "2 more lines, total 3".
    EXPECT_EQ(read.out, QByteArray("1\tfirst\n... (2 more lines, total 3)\n"));
    EXPECT_EQ(read.err, QByteArray("tab: 7\n"));

    const Outcome failed =
        zdDev({QStringLiteral("tool"), QStringLiteral("read_file"), QStringLiteral(R"({"path":"../x"})")});
    // Tool errors exit with 1 and are printed on stdout as "Error: ..." text, not on stderr.
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, QByteArray("Error: Path outside project\n"));

    const Outcome unknown = zdDev({QStringLiteral("tool"), QStringLiteral("no_such_tool")});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.out, QByteArray("Error: Unknown tool no_such_tool\n"));
    // A tool command with no tool name is a usage error and exits with 2.
    EXPECT_EQ(zdDev({QStringLiteral("tool")}).exitCode, 2);
}

TEST_F(ZdDevTest, ChatStreamsOneTurnThenPrintsItsRecord)
{
    const QString projects = homeFile(QStringLiteral("projects"));
    QDir().mkpath(projects + QStringLiteral("/ebay"));
    zd::UserDefaults settings = zd::UserDefaults::standard();
    settings.set(QStringLiteral("setup_install_dir"), projects);
    settings.set(QStringLiteral("llm_provider"), QStringLiteral("api-mirror"));

    // Without a key the turn is refused with the chat's own message.
    const Outcome refused = zdDev({QStringLiteral("chat"), QStringLiteral("hello")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("No API key configured.")) << refused.err.toStdString();

    zd::test::ScriptedModel model;
    // The first scripted answer is text plus a list_files call and the second is the final text,
    // which makes two model rounds.
    model.answer(zd::test::ModelAnswer::call(QStringLiteral("list_files"), QStringLiteral("{}"),
                                             QStringLiteral("Let me look. ")));
    model.answer(zd::test::ModelAnswer::say(QStringLiteral("Your projects: ebay/. Done.")));
    // The mirror URL points at the scripted model's local server, so the child talks to it and not
    // to a real provider.
    settings.set(QStringLiteral("openai_mirror_url"), model.server().url(QStringLiteral("/v1")));
    zd::KeychainHelper::save(QStringLiteral("llm_api_key"), QStringLiteral("sk-test"));

    const Outcome chat = zdDev({QStringLiteral("chat"), QStringLiteral("list the files of my projects")});
    EXPECT_EQ(chat.exitCode, 0) << chat.err.toStdString();
    const QList<QByteArray> lines = chat.out.split('\n');
    // Four parts: the first round's text with the tool marker, the final text, the JSON record,
    // and the empty text after the last newline.
    ASSERT_EQ(lines.size(), 4) << chat.out.toStdString();
    EXPECT_EQ(lines[0], QByteArray("Let me look. 📁 list_files..."));
    EXPECT_EQ(lines[1], QByteArray("Your projects: ebay/. Done."));
    const QJsonObject record = QJsonDocument::fromJson(lines[2]).object();
    EXPECT_EQ(record.value(QStringLiteral("prompt")), QStringLiteral("list the files of my projects"));
    EXPECT_EQ(record.value(QStringLiteral("provider_id")), QStringLiteral("api-mirror"));
    EXPECT_EQ(record.value(QStringLiteral("llm_rounds")), 2);
    // 27 is the length of the final answer alone; the first round's "Let me look. " is not
    // counted.
    EXPECT_EQ(record.value(QStringLiteral("response_chars")), 27);
    // The tool saw the projects folder.
    const auto requests = model.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The second request ends with the tool's result as its last message, which shows list_files
    // ran in the child on the configured folder.
    EXPECT_EQ(requests[1].value(QStringLiteral("messages")).toArray().last()[QStringLiteral("content")],
              QStringLiteral("ebay/"));
}

TEST_F(ZdDevTest, RoutePrintsTheLabelAndAFixedAnswer)
{
    // A recognised request prints a single label line.
    const Outcome orders = zdDev({QStringLiteral("route"), QStringLiteral("查看 ebay 订单")});
    EXPECT_EQ(orders.exitCode, 0) << orders.err.toStdString();
    EXPECT_EQ(orders.out, QByteArray("platformGo:ebay:orders\n"));

    // An unrecognised text prints none; the third argument gives the language.
    const Outcome none = zdDev({QStringLiteral("route"), QStringLiteral("hi"), QStringLiteral("zh")});
    EXPECT_EQ(none.out, QByteArray("none\n"));

    // The language is the interface's when not given.
    zd::UserDefaults::standard().set(QStringLiteral("app_language"), QStringLiteral("zh"));
    const Outcome who = zdDev({QStringLiteral("route"), QStringLiteral("who are you?")});
    // Compared by prefix, since the static answer may go on after its first line.
    EXPECT_TRUE(who.out.startsWith("staticAnswer\n我是 Zadodeduv 的本地助手。\n")) << who.out.toStdString();
    const Outcome english = zdDev({QStringLiteral("route"), QStringLiteral("who are you?"), QStringLiteral("en")});
    EXPECT_TRUE(english.out.startsWith("staticAnswer\nI'm Zadodeduv's local assistant.\n")) << english.out.toStdString();
}

} // namespace
