/*
 * Runs SelfHostedPushRun against a fake push script in a temporary home and checks what reaches
 * the script, what the log holds and what the target store records. Each test sets the fake
 * script's behavior with scriptDoes and adds a target whose token goes to the secret file through
 * the store. It then starts a run and waits on its exit code. The log is a command-and-folder
 * header, the script's output and an exit line, and the fake script's ARGV, CWD, TOKEN and CHILD
 * lines in it show what the script received. Health runs write their outcome into the store, while
 * push runs leave status alone.
 */
#include "core/Paths.h"
#include "core/secrets/KeychainHelper.h"
#include "core/text/Text.h"
#include "selfhosted/SelfHostedPushRun.h"
#include "selfhosted/SelfHostedTargetStore.h"
#include "selfhosted/TargetFixtures.h"
#include "support/FakeTaskScript.h"
#include "support/Processes.h"
#include "support/TempHome.h"
#include "support/TestPrinters.h"
#include "support/Wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace zd {
namespace {

using Action = SelfHostedPushRun::Action;
using test::TempHomeTest;

// The stand-in script in place of the push script of a temporary home.
class SelfHostedPushRunTest : public TempHomeTest {
protected:
    // The words tell the fake script which behavior to act out when it is next run, e.g. --mode
    // argv to print its arguments as one JSON line.
    void scriptDoes(const QStringList &words) { script.does(words); }

    SelfHostedTarget addTarget(SelfHostedFramework framework, const QString &token,
                               const QString &name = QStringLiteral("Main Shop"),
                               std::optional<QString> apiVersion = std::nullopt)
    {
        SelfHostedTarget t = test::exampleTarget(framework, name);
        t.storeUrl = QStringLiteral("https://shop.example.com");
        t.apiVersion = std::move(apiVersion);
        store.add(t, token);
        return t;
    }

    // Starts a run and waits for its outcome.
    std::shared_ptr<SelfHostedPushRun> runToEnd(const SelfHostedTarget &target, Action action)
    {
        // The last argument reaches the script as --limit 5, and only for a push.
        auto run = SelfHostedPushRun::create(store, target, action, 5);
        run->start();
        // After a cancel, isRunning is already false while the exit code is still unset, so the
        // wait needs both.
        test::waitUntil([&] { return run->exitCode().has_value() && !run->isRunning(); });
        return run;
    }

    // Takes the first line that starts with ARGV and parses the rest as a JSON array of strings.
    // With no such line it returns an empty list, which fails any comparison with an expected
    // argv.
    static QStringList printedArgv(const QString &log)
    {
        const auto match =
            QRegularExpression(QStringLiteral("^ARGV (.*)$"), QRegularExpression::MultilineOption).match(log);
        if (!match.hasMatch())
            return {};
        QStringList words;
        for (const QJsonValue &value : QJsonDocument::fromJson(match.captured(1).toUtf8()).array())
            words << value.toString();
        return words;
    }

    // Built on the real script path, so every run finds the fake script there; the refusal test
    // deletes it to reach the missing-script path.
    test::FakeTaskScript script{SelfHostedPushRun::scriptPath()};
    // Backed by the standard defaults, which the outcome test reads back directly to check what
    // the store saved.
    SelfHostedTargetStore store{UserDefaults::standard()};
};

TEST_F(SelfHostedPushRunTest, ShopifyPushGetsTheOptionsInOrderAndTheLogOpensWithCommandAndFolder)
{
    const SelfHostedTarget target = addTarget(SelfHostedFramework::Shopify, QStringLiteral("shpat"),
                                              QStringLiteral("Main Shop"), QStringLiteral("2024-04"));
    scriptDoes({QStringLiteral("--mode"), QStringLiteral("argv")});
    const auto run = runToEnd(target, Action::Push);

    const QString script = SelfHostedPushRun::scriptPath();
    // Order: framework, URL, name, secret key, action, the framework's token variable name, then
    // the API version when set and the limit for a push.
    const QStringList expected{QStringLiteral("--framework"),    QStringLiteral("shopify"),
                               QStringLiteral("--store-url"),    QStringLiteral("https://shop.example.com"),
                               QStringLiteral("--store-name"),   QStringLiteral("Main Shop"),
                               QStringLiteral("--keychain-ref"), target.keychainRef,
                               QStringLiteral("--action"),       QStringLiteral("push"),
                               QStringLiteral("--token-env"),    QStringLiteral("SHOPIFY_ADMIN_TOKEN"),
                               QStringLiteral("--api-version"),  QStringLiteral("2024-04"),
                               QStringLiteral("--limit"),        QStringLiteral("5")};
    EXPECT_EQ(printedArgv(run->log()), expected);
    // The header is node, the script path and the words joined by single spaces without quoting.
    // Then comes the working folder, then a blank line before the script's first output.
    EXPECT_TRUE(run->log().startsWith(QStringLiteral("$ node ") + script + QLatin1Char(' ') +
                                      expected.join(QLatin1Char(' ')) + QStringLiteral("\ncwd: ") +
                                      SelfHostedPushRun::projectDir() + QStringLiteral("\n\nARGV ")));
    // The script prints its own working directory, in canonical form, so the project folder is
    // compared canonicalized.
    EXPECT_TRUE(run->log().contains(QStringLiteral("\nCWD ") + QDir(SelfHostedPushRun::projectDir()).canonicalPath() +
                                    QLatin1Char('\n')));
    // After the script's output, the run appends the exit line with the process's code.
    EXPECT_TRUE(run->log().endsWith(QStringLiteral("\n— process exited with code 0 —\n")));
    EXPECT_EQ(run->exitCode(), 0);
}

TEST_F(SelfHostedPushRunTest, WooCommerceTestHasNoLimitAndWordsReachTheScriptUnchanged)
{
    // Quotes, $, ;, backticks, a newline and trailing spaces: any shell parsing or trimming would
    // change what the script prints back.
    const QString name = QStringLiteral("it's \"$HOME\"; rm -rf ~\n`x` $(y)  ");
    // An empty but present API version.
    const SelfHostedTarget target =
        addTarget(SelfHostedFramework::WooCommerce, QStringLiteral("ck:cs"), name, QString());
    scriptDoes({QStringLiteral("--mode"), QStringLiteral("argv")});
    const auto run = runToEnd(target, Action::Health);

    // There is no --api-version for the empty version and no --limit for a health run.
    EXPECT_EQ(printedArgv(run->log()),
              (QStringList{QStringLiteral("--framework"), QStringLiteral("woocommerce"), QStringLiteral("--store-url"),
                           QStringLiteral("https://shop.example.com"), QStringLiteral("--store-name"), name,
                           QStringLiteral("--keychain-ref"), target.keychainRef, QStringLiteral("--action"),
                           QStringLiteral("health"), QStringLiteral("--token-env"),
                           QStringLiteral("WOOCOMMERCE_API_TOKEN")}));
}

TEST_F(SelfHostedPushRunTest, TokenReachesOnlyTheFrameworksVariable)
{
    // 18 characters, the last a space. The script prints the variable name, "set" and the value's
    // length, so 18 shows the token arrives untrimmed.
    const QString sentinel = QStringLiteral("SENTINEL-9f3c2b7a ");
    const SelfHostedTarget target = addTarget(SelfHostedFramework::OpenCart, sentinel);
    scriptDoes({QStringLiteral("--mode"), QStringLiteral("token")});
    const auto run = runToEnd(target, Action::Health);

    EXPECT_TRUE(run->log().contains(QStringLiteral("TOKEN OPENCART_API_KEY set 18\n"))) << run->log().toStdString();
    // The token itself never appears in the log, not even in the echoed command.
    EXPECT_FALSE(run->log().contains(QStringLiteral("SENTINEL")));
    // Nowhere on disk but in the secret file.
    QDirIterator files(home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path == KeychainHelper::storePath())
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_FALSE(file.readAll().contains("SENTINEL")) << path.toStdString();
    }
    // The secret file keeps the token byte for byte, trailing space included.
    EXPECT_TRUE(test::readFile(KeychainHelper::storePath()).contains("SENTINEL-9f3c2b7a "));
}

TEST_F(SelfHostedPushRunTest, RefusesWithoutScriptOrToken)
{
    struct Case {
        const char *name;
        bool script;
        std::optional<QString> token;
        int code;
        QString log;
    };
    const QString script = SelfHostedPushRun::scriptPath();
    // The refusal text names the script path and the project folder where the built project has to
    // go.
    const QString missingScript =
        QStringLiteral("❌ Script not found:\n   ") + script +
        QStringLiteral("\n\nThe push script is part of the 1688_scrapper task project, which does not come with "
                       "Zadodeduv: put the built project in ") +
        SelfHostedPushRun::projectDir() + QStringLiteral(".\n");
    const auto missingToken = [](const QString &key) {
        return QStringLiteral("❌ No API token found in Zadodeduv's secret file under '") + key +
               QStringLiteral("'.\n\nRe-add the connection from Self-hosted Stores so the token gets stored.\n");
    };
    // In this order: the script goes for the last two.
    const Case cases[] = {
        {"no token", true, std::nullopt, 2, QString()},
        {"empty token", true, QString(), 2, QString()},
        {"no script, no token", false, std::nullopt, 127, missingScript},
        {"no script", false, QStringLiteral("t"), 127, missingScript},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.script)
            QFile::remove(script);
        // Each case adds a new target, so the checks read targets().last(). An absent token is
        // made by saving an empty one and then deleting its key.
        const SelfHostedTarget target = addTarget(SelfHostedFramework::Shopify, c.token.value_or(QString()));
        if (!c.token)
            KeychainHelper::remove(target.keychainRef);
        auto run = SelfHostedPushRun::create(store, target, Action::Health, 5);
        // Refusal happens inside start and no process is spawned, so the run is finished, with its
        // code, as soon as start returns.
        run->start();
        EXPECT_FALSE(run->isRunning());
        // A missing or empty token gives 2 and a missing script gives 127. When both are missing,
        // the script check wins.
        EXPECT_EQ(run->exitCode(), c.code);
        EXPECT_EQ(run->log(), c.log.isEmpty() ? missingToken(target.keychainRef) : c.log);
        // A refused health run records no outcome, so the status stays unverified.
        EXPECT_EQ(store.targets().last().status, SelfHostedTarget::Status::Unverified);
    }
}

TEST_F(SelfHostedPushRunTest, CharacterSplitAcrossWritesArrivesWhole)
{
    const SelfHostedTarget target = addTarget(SelfHostedFramework::Shopify, QStringLiteral("t"));
    // The script writes the UTF-8 bytes of the two characters in separate writes that split a
    // character; the log must decode a character only once all its bytes are in.
    scriptDoes(
        {QStringLiteral("--mode"), QStringLiteral("split-utf8"), QStringLiteral("--text"), QStringLiteral("价格")});
    const auto run = runToEnd(target, Action::Push);
    // The header's blank line comes before the output, and a blank line separates it from the exit
    // line.
    EXPECT_TRUE(run->log().contains(QStringLiteral("\n\n价格\n\n— process exited with code 0 —\n")))
        << run->log().toStdString();
}

TEST_F(SelfHostedPushRunTest, OutputWrittenJustBeforeTheEndIsKept)
{
    const SelfHostedTarget target = addTarget(SelfHostedFramework::Shopify, QStringLiteral("t"));
    // 300 lines of 100 characters each (six digits, a space, 92 x, a newline), then LAST LINE just
    // before the exit.
    scriptDoes({QStringLiteral("--mode"), QStringLiteral("burst"), QStringLiteral("--lines"), QStringLiteral("300")});
    const auto run = runToEnd(target, Action::Push);
    // Output written right before the process ends still lands before the exit line.
    EXPECT_TRUE(run->log().endsWith(QStringLiteral("x\nLAST LINE\n\n— process exited with code 0 —\n")));
    // The 300th line is there, so this much output was not cut.
    EXPECT_TRUE(run->log().contains(QStringLiteral("\n000300 ")));
}

TEST_F(SelfHostedPushRunTest, FloodIsCutToTheLastCharactersBehindOneMarker)
{
    const SelfHostedTarget target = addTarget(SelfHostedFramework::Shopify, QStringLiteral("t"));
    // 600 lines of 100 characters, 60000 plus the header, run past the log limit.
    scriptDoes({QStringLiteral("--mode"), QStringLiteral("burst"), QStringLiteral("--lines"), QStringLiteral("600")});
    const auto run = runToEnd(target, Action::Push);

    const QString &log = run->log();
    const QString &marker = SelfHostedPushRun::truncationMarker();
    // The header is cut away too: the marker opens the log.
    ASSERT_TRUE(log.startsWith(marker));
    // Each cut removes the earlier marker with the old text, leaving exactly one.
    EXPECT_EQ(log.count(marker), 1);
    EXPECT_LE(text::graphemeCount(log), SelfHostedPushRun::kLogLimit);
    // What follows the marker is the end of what was written, without a gap.
    QString written;
    // Rebuilds exactly what the fake script wrote, in the same line format, then adds the exit
    // line the run appends.
    for (int i = 1; i <= 600; ++i)
        written += QString::number(i).rightJustified(6, QLatin1Char('0')) + QLatin1Char(' ') +
                   QString(92, QLatin1Char('x')) + QLatin1Char('\n');
    written += QStringLiteral("LAST LINE\n\n— process exited with code 0 —\n");
    const QString kept = log.mid(marker.size());
    // The tail is at least the keep size and a suffix of everything written, so nothing is missing
    // between the marker and the end.
    EXPECT_GE(kept.size(), SelfHostedPushRun::kLogKeep);
    EXPECT_TRUE(written.endsWith(kept));
}

TEST_F(SelfHostedPushRunTest, CancelEndsTheGroupAndATestBecomesFailed)
{
    const SelfHostedTarget target = addTarget(SelfHostedFramework::WooCommerce, QStringLiteral("t"));
    // A one-minute sleep, far longer than the test waits, so only the cancel can end it.
    scriptDoes({QStringLiteral("--mode"), QStringLiteral("sleep"), QStringLiteral("--ms"), QStringLiteral("60000")});
    auto run = SelfHostedPushRun::create(store, target, Action::Health, 5);
    run->start();
    // Waiting for the script's sleeping line makes the cancel hit a live process.
    ASSERT_TRUE(test::waitUntil([&] { return run->log().contains(QStringLiteral("sleeping\n")); }));

    run->cancel();
    // cancel returns at once, and the run no longer counts as running before the process is gone.
    EXPECT_FALSE(run->isRunning());
    EXPECT_FALSE(run->exitCode());
    // The exit code arrives later, once the process's end is seen.
    ASSERT_TRUE(test::waitUntil([&] { return run->exitCode().has_value(); }));
    // 15, the number of SIGTERM, is reported as the exit code.
    EXPECT_EQ(run->exitCode(), 15);
    EXPECT_TRUE(run->log().endsWith(QStringLiteral("\n— process exited with code 15 —\n")));
    // A cancelled health run counts as a failed test and sets no sync time.
    EXPECT_EQ(store.targets().at(0).status, SelfHostedTarget::Status::Failed);
    EXPECT_FALSE(store.targets().at(0).lastSyncAt);
}

TEST_F(SelfHostedPushRunTest, EndAllEndsEveryPushThatRunsAndItsKillNeedsNoEventLoop)
{
    const SelfHostedTarget target = addTarget(SelfHostedFramework::Shopify, QStringLiteral("t"));
    // The script and its child both ignore SIGTERM: only the SIGKILL after the grace ends them.
    scriptDoes({QStringLiteral("--mode"), QStringLiteral("stubborn")});
    auto run = SelfHostedPushRun::create(store, target, Action::Push, 5,
                                         SelfHostedPushRun::Options{std::chrono::milliseconds(200)});
    run->start();
    // The fake script prints its child's pid on a CHILD line.
    const QRegularExpression childLine(QStringLiteral(R"(\nCHILD (\d+)\n)"));
    ASSERT_TRUE(test::waitUntil([&] { return childLine.match(run->log()).hasMatch(); }));
    const qint64 child = childLine.match(run->log()).captured(1).toLongLong();
    // The child's process group leader, which has to end as well.
    const qint64 leader = test::processGroupOf(child);
    ASSERT_GT(leader, 0);

    // Ends every running push. This one's processes ignore SIGTERM, so only the later SIGKILL ends
    // them.
    SelfHostedPushRun::endAll();
    EXPECT_FALSE(run->isRunning());
    // From here on no event loop runs, as when the program has ended on its quit.
    EXPECT_TRUE(test::waitForProcessEnd(child));
    EXPECT_TRUE(test::waitForProcessEnd(leader));
    // The run lets go of itself once it has seen its child's end.
    EXPECT_TRUE(test::waitUntil([&] { return run.use_count() == 1; }));
    // 9, the number of SIGKILL.
    EXPECT_EQ(run->exitCode(), 9);
}

TEST_F(SelfHostedPushRunTest, RunLetGoMidTestStillRecordsItsOutcome)
{
    const SelfHostedTarget target = addTarget(SelfHostedFramework::Shopify, QStringLiteral("t"));
    scriptDoes({QStringLiteral("--mode"), QStringLiteral("sleep"), QStringLiteral("--ms"), QStringLiteral("300")});
    {
        // The only shared_ptr goes out of scope while the script still sleeps its 300 ms.
        auto run = SelfHostedPushRun::create(store, target, Action::Health, 5);
        run->start();
    }
    ASSERT_TRUE(test::waitUntil([&] { return store.targets().at(0).status != SelfHostedTarget::Status::Unverified; }));
    // The health outcome is still recorded, because the run keeps itself alive until its process
    // ends.
    EXPECT_EQ(store.targets().at(0).status, SelfHostedTarget::Status::Active);
}

TEST_F(SelfHostedPushRunTest, TestOutcomeSetsStatusAndPushLeavesItAlone)
{
    struct Case {
        Action action;
        const char *code;
        SelfHostedTarget::Status status;
        bool synced;
    };
    // Health with 0 gives Active and a sync time, and health with a nonzero code gives Failed
    // without one. A push never changes status or sync time, whatever its code.
    const Case cases[] = {
        {Action::Health, "0", SelfHostedTarget::Status::Active, true},
        {Action::Health, "3", SelfHostedTarget::Status::Failed, false},
        {Action::Push, "0", SelfHostedTarget::Status::Unverified, false},
        {Action::Push, "3", SelfHostedTarget::Status::Unverified, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.action == Action::Health ? "health " : "push ") + c.code);
        const SelfHostedTarget target = addTarget(SelfHostedFramework::Shopify, QStringLiteral("t"));
        scriptDoes(
            {QStringLiteral("--mode"), QStringLiteral("exit"), QStringLiteral("--code"), QString::fromLatin1(c.code)});
        // A lower bound for the sync time, one millisecond before the run starts.
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        const auto run = runToEnd(target, c.action);
        EXPECT_EQ(run->exitCode(), QString::fromLatin1(c.code).toInt());
        // Each case adds a new target, so the last one is this case's.
        const SelfHostedTarget &now = store.targets().last();
        EXPECT_EQ(now.status, c.status);
        EXPECT_EQ(now.lastSyncAt.has_value(), c.synced);
        if (c.synced) {
            EXPECT_GE(*now.lastSyncAt, before);
        }
        // What the store saved under its key decodes to the same list it holds in memory, so the
        // outcome was saved, not only changed.
        EXPECT_EQ(SelfHostedTargetStore::decode(UserDefaults::standard().value(store.storageKey())->toByteArray()),
                  store.targets());
    }
}

TEST_F(SelfHostedPushRunTest, TestOfARemovedConnectionChangesNothing)
{
    const SelfHostedTarget target = addTarget(SelfHostedFramework::Shopify, QStringLiteral("t"));
    scriptDoes({QStringLiteral("--mode"), QStringLiteral("sleep"), QStringLiteral("--ms"), QStringLiteral("300")});
    auto run = SelfHostedPushRun::create(store, target, Action::Health, 5);
    run->start();
    // The token was read at the start; the connection goes while the script runs.
    store.remove(target);
    // The script runs to its end and exits 0.
    ASSERT_TRUE(test::waitUntil([&] { return run->exitCode().has_value(); }));
    EXPECT_EQ(run->exitCode(), 0);
    // An outcome for an id no longer stored does not bring the target back.
    EXPECT_TRUE(store.targets().isEmpty());
}

} // namespace
} // namespace zd
