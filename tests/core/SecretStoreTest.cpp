/*
 * Tests KeychainHelper's JSON secrets file in the app data folder. The cases cover save, load and
 * remove, mode 0600 after every write, lost updates across threads and across processes, damaged
 * or unreadable files being moved aside as secrets.json.corrupt-* copies, and migrating items from
 * a legacy keychain. Writes that fail must raise zd::Error and leave the file and folder as they
 * were. ScopedFileSizeLimit simulates a full disk, FakeLegacyKeychain stands in for the system
 * keychain, and a disabled test is run as a child process for the two-process case.
 */
#include "core/Paths.h"
#include "core/secrets/KeychainHelper.h"
#include "platform/LegacyKeychain.h"
#include "support/TempHome.h"

#include "core/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <thread>

#include <sys/resource.h>

using zd::KeychainHelper;
using zd::test::fileMode;
using zd::test::readFile;
using zd::test::writeFile;

namespace {

QJsonObject storeObject()
{
    // A missing or unparsable file gives an empty object, because a null document has no object.
    return QJsonDocument::fromJson(readFile(KeychainHelper::storePath())).object();
}

QStringList corruptCopies()
{
    // Folders are listed too, because a folder found at the store path is set aside under the same
    // name pattern.
    return QDir(zd::Paths::appDataDir())
        .entryList(QStringList{QStringLiteral("secrets.json.corrupt-*")}, QDir::Files | QDir::Dirs | QDir::Hidden);
}

// Items an earlier version left in the system keychain.
class FakeLegacyKeychain : public zd::LegacyKeychain {
public:
    // Items keyed by (service, account).
    std::map<std::pair<QString, QString>, QByteArray> items;
    std::optional<QByteArray> find(const QString &service, const QString &account) override
    {
        const auto it = items.find({service, account});
        return it == items.end() ? std::nullopt : std::optional<QByteArray>(it->second);
    }
    // Erasing a pair that is absent does nothing.
    void remove(const QString &service, const QString &account) override { items.erase({service, account}); }
};

// While it lives, this process may not write any file beyond `bytes`, as on a disk with that
// much room left: a longer write fails (EFBIG) instead of ending the process.
class ScopedFileSizeLimit {
public:
    // The current limits are saved so the destructor can restore them. The hard maximum is kept,
    // so only the soft limit drops.
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Without ignoring SIGXFSZ, going over the limit would end the process instead of failing
        // the write.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is restored before the signal handler, so SIGXFSZ cannot arrive while the default
    // action is back and the limit is still low.
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

} // namespace

class SecretStoreTest : public zd::test::TempHomeTest {};

TEST_F(SecretStoreTest, SaveLoadDeleteKeepPrivateFile)
{
    // A load that misses must not create the store file.
    EXPECT_EQ(KeychainHelper::load(QStringLiteral("auth_token")), std::nullopt);
    EXPECT_FALSE(QFile::exists(KeychainHelper::storePath())) << "a miss must leave no file behind";

    KeychainHelper::save(QStringLiteral("auth_token"), QStringLiteral("tok-1"));
    EXPECT_EQ(fileMode(KeychainHelper::storePath()), 0600u);
    // An empty value is stored as a key with an empty string, which is different from having no
    // key.
    KeychainHelper::save(QStringLiteral("llm_api_key"), QString());
    EXPECT_EQ(fileMode(KeychainHelper::storePath()), 0600u);
    // Overwriting with quotes and non-ASCII text checks that the JSON escaping round-trips.
    KeychainHelper::save(QStringLiteral("auth_token"), QStringLiteral("tok-2 \"quoted\" 密钥"));

    EXPECT_EQ(KeychainHelper::load(QStringLiteral("auth_token")), QStringLiteral("tok-2 \"quoted\" 密钥"));
    EXPECT_EQ(KeychainHelper::load(QStringLiteral("llm_api_key")), QString()) << "an empty text is a value";

    // Removing a key that was never stored leaves both entries in place.
    KeychainHelper::remove(QStringLiteral("never_stored"));
    EXPECT_EQ(storeObject().size(), 2);
    KeychainHelper::remove(QStringLiteral("auth_token"));
    EXPECT_EQ(fileMode(KeychainHelper::storePath()), 0600u);
    EXPECT_EQ(KeychainHelper::load(QStringLiteral("auth_token")), std::nullopt);
    // Only the removed key goes, and the empty value survives.
    EXPECT_EQ(storeObject(), (QJsonObject{{QStringLiteral("llm_api_key"), QString()}}));
}

// Removing from a store that does not exist still writes an empty object with mode 0600.
TEST_F(SecretStoreTest, DeleteWithoutFileWritesEmptyObject)
{
    KeychainHelper::remove(QStringLiteral("auth_token"));
    ASSERT_TRUE(QFile::exists(KeychainHelper::storePath()));
    EXPECT_EQ(QJsonDocument::fromJson(readFile(KeychainHelper::storePath())), QJsonDocument(QJsonObject()));
    EXPECT_EQ(fileMode(KeychainHelper::storePath()), 0600u);
}

// Two threads save 100 distinct keys each. All 200 must survive, so one thread's read-modify-write
// must not overwrite the other's.
TEST_F(SecretStoreTest, ConcurrentSavesLoseNothing)
{
    auto saver = [](const QString &prefix) {
        for (int i = 0; i < 100; ++i)
            KeychainHelper::save(prefix + QString::number(i), QStringLiteral("value-") + QString::number(i));
    };
    std::thread a(saver, QStringLiteral("a."));
    std::thread b(saver, QStringLiteral("b."));
    a.join();
    b.join();
    const QJsonObject stored = storeObject();
    EXPECT_EQ(stored.size(), 200);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(stored.value(QStringLiteral("a.") + QString::number(i)).toString(),
                  QStringLiteral("value-") + QString::number(i));
        EXPECT_EQ(stored.value(QStringLiteral("b.") + QString::number(i)).toString(),
                  QStringLiteral("value-") + QString::number(i));
    }
    EXPECT_EQ(fileMode(KeychainHelper::storePath()), 0600u);
}

TEST_F(SecretStoreTest, DamagedFileIsSetAsideNotOverwritten)
{
    // Three kinds of damage: truncated JSON, a top-level array, and a non-string value.
    const std::pair<const char *, QByteArray> cases[] = {
        {"not JSON", QByteArray("{\"auth_token\": \"tok")},
        {"not an object", QByteArray("[\"tok\"]")},
        {"a value that is no text", QByteArray("{\"auth_token\": \"tok\", \"n\": 5}")},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        // Each case gets a fresh home, so the count of copies set aside starts from zero.
        zd::test::ScopedTempHome home;
        writeFile(KeychainHelper::storePath(), bytes);

        // Reading treats it as empty and leaves it alone.
        EXPECT_EQ(KeychainHelper::load(QStringLiteral("auth_token")), std::nullopt);
        EXPECT_EQ(readFile(KeychainHelper::storePath()), bytes);

        // A write starts over from an empty object after the damaged bytes have been copied aside.
        KeychainHelper::save(QStringLiteral("llm_api_key"), QStringLiteral("k"));
        EXPECT_EQ(storeObject(), (QJsonObject{{QStringLiteral("llm_api_key"), QStringLiteral("k")}}));
        const QStringList aside = corruptCopies();
        ASSERT_EQ(aside.size(), 1);
        const QString copy = zd::Paths::appDataFile(aside.first());
        EXPECT_EQ(readFile(copy), bytes);
        EXPECT_EQ(fileMode(copy), 0600u);

        // A second damage in the same second gets its own name.
        writeFile(KeychainHelper::storePath(), "garbage");
        // A remove also sets the damaged file aside before it writes.
        KeychainHelper::remove(QStringLiteral("x"));
        EXPECT_EQ(corruptCopies().size(), 2);
    }
}

TEST_F(SecretStoreTest, UnreadableStoreIsSetAside)
{
    // A folder where the file should be cannot be read as a file (root reads any mode).
    ASSERT_TRUE(QDir().mkpath(KeychainHelper::storePath()));
    EXPECT_EQ(KeychainHelper::load(QStringLiteral("auth_token")), std::nullopt);
    KeychainHelper::save(QStringLiteral("auth_token"), QStringLiteral("t"));
    EXPECT_EQ(KeychainHelper::load(QStringLiteral("auth_token")), QStringLiteral("t"));
    // The directory is moved aside as one copy, so the new file can take its place.
    EXPECT_EQ(corruptCopies().size(), 1);
}

TEST_F(SecretStoreTest, LegacyItemsMoveIntoTheFileAndGoAtNextChange)
{
    FakeLegacyKeychain legacy;
    // The fake is injected here and reset to nullptr at the end, so later tests do not see it.
    KeychainHelper::setLegacyKeychain(&legacy);
    const QString service = QString::fromLatin1(KeychainHelper::kLegacyService);
    legacy.items[{service, QStringLiteral("llm_api_key")}] = QStringLiteral("old-键").toUtf8();
    // Bytes that are not valid UTF-8.
    legacy.items[{service, QStringLiteral("bad")}] = QByteArray("\xff\xfe", 2);

    // A miss in the file falls back to the legacy item and copies it into the file.
    EXPECT_EQ(KeychainHelper::load(QStringLiteral("llm_api_key")), QStringLiteral("old-键"));
    EXPECT_EQ(storeObject().value(QStringLiteral("llm_api_key")).toString(), QStringLiteral("old-键"));
    EXPECT_EQ(legacy.items.count({service, QStringLiteral("llm_api_key")}), 1u) << "kept until the next change";
    EXPECT_EQ(fileMode(KeychainHelper::storePath()), 0600u);

    // The next change to that key deletes the legacy item.
    KeychainHelper::save(QStringLiteral("llm_api_key"), QStringLiteral("new"));
    EXPECT_EQ(KeychainHelper::load(QStringLiteral("llm_api_key")), QStringLiteral("new"));
    EXPECT_EQ(legacy.items.count({service, QStringLiteral("llm_api_key")}), 0u);

    EXPECT_EQ(KeychainHelper::load(QStringLiteral("bad")), std::nullopt) << "not UTF-8 reads as none";
    // Remove also deletes the legacy item that could not be decoded, which empties the fake.
    KeychainHelper::remove(QStringLiteral("bad"));
    EXPECT_TRUE(legacy.items.empty());
    KeychainHelper::setLegacyKeychain(nullptr);

    // Linux has no legacy keychain: nothing is found.
    EXPECT_EQ(zd::LegacyKeychain::system().find(service, QStringLiteral("llm_api_key")), std::nullopt);
}

TEST_F(SecretStoreTest, WritesThatCannotLandReachTheCallerAndChangeNothing)
{
    // The limit is lifted at the end of the inner block, so the checks after it read the real
    // file.
    KeychainHelper::save(QStringLiteral("auth_token"), QStringLiteral("tok"));
    const QByteArray before = readFile(KeychainHelper::storePath());
    const struct {
        const char *name;
        std::function<void()> write;
    } cases[] = {
        {"save", [] { KeychainHelper::save(QStringLiteral("llm_api_key"), QString(200, QLatin1Char('k'))); }},
        {"remove", [] { KeychainHelper::remove(QStringLiteral("auth_token")); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The limit lasts only for this block.
            const ScopedFileSizeLimit full(2); // not even "{}" fits
            try {
                c.write();
                // Reached only when the write raised nothing.
                ADD_FAILURE() << "the write was reported as done";
            } catch (const zd::Error &e) {
                EXPECT_EQ(e.domain(), QStringLiteral("File"));
                EXPECT_TRUE(e.description().contains(KeychainHelper::storePath())) << e.description().toStdString();
            }
        }
        // The earlier contents must still be intact after the failed write.
        EXPECT_EQ(readFile(KeychainHelper::storePath()), before);
        EXPECT_EQ(KeychainHelper::load(QStringLiteral("auth_token")), QStringLiteral("tok"));
        // Nothing half-written stays beside the file.
        EXPECT_EQ(QDir(zd::Paths::appDataDir())
                      .entryList(QStringList{QStringLiteral(".secrets.json.*")}, QDir::Hidden | QDir::Files)
                      .size(),
                  0);
    }
}

// Runs only as a child of TwoProcessesSavingAtOnceKeepEveryKey (hence disabled): saves
// ZD_SECRET_COUNT keys named ZD_SECRET_PREFIX<n> once the parent says go.
TEST(SecretStoreWriter, DISABLED_SaveKeys)
{
    // Both values come from the environment set by the parent test.
    const QString prefix = qEnvironmentVariable("ZD_SECRET_PREFIX");
    const int count = qEnvironmentVariableIntValue("ZD_SECRET_COUNT");
    // The READY line is flushed at once so the parent can see it while the child waits.
    std::printf("READY\n");
    std::fflush(stdout);
    char go[8] = {};
    // fgets blocks until the parent sends a line. If stdin is closed it returns null and the child
    // test fails.
    ASSERT_NE(std::fgets(go, sizeof go, stdin), nullptr);
    for (int i = 0; i < count; ++i)
        KeychainHelper::save(prefix + QString::number(i), QStringLiteral("value-") + QString::number(i));
}

// Starts two copies of this test binary, each running only the disabled writer with its own
// prefix. It releases both at once, then checks that all 400 keys survived.
TEST_F(SecretStoreTest, TwoProcessesSavingAtOnceKeepEveryKey)
{
    constexpr int kEach = 200;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const char *prefix : {"first.", "second."}) {
        auto writer = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZD_SECRET_PREFIX"), QString::fromLatin1(prefix));
        env.insert(QStringLiteral("ZD_SECRET_COUNT"), QString::number(kEach));
        writer->setProcessEnvironment(env);
        // The --gtest_also_run_disabled_tests flag is needed because the filter alone does not run
        // a DISABLED_ test.
        writer->start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_also_run_disabled_tests"),
                       QStringLiteral("--gtest_filter=SecretStoreWriter.DISABLED_SaveKeys")});
        ASSERT_TRUE(writer->waitForStarted());
        writers.push_back(std::move(writer));
    }
    // Both are started before either writes a key.
    for (auto &writer : writers) {
        QByteArray out;
        // Reads until READY appears, or gives up after 60 seconds with no new output.
        while (!out.contains("READY\n") && writer->waitForReadyRead(60000))
            out += writer->readAllStandardOutput();
        ASSERT_TRUE(out.contains("READY\n")) << writer->readAllStandardError().toStdString();
    }
    // "go" is sent only after both children are ready, so their saves overlap.
    for (auto &writer : writers) {
        writer->write("go\n");
        ASSERT_TRUE(writer->waitForBytesWritten(60000));
    }
    for (auto &writer : writers) {
        ASSERT_TRUE(writer->waitForFinished(120000));
        // Exit code 0 means the child's gtest run passed.
        EXPECT_EQ(writer->exitCode(), 0) << writer->readAllStandardOutput().toStdString();
    }

    const QJsonObject stored = storeObject();
    QStringList lost;
    for (const char *prefix : {"first.", "second."}) {
        for (int i = 0; i < kEach; ++i) {
            const QString key = QString::fromLatin1(prefix) + QString::number(i);
            // A missing key reads as an empty string, so it is counted as lost too.
            if (stored.value(key).toString() != QStringLiteral("value-") + QString::number(i))
                lost << key;
        }
    }
    EXPECT_EQ(stored.size(), 2 * kEach);
    // The message after << is only evaluated when the check fails, so lost.first() never runs on
    // an empty list.
    EXPECT_TRUE(lost.isEmpty()) << lost.size() << " lost, first " << lost.first().toStdString();
    EXPECT_EQ(fileMode(KeychainHelper::storePath()), 0600u);
}
