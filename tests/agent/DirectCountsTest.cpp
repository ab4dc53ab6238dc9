// Counting answers without a model: the sentence made of the client's output, the database
// taken from the statement (against the MariaDB server of scripts/start-test-services, as the
// research server), and the catalogue's size from a fake cloud.
#include "agent/DirectCounts.h"
#include "agent/MySQLRunner.h"
#include "core/UserDefaults.h"
#include "core/account/APIClient.h"
#include "core/catalog/AEMainCategoryStore.h"
#include "core/catalog/CatalogService.h"
#include "core/mysql/MysqlPassword.h"
#include "support/FakeHttpServer.h"
#include "support/LoopbackSocket.h"
#include "support/TempHome.h"
#include "support/TestMariaDB.h"
#include "support/TestPrinters.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;
using namespace std::chrono_literals;

namespace {

// Answers counting questions without a model, and these tests check each part of that.
// formatDirectCountAnswer turns the tab-separated text a mysql client printed into a sentence, or
// into nothing when the output is not shaped like a count. databaseOfStatement picks the database
// named after the FROM keyword. The DirectCountMariaDB fixture points the saved settings and
// password at the test server and creates one table per run in two databases, so
// runDatabaseCountMacro meets real answers, errors and refusals. CatalogCount wires a catalogue
// service to a fake HTTP server and checks the count sentence in each language and on a failed
// reply.
const QString kLabel = QStringLiteral("可上架的产品");

// Each case pairs raw client output with the sentence expected, or nullopt when no count can be
// read. A client warning and empty lines are ignored. A single '+' count loses its sign, but a '+'
// is kept in the details. Zero gives the no-items sentence, and one row under two columns takes
// the second cell. Several name/count rows are summed, e.g. 3 + 2 gives 5, with details in row
// order. A sum past the 64-bit maximum, an oversized count, a non-number, a ragged row, three
// columns, an empty header or an error text all give no sentence.
TEST(DirectCountAnswer, SentenceFromTheShapeOfTheOutput)
{
    const std::pair<const char *, std::optional<const char *>> cases[] = {
        // One count.
        {"n\n42\n", "共 42 条可上架的产品。"},
        {"n\n0\n", "目前没有可上架的产品。"},
        {"n\n-3\n", "共 -3 条可上架的产品。"},
        {"n\n+7", "共 7 条可上架的产品。"},
        {"mysql: [Warning] Using a password on the command line interface can be insecure.\nn\n42\n",
         "共 42 条可上架的产品。"},
        {"mysql_config_editor: notice\n\nn\n\n5\n", "共 5 条可上架的产品。"},
        // One row under two columns: the second cell, else the first.
        {"status\tn\nae_enriched\t7\n", "共 7 条可上架的产品。"},
        {"n\tstatus\n7\tae_enriched\n", "共 7 条可上架的产品。"},
        {"a\tb\n3\t4\n", "共 4 条可上架的产品。"},
        // Names and counts: a total and the details, names first or second.
        {"status\tn\ndiscovered\t3\ntranslated\t2\n", "可上架的产品共 5 条。\n明细：discovered 3、translated 2。"},
        {"n\tstatus\n3\tdiscovered\n2\ttranslated\n", "可上架的产品共 5 条。\n明细：discovered 3、translated 2。"},
        {"status\tn\na\t+1\nb\t2\n", "可上架的产品共 3 条。\n明细：a +1、b 2。"},
        {"status\tn\na\t0\nb\t0\n", "目前没有可上架的产品。"},
        // No sentence.
        {"n\tm\to\n1\t2\t3\n", std::nullopt},
        {"status\tn\na\t1\nb\n", std::nullopt},
        {"status\tn\na\tx\ny\tb\n", std::nullopt},
        {"n\nmany\n", std::nullopt},
        {"n\n99999999999999999999\n", std::nullopt},
        {"status\tn\na\t9223372036854775807\nb\t1\n", std::nullopt},
        {"n\n", std::nullopt},
        {"\t\n5\n", std::nullopt},
        {"(empty result)", std::nullopt},
        {"Error: ERROR 2003 (HY000): Can't connect to MySQL server", std::nullopt},
        {"", std::nullopt},
    };
    // The raw output is streamed with each failure, so a failing row in the table is named.
    for (const auto &[raw, expected] : cases) {
        const std::optional<QString> sentence = formatDirectCountAnswer(kLabel, QString::fromUtf8(raw));
        EXPECT_EQ(sentence, expected ? std::optional<QString>(QString::fromUtf8(*expected)) : std::nullopt) << raw;
    }
}

// The database is the name before the dot after the first FROM keyword, in any case and after any
// whitespace, so a later JOIN's database is ignored. A FROM joined to a neighbouring letter, even
// a CJK one, is not the keyword. Without a database the statement falls back to product_sources.
TEST(DirectCountAnswer, DatabaseFromTheFromClause)
{
    const std::pair<const char *, const char *> cases[] = {
        {"SELECT COUNT(*) AS n FROM aliexpress_source.violations", "aliexpress_source"},
        {"select count(*)\nfrom\tproduct_sources.products", "product_sources"},
        {"SELECT COUNT(*) FROM Other_DB.t JOIN aliexpress_source.v", "Other_DB"},
        {"SELECT COUNT(*) FROM products", "product_sources"},
        {"SELECT x FROMaliexpress_source.t", "product_sources"},
        {"SELECT 1 AS 提FROM aliexpress_source.t", "product_sources"},
    };
    for (const auto &[sql, database] : cases)
        EXPECT_EQ(databaseOfStatement(QString::fromUtf8(sql)), QString::fromUtf8(database)) << sql;
}

// The test server as the chat's research database: its settings and password in the home.
class DirectCountMariaDB : public TempHomeTest {
protected:
    // Saves the test server's host, port, user and password as the chat's database settings, so
    // chatDBCredentials() and the macros reach it. The table name carries the process id so
    // concurrent runs on one server do not collide. Only aliexpress_source's copy gets rows, two
    // 'a' and one 'b'; product_sources' copy stays empty, and the counts below rely on both.
    void SetUp() override
    {
        UserDefaults settings = UserDefaults::standard();
        const test::TestMariaDB server = test::TestMariaDB::fromEnvironment();
        settings.set(QStringLiteral("setup_db_host"), server.host);
        settings.set(QStringLiteral("setup_db_port"), server.port);
        settings.set(QStringLiteral("setup_db_user"), server.user);
        MysqlPassword::save(server.password);
        table = QStringLiteral("t_%1_counts").arg(QCoreApplication::applicationPid());
        for (const char *database : {"product_sources", "aliexpress_source"}) {
            const QString qualified = QString::fromUtf8(database) + QLatin1Char('.') + table;
            // A CREATE prints no rows, which the runner reports as the empty-result marker; any
            // other answer means the server or the test user's grants are missing.
            ASSERT_EQ(write(QStringLiteral("CREATE TABLE ") + qualified + QStringLiteral(" (status VARCHAR(40))")),
                      QStringLiteral("(empty result)"))
                << "start scripts/start-test-services: the test user needs product_sources and aliexpress_source";
            // Recorded only after its CREATE succeeded, since the ASSERT returns before this line
            // otherwise.
            created << qualified;
        }
        ASSERT_EQ(write(QStringLiteral("INSERT INTO aliexpress_source.") + table +
                        QStringLiteral(" VALUES ('a'), ('a'), ('b')")),
                  QStringLiteral("(empty result)"));
    }
    // Drops every recorded table even after a failed test, ignoring the answer; IF EXISTS keeps a
    // second drop harmless.
    void TearDown() override
    {
        for (const QString &qualified : created)
            write(QStringLiteral("DROP TABLE IF EXISTS ") + qualified);
    }
    // Writes use ReadWrite access. The macros are given researchQuery() instead, which the DELETE
    // case below shows refusing writes.
    QString write(const QString &sql) { return runMySQL(chatDBCredentials(), QString(), sql, MySQLAccess::ReadWrite); }

    QString table;
    QStringList created;
};

// A single count of the three rows answers 3 directly. The grouped count gives the total 3 with
// details a 2 and b 1 in the server's order. A statement without a database runs in
// product_sources, whose empty table gives the no-items sentence.
TEST_F(DirectCountMariaDB, CountAnsweredDirectlyInTheDatabaseOfTheStatement)
{
    const ResearchQuery query = researchQuery();
    EXPECT_EQ(runDatabaseCountMacro(QStringLiteral("违规通知"),
                                    QStringLiteral("SELECT COUNT(*) AS n FROM aliexpress_source.") + table, query),
              QStringLiteral("DIRECT_ANSWER:共 3 条违规通知。"));
    EXPECT_EQ(runDatabaseCountMacro(QStringLiteral("违规通知"),
                                    QStringLiteral("SELECT status, COUNT(*) AS n FROM aliexpress_source.") + table +
                                        QStringLiteral(" GROUP BY status ORDER BY status"),
                                    query),
              QStringLiteral("DIRECT_ANSWER:违规通知共 3 条。\n明细：a 2、b 1。"));
    // Without a database in the statement: product_sources, whose table is empty.
    EXPECT_EQ(
        runDatabaseCountMacro(QStringLiteral("产品"), QStringLiteral("SELECT COUNT(*) AS n FROM ") + table, query),
        QStringLiteral("DIRECT_ANSWER:目前没有产品。"));

    // The research database is only read.
    const QString refused =
        runDatabaseCountMacro(QStringLiteral("产品"), QStringLiteral("DELETE FROM aliexpress_source.") + table, query);
    // A refused statement is not a direct answer: the reply carries the completion header, the
    // label, and the server error naming the database. Only the prefix up to the error code is
    // compared.
    EXPECT_TRUE(refused.startsWith(
        QStringLiteral("数据库查询完成。\n含义: 产品\n\nError: MySQL error in database aliexpress_source: ERROR 1792")))
        << refused.toStdString();

    // A missing table: the server's error and the database it ran on, not a server out of reach,
    // and nothing of the statement the client would repeat.
    EXPECT_EQ(
        runDatabaseCountMacro(kLabel,
                              QStringLiteral("SELECT COUNT(*) AS n FROM aliexpress_source.") + table +
                                  QStringLiteral("_missing WHERE status = 'ae_enriched'"),
                              query),
        QStringLiteral("数据库查询完成。\n含义: 可上架的产品\n\nError: MySQL error in database aliexpress_source: "
                       "ERROR 1146 (42S02) at line 1: Table 'aliexpress_source.") +
            table + QStringLiteral("_missing' doesn't exist"));

    // Output without a count goes to the summariser as it came, empty lines dropped.
    EXPECT_EQ(runDatabaseCountMacro(QStringLiteral("状态"),
                                    QStringLiteral("SELECT status, status AS s FROM aliexpress_source.") + table +
                                        QStringLiteral(" ORDER BY status"),
                                    query),
              QStringLiteral("数据库查询完成。\n含义: 状态\n\nstatus\ts\na\ta\na\ta\nb\tb"));
    // Rows that are not a count, even none, keep the runner's empty-result marker instead of a
    // zero sentence.
    EXPECT_EQ(runDatabaseCountMacro(QStringLiteral("状态"),
                                    QStringLiteral("SELECT status FROM aliexpress_source.") + table +
                                        QStringLiteral(" WHERE status = 'none'"),
                                    query),
              QStringLiteral("数据库查询完成。\n含义: 状态\n\n(empty result)"));
}

// A socket that is bound but not listening gives a port that refuses connections at once. The
// answer names product_sources and the client's exit status, and it ends with the settings hint.
TEST(DirectCountAnswer, StoppedServerCannotBeReached)
{
    ScopedTempHome home;
    // Nothing listens on a port that is only bound.
    LoopbackSocket closed(LoopbackSocket::BoundOnly);
    ASSERT_TRUE(closed.isOpen());
    UserDefaults::standard().set(QStringLiteral("setup_db_host"), QStringLiteral("127.0.0.1"));
    UserDefaults::standard().set(QStringLiteral("setup_db_port"), QString::number(closed.port()));
    const QString answer = runDatabaseCountMacro(
        kLabel, QStringLiteral("SELECT COUNT(*) AS n FROM product_sources.products"), researchQuery());
    EXPECT_TRUE(answer.startsWith(QStringLiteral("数据库查询完成。\n含义: 可上架的产品\n\nError: Can't reach the "
                                                 "product_sources MySQL DB: mysql exit=1: ERROR 200")))
        << answer.toStdString();
    EXPECT_TRUE(answer.endsWith(QStringLiteral(". Check MySQL is running and Settings → DB credentials are correct.")))
        << answer.toStdString();
}

// Members are built in declaration order: the server, then the client on its /api URL with a 5 s
// timeout, then the store and service built on that client. Reordering the members would construct
// one from another not yet built.
class CatalogCount : public TempHomeTest {
protected:
    FakeHttpServer server;
    APIClient client{server.url(QStringLiteral("/api")), 5s};
    AEMainCategoryStore categories{client};
    CatalogService catalog{client, categories};
};

// The count is the reply's total, not the length of products: an empty list with total 1234
// answers 1234. Only zh gets the Chinese sentence; en and any other code, such as fr, get the
// English one.
TEST_F(CatalogCount, SizeOfTheCatalogueInEitherLanguageAndAFailure)
{
    server.reply("GET", "/api/reference/products", FakeResponse::json(R"({"products":[],"total":1234})"));
    EXPECT_EQ(runCatalogCountMacro(QStringLiteral("zh"), catalog),
              QStringLiteral("DIRECT_ANSWER:Zadodeduv 商品目录中目前共有 1234 "
                             "个产品。你可以在「商品目录」标签页浏览、搜索和认领它们。"));
    EXPECT_EQ(
        runCatalogCountMacro(QStringLiteral("en"), catalog),
        QStringLiteral("DIRECT_ANSWER:There are currently 1234 products in the Zadodeduv catalog. You can browse, "
                       "search, and claim them in the Catalog tab."));
    server.reply("GET", "/api/reference/products", FakeResponse::json(R"({"products":[],"total":0})"));
    EXPECT_EQ(runCatalogCountMacro(QStringLiteral("fr"), catalog),
              QStringLiteral("DIRECT_ANSWER:There are currently 0 products in the Zadodeduv catalog. You can browse, "
                             "search, and claim them in the Catalog tab."));
    // Three calls made three requests, so no count is reused between calls.
    ASSERT_EQ(server.requestCount(), 3);
    // The first request asks for the aliexpress platform with a limit of 2000.
    EXPECT_EQ(server.requests().front().target, "/api/reference/products?platform=aliexpress&limit=2000");

    // A 502 reply gives the unreachable-service sentence in the language asked for, still as a
    // direct answer.
    server.reply("GET", "/api/reference/products", FakeResponse::json("{}", 502));
    EXPECT_EQ(runCatalogCountMacro(QStringLiteral("zh"), catalog),
              QStringLiteral("DIRECT_ANSWER:无法连接到 Zadodeduv 商品目录服务,请检查网络后重试。"));
    EXPECT_EQ(runCatalogCountMacro(QStringLiteral("en"), catalog),
              QStringLiteral("DIRECT_ANSWER:Couldn't reach the Zadodeduv catalog service — check your connection and "
                             "try again."));
}

} // namespace
