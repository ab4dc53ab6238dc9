/*
 * Covers moving the database password, and the secret named by MigratedSecret::kInChromeToken,
 * from plain UserDefaults settings into the KeychainHelper store. On the first load, a value in
 * the clear setting is copied to the store and the setting is deleted. A value already in the
 * store wins, and the clear copy is still deleted. When the store cannot be written, the clear
 * setting stays for a later load to retry, and a save that races with loads must end with the
 * saved value. The flavour tests read version and help texts to choose MariaDB or Oracle and the
 * options that turn off TLS or guard the client.
 */
#include "core/Error.h"
#include "core/UserDefaults.h"
#include "core/mysql/MysqlClientFlavor.h"
#include "core/mysql/MysqlPassword.h"
#include "core/secrets/KeychainHelper.h"
#include "core/secrets/MigratedSecret.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using zd::KeychainHelper;
using zd::MysqlClientFlavor;
using zd::MysqlPassword;
using zd::UserDefaults;

namespace {
class PipelineDBPassword : public zd::test::TempHomeTest {};
} // namespace

TEST_F(PipelineDBPassword, ClearSettingMovesToTheSecretStoreOnFirstRead)
{
    // A space and a quote in the password check that the value crosses over unchanged.
    UserDefaults::standard().set("setup_db_pass", "p w'd");
    EXPECT_EQ(MysqlPassword::load(), QStringLiteral("p w'd"));
    EXPECT_FALSE(UserDefaults::standard().contains("setup_db_pass"));
    EXPECT_EQ(KeychainHelper::load("setup_db_pass"), QStringLiteral("p w'd"));
    // The setting is gone by now, so this load reads the same text from the secret store.
    EXPECT_EQ(MysqlPassword::load(), QStringLiteral("p w'd"));
}

TEST_F(PipelineDBPassword, StoredSecretWinsAndTheClearCopyStillGoes)
{
    KeychainHelper::save("setup_db_pass", "new");
    UserDefaults::standard().set("setup_db_pass", "old");
    // Both places hold a value and they differ: load returns the stored one and still deletes the
    // clear one.
    EXPECT_EQ(MysqlPassword::load(), QStringLiteral("new"));
    EXPECT_FALSE(UserDefaults::standard().contains("setup_db_pass"));
}

TEST_F(PipelineDBPassword, SaveAndRemoveKeepNoClearCopy)
{
    // Nothing stored gives nullopt, while a saved empty password gives an empty string, so absent
    // and empty stay distinct. save also deletes the clear setting.
    EXPECT_EQ(MysqlPassword::load(), std::nullopt);
    UserDefaults::standard().set("setup_db_pass", "old");
    MysqlPassword::save("");
    EXPECT_EQ(MysqlPassword::load(), QString());
    EXPECT_FALSE(UserDefaults::standard().contains("setup_db_pass"));

    UserDefaults::standard().set("setup_db_pass", "old");
    // remove clears both places, so load is back to nullopt.
    MysqlPassword::remove();
    EXPECT_EQ(MysqlPassword::load(), std::nullopt);
    EXPECT_FALSE(UserDefaults::standard().contains("setup_db_pass"));
}

TEST_F(PipelineDBPassword, AMoveThatCannotBeWrittenKeepsTheClearCopyForTheNextRead)
{
    // The store's lock file is storePath with a .lock suffix.
    const QString lock = KeychainHelper::storePath() + QStringLiteral(".lock");
    // Runs the same checks for both keys, each through a MigratedSecret.
    for (const char *key : {MysqlPassword::kKey, zd::MigratedSecret::kInChromeToken}) {
        SCOPED_TRACE(key);
        const zd::MigratedSecret secret{QString::fromLatin1(key)};
        UserDefaults::standard().set(key, "clear");
        // The secret store cannot be written while its lock file is a folder.
        QFile::remove(lock);
        ASSERT_TRUE(QDir().mkpath(lock));
        // The move fails, so load returns the clear value and leaves the setting in place. save
        // then throws zd::Error and leaves the setting alone too.
        EXPECT_EQ(secret.load(), QStringLiteral("clear"));
        EXPECT_EQ(UserDefaults::standard().string(key), QStringLiteral("clear"));
        EXPECT_THROW(secret.save("new"), zd::Error);
        EXPECT_EQ(UserDefaults::standard().string(key), QStringLiteral("clear"));

        ASSERT_TRUE(QDir(lock).removeRecursively());
        // With the lock folder gone, the next load completes the move: the setting is deleted and
        // the store holds the value.
        EXPECT_EQ(secret.load(), QStringLiteral("clear"));
        EXPECT_FALSE(UserDefaults::standard().contains(key));
        EXPECT_EQ(KeychainHelper::load(key), QStringLiteral("clear"));
        // Removes this key's stored value before the next key runs.
        secret.remove();
    }
}

TEST_F(PipelineDBPassword, SaveDuringMigrationIsNeverUndone)
{
    // Twenty rounds give the threads many orderings. Each round starts with nothing stored and old
    // in the clear setting, then runs one save and three loads on separate threads.
    for (int round = 0; round < 20; ++round) {
        KeychainHelper::remove("setup_db_pass");
        UserDefaults::standard().set("setup_db_pass", "old");
        std::vector<std::thread> threads;
        threads.emplace_back([] { MysqlPassword::save("new"); });
        for (int i = 0; i < 3; ++i)
            threads.emplace_back([] { MysqlPassword::load(); });
        for (auto &t : threads)
            t.join();
        // Whichever ran first, the saved password is the one kept.
        ASSERT_EQ(MysqlPassword::load(), QStringLiteral("new")) << "round " << round;
    }
}

TEST(PipelineDBFlavor, VersionTextNamesTheFlavour)
{
    // MariaDB is picked whenever the text names MariaDB, whether the program calls itself mysql or
    // mariadb; the MySQL Community Server text gives Oracle.
    EXPECT_EQ(MysqlClientFlavor::fromVersionText(
                  "mysql  Ver 15.1 Distrib 10.11.6-MariaDB, for debian-linux-gnu (x86_64) using  EditLine wrapper"),
              MysqlClientFlavor::MariaDB);
    EXPECT_EQ(MysqlClientFlavor::fromVersionText("mariadb from 11.4.2-MariaDB, client 15.2"),
              MysqlClientFlavor::MariaDB);
    EXPECT_EQ(
        MysqlClientFlavor::fromVersionText("mysql  Ver 8.0.36 for Linux on x86_64 (MySQL Community Server - GPL)"),
        MysqlClientFlavor::Oracle);
    // Each flavour has its own argument for turning TLS off.
    EXPECT_EQ(MysqlClientFlavor::tlsOffArgument(MysqlClientFlavor::MariaDB), QStringLiteral("--skip-ssl"));
    EXPECT_EQ(MysqlClientFlavor::tlsOffArgument(MysqlClientFlavor::Oracle), QStringLiteral("--ssl-mode=DISABLED"));
    // A client that cannot be asked gets the Oracle option.
    EXPECT_EQ(MysqlClientFlavor::of("/nonexistent/mysql"), MysqlClientFlavor::Oracle);
}

TEST(PipelineDBFlavor, HelpTextNamesTheFlavourAndTheGuardOptions)
{
    struct Case {
        const char *help;
        MysqlClientFlavor::Kind kind;
        const char *sandbox;
        const char *quietErrors;
    };
    // In these cases a guard option counts only on a line of its own. The 10.3 mention inside
    // another option's description does not count, and --system-commands-x does not match
    // --system-command. The quiet-errors argument appears only where --print-query-on-error is
    // listed.
    const Case cases[] = {
        {"mysql  Ver 15.1 Distrib 10.11.19-MariaDB, for debian-linux-gnu (x86_64)\nCopyright Oracle, MariaDB\n"
         "  --print-query-on-error \n  --sandbox           Disallow commands that access the file system\n",
         MysqlClientFlavor::MariaDB, "--sandbox", "--skip-print-query-on-error"},
        {"mysql  Ver 15.1 Distrib 10.3.39-MariaDB\n  --binary-mode       Binary mode ... the\n"
         "                      --sandbox option of later versions\n",
         MysqlClientFlavor::MariaDB, "", ""},
        {"mysql  Ver 8.4.3 for Linux on x86_64 (MySQL Community Server - GPL)\nCopyright (c) 2000, 2024, Oracle\n"
         "  --system-command    Enable (by default) or disable the system mysql command.\n",
         MysqlClientFlavor::Oracle, "--system-command=OFF", ""},
        {"mysql  Ver 8.0.36 for Linux on x86_64 (MySQL Community Server - GPL)\n  --system-commands-x\n",
         MysqlClientFlavor::Oracle, "", ""},
    };
    for (const Case &c : cases) {
        const MysqlClientFlavor::Traits traits = MysqlClientFlavor::fromHelpText(QString::fromUtf8(c.help));
        EXPECT_EQ(traits.kind, c.kind) << c.help;
        EXPECT_EQ(traits.sandboxArgument, QString::fromUtf8(c.sandbox)) << c.help;
        EXPECT_EQ(traits.quietErrorsArgument, QString::fromUtf8(c.quietErrors)) << c.help;
    }
}

TEST(PipelineDBFlavor, DebianClientIsMariaDB)
{
    // A missing client fails the test rather than skipping it.
    if (!QFileInfo(QStringLiteral("/usr/bin/mysql")).isExecutable())
        FAIL() << "/usr/bin/mysql is missing: scripts/setup installs mariadb-client";
    EXPECT_EQ(MysqlClientFlavor::of("/usr/bin/mysql"), MysqlClientFlavor::MariaDB);
    // The installed client gets both guard options, sandbox first.
    EXPECT_EQ(MysqlClientFlavor::guardArguments("/usr/bin/mysql"),
              (QStringList{"--sandbox", "--skip-print-query-on-error"}));
}
