/*
 * Exercises ZadodeduvDB, the SQLite-backed store, from the outside. It covers the static escape()
 * that turns values into SQL literals and Row's strict parsing of text cells into numbers. On a
 * real database file it then covers query, queryFirst and runSQL, error text, threads sharing one
 * store, transactions and StoreReaders. Each StoreTest opens a fresh store at
 * Paths::databaseFile() in SetUp, so no test sees another's tables. Rows hold every cell as
 * optional text, so numbers are read back by parsing, and the REAL 12 comes back as "12.0".
 */
#include "core/store/ZadodeduvDB.h"
#include "core/Paths.h"
#include "core/store/StoreReader.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <thread>

using zd::Row;
using zd::ZadodeduvDB;

namespace {

// Fixture built on TempHomeTest, which supplies home() and homeFile(); each test gets its own
// store, owned by the unique_ptr below.
class StoreTest : public zd::test::TempHomeTest {
protected:
    void SetUp() override { store = std::make_unique<ZadodeduvDB>(zd::Paths::databaseFile()); }
    std::unique_ptr<ZadodeduvDB> store;
};

// Builds a Row straight from name/value pairs without touching SQLite, so Row's accessors can be
// tested alone; a std::nullopt value gives a cell that string(), intValue() and doubleValue() all
// report as absent, like an SQL NULL.
Row rowOf(std::initializer_list<std::pair<const char *, std::optional<QString>>> cells)
{
    Row row;
    for (const auto &[k, v] : cells)
        row.set(QString::fromUtf8(k), v);
    return row;
}

} // namespace

// Null optionals and an invalid QVariant become NULL, bools become 1 and 0, and integers become
// plain decimals down to the qint64 minimum. Doubles keep a decimal point and use the shortest
// digits that read back to the same value, so 0.1 + 0.2 gives 0.30000000000000004. Text is
// single-quoted with each quote doubled.
TEST(StoreEscape, LiteralsOfEveryKind)
{
    EXPECT_EQ(ZadodeduvDB::escape(std::nullopt), "NULL");
    EXPECT_EQ(ZadodeduvDB::escape(QVariant()), "NULL");
    EXPECT_EQ(ZadodeduvDB::escape(7), "7");
    // Written as -...807 - 1 because 9223372036854775808 does not fit a signed 64-bit literal; the
    // escaped text must still be the full minimum.
    EXPECT_EQ(ZadodeduvDB::escape(qint64(-9223372036854775807LL - 1)), "-9223372036854775808");
    EXPECT_EQ(ZadodeduvDB::escape(true), "1");
    EXPECT_EQ(ZadodeduvDB::escape(false), "0");
    EXPECT_EQ(ZadodeduvDB::escape(2.5), "2.5");
    // "3.0" rather than "3" keeps the literal a REAL when SQLite parses it, since an unpointed
    // number would be read as INTEGER.
    EXPECT_EQ(ZadodeduvDB::escape(3.0), "3.0");
    EXPECT_EQ(ZadodeduvDB::escape(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(ZadodeduvDB::escape(QStringLiteral("O'Brien")), "'O''Brien'");
    // An empty QString gives the empty literal '' and not NULL; only the optional and QVariant
    // forms produce NULL.
    EXPECT_EQ(ZadodeduvDB::escape(QString()), "''");
    // NUL characters are dropped from text, so "a", NUL, "b" is stored as 'ab'.
    EXPECT_EQ(ZadodeduvDB::escape(QStringLiteral("a") + QChar(0) + QStringLiteral("b")), "'ab'");
    EXPECT_EQ(ZadodeduvDB::escape(std::optional<QString>()), "NULL");
    EXPECT_EQ(ZadodeduvDB::escape(std::optional<qint64>(4)), "4");
    EXPECT_EQ(ZadodeduvDB::escape(QVariant(QStringLiteral("x'y"))), "'x''y'");
    EXPECT_EQ(ZadodeduvDB::escape(QVariant(12.0)), "12.0");
    EXPECT_EQ(ZadodeduvDB::escape(QVariant(qlonglong(12))), "12");
    EXPECT_EQ(ZadodeduvDB::escape(QVariant(true)), "1");
}

// NaN and both infinities have no SQL literal, so escape writes NULL for them instead of text
// SQLite could not parse as a number.
TEST(StoreEscape, NonFiniteDoublesBecomeNull)
{
    EXPECT_EQ(ZadodeduvDB::escape(std::numeric_limits<double>::quiet_NaN()), "NULL");
    EXPECT_EQ(ZadodeduvDB::escape(std::numeric_limits<double>::infinity()), "NULL");
    EXPECT_EQ(ZadodeduvDB::escape(-std::numeric_limits<double>::infinity()), "NULL");
}

// One intValue case: the cell text, nullopt meaning a NULL cell, and the expected result, nullopt
// meaning rejected; PrintTo lets gtest name a failing case by its input.
struct IntCase {
    std::optional<QString> text;
    std::optional<qint64> expected;
    friend void PrintTo(const IntCase &c, std::ostream *os) { *os << (c.text ? c.text->toStdString() : "NULL"); }
};

class RowIntTest : public ::testing::TestWithParam<IntCase> {};

// intValue accepts only an optional sign followed by ASCII digits that fit qint64. A REAL column
// read back as "12.0" therefore gives no integer (see price in
// QueryReadsTextNullAndDuplicateColumns).
TEST_P(RowIntTest, ParsesStrictDecimal)
{
    const Row row = rowOf({{"v", GetParam().text}});
    EXPECT_EQ(row.intValue(QStringLiteral("v")), GetParam().expected)
        << (GetParam().text ? GetParam().text->toStdString() : "NULL");
}

// Leading zeros and a '+' are accepted. Spaces on either side, a lone sign, a decimal point, an
// exponent and non-ASCII digits are all rejected. Both qint64 bounds parse, and one past either
// bound gives nullopt rather than wrapping around.
INSTANTIATE_TEST_SUITE_P(
    Grammar, RowIntTest,
    ::testing::Values(IntCase{QStringLiteral("42"), 42}, IntCase{QStringLiteral("+42"), 42},
                      IntCase{QStringLiteral("042"), 42}, IntCase{QStringLiteral("-7"), -7},
                      IntCase{QStringLiteral(""), std::nullopt}, IntCase{QStringLiteral(" 42"), std::nullopt},
                      IntCase{QStringLiteral("42 "), std::nullopt}, IntCase{QStringLiteral("4.0"), std::nullopt},
                      IntCase{QStringLiteral("12.0"), std::nullopt}, IntCase{QStringLiteral("-"), std::nullopt},
                      IntCase{QStringLiteral("+"), std::nullopt}, IntCase{QStringLiteral("1e3"), std::nullopt},
                      IntCase{QStringLiteral("9223372036854775807"), std::numeric_limits<qint64>::max()},
                      IntCase{QStringLiteral("9223372036854775808"), std::nullopt},
                      IntCase{QStringLiteral("-9223372036854775808"), std::numeric_limits<qint64>::min()},
                      IntCase{QStringLiteral("-9223372036854775809"), std::nullopt},
                      IntCase{QStringLiteral("٤٢"), std::nullopt}, // Arabic-Indic digits are not ASCII
                      IntCase{std::nullopt, std::nullopt}));

// Unlike IntCase the text is never NULL; an expected NaN means the text must parse to some NaN.
struct DoubleCase {
    QString text;
    std::optional<double> expected;
    friend void PrintTo(const DoubleCase &c, std::ostream *os) { *os << '"' << c.text.toStdString() << '"'; }
};

class RowDoubleTest : public ::testing::TestWithParam<DoubleCase> {};

TEST_P(RowDoubleTest, ParsesCLocaleFloat)
{
    const Row row = rowOf({{"v", GetParam().text}});
    const auto got = row.doubleValue(QStringLiteral("v"));
    const auto &want = GetParam().expected;
    // ASSERT stops the case here on a mismatch, so *got below is only read when a value came back.
    ASSERT_EQ(got.has_value(), want.has_value()) << GetParam().text.toStdString();
    // NaN never compares equal to itself, so EXPECT_EQ would fail even on a correct parse; isnan
    // is used instead.
    if (want && std::isnan(*want)) {
        EXPECT_TRUE(std::isnan(*got));
    } else if (want) {
        EXPECT_EQ(*got, *want) << GetParam().text.toStdString();
    }
}

// doubleValue accepts a sign, exponents, hex floats ("0x1p4" is 1 × 2^4 = 16) and the words inf,
// Infinity and NaN. It rejects leading or trailing whitespace, trailing text, a comma as decimal
// separator, empty text and "1e999", which overflows a double.
INSTANTIATE_TEST_SUITE_P(
    Grammar, RowDoubleTest,
    ::testing::Values(DoubleCase{QStringLiteral("2.5"), 2.5}, DoubleCase{QStringLiteral("+2.5"), 2.5},
                      DoubleCase{QStringLiteral("1e2"), 100.0}, DoubleCase{QStringLiteral("12.0"), 12.0},
                      DoubleCase{QStringLiteral("-0.5"), -0.5}, DoubleCase{QStringLiteral("0x1p4"), 16.0},
                      DoubleCase{QStringLiteral("inf"), std::numeric_limits<double>::infinity()},
                      DoubleCase{QStringLiteral("-Infinity"), -std::numeric_limits<double>::infinity()},
                      DoubleCase{QStringLiteral("NaN"), std::numeric_limits<double>::quiet_NaN()},
                      DoubleCase{QStringLiteral(" 2.5"), std::nullopt},
                      DoubleCase{QStringLiteral("\t2.5"), std::nullopt},
                      DoubleCase{QStringLiteral("2.5x"), std::nullopt},
                      DoubleCase{QStringLiteral("2.5 "), std::nullopt}, DoubleCase{QStringLiteral("2,5"), std::nullopt},
                      DoubleCase{QStringLiteral(""), std::nullopt}, DoubleCase{QStringLiteral("1e999"), std::nullopt}));

// A NULL cell and an unknown column both give nullopt from every accessor, while an empty text
// cell gives a present, empty string.
TEST(StoreRow, MissingNullAndEmptyColumns)
{
    const Row row = rowOf({{"a", std::nullopt}, {"b", QString(QLatin1String(""))}});
    EXPECT_FALSE(row.string(QStringLiteral("a")));
    EXPECT_FALSE(row.intValue(QStringLiteral("a")));
    EXPECT_FALSE(row.doubleValue(QStringLiteral("a")));
    // QString() compares equal to an empty string, so the has_value check on the next line is what
    // tells "" apart from NULL.
    EXPECT_EQ(row.string(QStringLiteral("b")), QString());
    EXPECT_TRUE(row.string(QStringLiteral("b")).has_value());
    EXPECT_FALSE(row.string(QStringLiteral("zzz")));
}

TEST_F(StoreTest, OpensWalDatabaseInAppDataFolder)
{
    EXPECT_EQ(store->path(), home() + QStringLiteral("/Library/Application Support/Zadodeduv/zadodeduv.sqlite"));
    EXPECT_TRUE(QFile::exists(store->path()));
    auto mode = store->queryFirst(QStringLiteral("PRAGMA journal_mode"));
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->string(QStringLiteral("journal_mode")), QStringLiteral("wal"));
    EXPECT_EQ(store->queryFirst(QStringLiteral("PRAGMA foreign_keys"))->string(QStringLiteral("foreign_keys")),
              QStringLiteral("1"));
    EXPECT_EQ(store->queryFirst(QStringLiteral("PRAGMA busy_timeout"))->string(QStringLiteral("timeout")),
              QStringLiteral("5000"));
}

// The REAL 12 stored in price reads back as "12.0", which doubleValue takes and intValue rejects.
// The NULL note column is present in the row through contains() but has no string.
TEST_F(StoreTest, QueryReadsTextNullAndDuplicateColumns)
{
    store->runSQL(QStringLiteral("CREATE TABLE t(id INTEGER, price REAL, name TEXT, note TEXT);"
                                 "INSERT INTO t VALUES (1, 12, 'a', NULL), (2, 2.5, 'b', 'x');"));
    const auto rows = store->query(QStringLiteral("SELECT * FROM t ORDER BY id"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].string(QStringLiteral("price")), QStringLiteral("12.0"));
    EXPECT_EQ(rows[0].doubleValue(QStringLiteral("price")), 12.0);
    EXPECT_FALSE(rows[0].intValue(QStringLiteral("price")));
    EXPECT_TRUE(rows[0].contains(QStringLiteral("note")));
    EXPECT_FALSE(rows[0].string(QStringLiteral("note")));
    EXPECT_EQ(rows[1].intValue(QStringLiteral("id")), 2);

    // Two result columns with the same name collapse into one entry, and the later column's value
    // wins: v is "2", not "1".
    const auto dup = store->queryFirst(QStringLiteral("SELECT 1 AS v, 2 AS v"));
    ASSERT_TRUE(dup);
    EXPECT_EQ(dup->columns().size(), 1u);
    EXPECT_EQ(dup->string(QStringLiteral("v")), QStringLiteral("2"));

    // With no matching rows query gives an empty vector and queryFirst an empty optional, neither
    // throwing.
    EXPECT_TRUE(store->query(QStringLiteral("SELECT * FROM t WHERE id > 5")).empty());
    EXPECT_FALSE(store->queryFirst(QStringLiteral("SELECT * FROM t WHERE id > 5")));
}

// query prepares and runs only the first statement of its text, so the second INSERT never runs
// and one row exists. runSQL runs every statement, bringing the count to 3.
TEST_F(StoreTest, QueryRunsFirstStatementRunSqlRunsAll)
{
    store->runSQL(QStringLiteral("CREATE TABLE t(x INTEGER)"));
    store->query(QStringLiteral("INSERT INTO t VALUES (1); INSERT INTO t VALUES (2);"));
    EXPECT_EQ(store->query(QStringLiteral("SELECT x FROM t")).size(), 1u);
    store->runSQL(QStringLiteral("INSERT INTO t VALUES (3); INSERT INTO t VALUES (4);"));
    EXPECT_EQ(store->query(QStringLiteral("SELECT x FROM t")).size(), 3u);
}

// runSQL runs statements in order with no enclosing transaction. The first INSERT stays after the
// second fails on a missing table, and the third never runs. The error carries domain
// "ZadodeduvDB", SQLite's result code 1 and the text "SQLite exec rc=<code>: <message> — sql:
// <statement>".
TEST_F(StoreTest, RunSqlStopsAtFirstFailureKeepingEarlierStatements)
{
    store->runSQL(QStringLiteral("CREATE TABLE t(x INTEGER UNIQUE)"));
    try {
        store->runSQL(
            QStringLiteral("INSERT INTO t VALUES (1); INSERT INTO missing VALUES (2); INSERT INTO t VALUES (3);"));
        FAIL() << "expected a failure";
    } catch (const zd::Error &e) {
        EXPECT_EQ(e.domain(), QStringLiteral("ZadodeduvDB"));
        EXPECT_EQ(e.code(), 1);
        EXPECT_TRUE(
            e.description().startsWith(QStringLiteral("SQLite exec rc=1: no such table: missing — sql: INSERT")))
            << e.description().toStdString();
    }
    const auto rows = store->query(QStringLiteral("SELECT x FROM t"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].intValue(QStringLiteral("x")), 1);
}

// A prepare failure quotes at most the first 200 characters of the SQL. Here the SQL is 28 + 300 =
// 328 characters, so it is cut; the short "SELEC 1" is quoted whole.
TEST_F(StoreTest, PrepareErrorQuotesAtMost200Characters)
{
    const QString longSql = QStringLiteral("SELECT * FROM nowhere WHERE ") + QString(300, QLatin1Char('x'));
    try {
        store->query(longSql);
        FAIL();
    } catch (const zd::Error &e) {
        EXPECT_EQ(e.description(),
                  QStringLiteral("SQLite prepare rc=1: no such table: nowhere — sql: ") + longSql.left(200));
    }
    try {
        store->query(QStringLiteral("SELEC 1"));
        FAIL();
    } catch (const zd::Error &e) {
        EXPECT_TRUE(e.description().endsWith(QStringLiteral(" — sql: SELEC 1")));
    }
}

// Rows 1 and 2 step fine, then abs() of the qint64 minimum overflows on row 3. query must throw
// the step error instead of returning the two rows already read.
TEST_F(StoreTest, StepErrorThrowsInsteadOfReturningPartialRows)
{
    store->runSQL(QStringLiteral("CREATE TABLE t(x INTEGER); INSERT INTO t VALUES (1),(2),(3);"));
    const QString sql =
        QStringLiteral("SELECT CASE WHEN x = 3 THEN abs(-9223372036854775807 - 1) ELSE x END AS v FROM t ORDER BY x");
    try {
        store->query(sql);
        FAIL() << "a failing step must not look like success";
    } catch (const zd::Error &e) {
        EXPECT_EQ(e.domain(), QStringLiteral("ZadodeduvDB"));
        EXPECT_EQ(e.description(), QStringLiteral("SQLite step rc=%1: integer overflow — sql: ").arg(e.code()) + sql);
    }
    // A constraint failure through query() is a step failure too, and stores nothing.
    store->runSQL(QStringLiteral("CREATE TABLE u(x INTEGER UNIQUE); INSERT INTO u VALUES (1);"));
    // The UNIQUE violation happens while stepping, so query throws, and the table still holds only
    // its first row.
    EXPECT_THROW(store->query(QStringLiteral("INSERT INTO u VALUES (1)")), zd::Error);
    EXPECT_EQ(store->query(QStringLiteral("SELECT * FROM u")).size(), 1u);
}

// The text reaches SQL only through escape(): quotes, a statement terminator, a comment marker, a
// backslash, CJK text and a NUL. It must be stored as plain data and found again by equality. The
// NUL is dropped on escape, so the stored title equals the text without it, and the products table
// must still exist afterwards.
TEST_F(StoreTest, HostileTextRoundTripsAndTableSurvives)
{
    // The store's own products table, created with the schema.
    const QString hostile =
        QStringLiteral("x'); DROP TABLE products;-- \"quoted\" 'single' \\ 中文 ") + QChar(0) + QStringLiteral("end");
    store->runSQL(QStringLiteral("INSERT INTO products(title) VALUES (") + ZadodeduvDB::escape(hostile) +
                  QStringLiteral(")"));
    const auto row =
        store->queryFirst(QStringLiteral("SELECT title FROM products WHERE title = ") + ZadodeduvDB::escape(hostile));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->string(QStringLiteral("title")), QString(hostile).remove(QChar(0)));
    EXPECT_EQ(store->query(QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'products'")).size(), 1u);
}

// 8 threads × 200 inserts share one store. Each id returned by insertReturningRowID is looked up
// and must hold the same worker and n the caller inserted; an id from another thread's insert
// would fail that check. The final count must be 1600.
TEST_F(StoreTest, ConcurrentCallersAllSucceedAndInsertIdsAreTheirOwn)
{
    store->runSQL(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, worker INTEGER, n INTEGER)"));
    constexpr int kThreads = 8;
    constexpr int kEach = 200;
    std::vector<std::thread> threads;
    // Atomic because all workers add to it at once; it is read only after every thread has joined.
    std::atomic<int> wrongIds{0};
    for (int w = 0; w < kThreads; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                const qint64 id = store->insertReturningRowID(
                    QStringLiteral("INSERT INTO t(worker, n) VALUES (%1, %2)").arg(w).arg(i));
                const auto row = store->queryFirst(QStringLiteral("SELECT worker, n FROM t WHERE id = %1").arg(id));
                if (!row || row->intValue(QStringLiteral("worker")) != w || row->intValue(QStringLiteral("n")) != i)
                    ++wrongIds;
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(wrongIds.load(), 0);
    EXPECT_EQ(store->queryFirst(QStringLiteral("SELECT count(*) AS c FROM t"))->intValue(QStringLiteral("c")),
              kThreads * kEach);
}

// The constructor does not throw even though the path is a directory; the open failure surfaces as
// zd::Error on each later call.
TEST_F(StoreTest, StoreThatCannotOpenFailsEveryOperation)
{
    // A folder where the file should be: SQLite cannot open it as a database.
    const QString path = homeFile(QStringLiteral("blocked.sqlite"));
    QDir().mkpath(path);
    ZadodeduvDB broken(path);
    EXPECT_THROW(broken.query(QStringLiteral("SELECT 1")), zd::Error);
    EXPECT_THROW(broken.runSQL(QStringLiteral("CREATE TABLE t(x)")), zd::Error);
}

// transaction() hands the callable a Transaction, commits when it returns, and passes back its
// return value. Statements on tx see the transaction's own uncommitted rows. The table starts
// empty, so 'a' gets id 1 and 'b' id 2.
TEST_F(StoreTest, TransactionCommitsEverythingAndReturnsItsValue)
{
    store->runSQL(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)"));
    const qint64 id = store->transaction([](ZadodeduvDB::Transaction &tx) {
        tx.runSQL(QStringLiteral("INSERT INTO t(v) VALUES ('a')"));
        const qint64 second = tx.insertReturningRowID(QStringLiteral("INSERT INTO t(v) VALUES ('b')"));
        EXPECT_EQ(tx.query(QStringLiteral("SELECT v FROM t")).size(), 2u);
        EXPECT_EQ(
            tx.queryFirst(QStringLiteral("SELECT v FROM t WHERE id = %1").arg(second))->string(QStringLiteral("v")),
            QStringLiteral("b"));
        return second;
    });
    EXPECT_EQ(id, 2);
    // Committed: a second connection to the file sees both rows.
    ZadodeduvDB other(store->path());
    EXPECT_EQ(other.query(QStringLiteral("SELECT v FROM t")).size(), 2u);
}

// Each lambda below opens a transaction, inserts and updates, then fails in a different way. Every
// exception must leave transaction() as its own type, and afterwards the table must be back to the
// single 'before' row.
TEST_F(StoreTest, AnyFailureInsideATransactionUndoesAllOfItAndIsRethrown)
{
    store->runSQL(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT NOT NULL);"
                                 "INSERT INTO t(v) VALUES ('before')"));
    // Shared prelude: the insert and the update at 314 are what each failure must undo.
    const auto insertThen = [this](const std::function<void(ZadodeduvDB::Transaction &)> &failing) {
        store->transaction([&](ZadodeduvDB::Transaction &tx) {
            tx.runSQL(QStringLiteral("INSERT INTO t(v) VALUES ('inside'); UPDATE t SET v = 'changed'"));
            failing(tx);
        });
    };
    const auto statementFails = [&] {
        // Fails on the NOT NULL constraint of v.
        insertThen([](ZadodeduvDB::Transaction &tx) { tx.runSQL(QStringLiteral("INSERT INTO t(v) VALUES (NULL)")); });
    };
    // An exception from outside the store comes back out as itself, here std::runtime_error.
    const auto callerThrows = [&] { insertThen([](ZadodeduvDB::Transaction &) { throw std::runtime_error("x"); }); };
    const auto stopped = [&] { insertThen([](ZadodeduvDB::Transaction &) { throw zd::Cancelled(); }); };
    // The store itself is not to be used inside: that would wait for ever on its own lock.
    const auto storeUsedInside = [&] {
        // Per the expectation below, this use of the store inside its own transaction throws
        // zd::Error.
        insertThen([this](ZadodeduvDB::Transaction &) { store->query(QStringLiteral("SELECT 1")); });
    };
    const auto nested = [&] {
        // A transaction on the same store inside another also throws zd::Error, and the outer one
        // is undone.
        insertThen([this](ZadodeduvDB::Transaction &) { store->transaction([](ZadodeduvDB::Transaction &) {}); });
    };
    // A statement after the transaction was ended behind its back would run on its own.
    const auto endedInside = [&] {
        // Per the expectations below, this throws zd::Error and the 'alone' row is not in the
        // table afterwards.
        insertThen([](ZadodeduvDB::Transaction &tx) {
            tx.runSQL(QStringLiteral("ROLLBACK"));
            tx.runSQL(QStringLiteral("INSERT INTO t(v) VALUES ('alone')"));
        });
    };
    // The disk fills: SQLite refuses to grow the file past its page limit.
    const auto diskFull = [&] {
        insertThen([](ZadodeduvDB::Transaction &tx) {
            // max_page_count is set to the current page_count so the file cannot grow. The hex of
            // 100000 random bytes is 200000 characters, which needs new pages, so the insert
            // fails.
            tx.runSQL(QStringLiteral("PRAGMA max_page_count = ") +
                      tx.queryFirst(QStringLiteral("PRAGMA page_count"))->string(QStringLiteral("page_count")).value());
            tx.runSQL(QStringLiteral("INSERT INTO t(v) VALUES (hex(randomblob(100000)))"));
        });
    };

    EXPECT_THROW(statementFails(), zd::Error);
    EXPECT_THROW(callerThrows(), std::runtime_error);
    EXPECT_THROW(stopped(), zd::Cancelled);
    EXPECT_THROW(storeUsedInside(), zd::Error);
    EXPECT_THROW(nested(), zd::Error);
    EXPECT_THROW(endedInside(), zd::Error);
    EXPECT_THROW(diskFull(), zd::Error);

    // After all seven failures the table holds only the row written before them.
    const zd::Rows rows = store->query(QStringLiteral("SELECT v FROM t"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].string(QStringLiteral("v")), QStringLiteral("before"));
    // The store goes on working, for this thread too.
    store->runSQL(QStringLiteral("PRAGMA max_page_count = 1073741823; INSERT INTO t(v) VALUES ('after')"));
    EXPECT_EQ(store->query(QStringLiteral("SELECT v FROM t")).size(), 2u);
}

// Each of the 4 writers runs 100 transactions of two inserts, so the final count is 4 × 100 × 2 =
// 800. A missing count reads as -1, which is odd and so also counts as a failure.
TEST_F(StoreTest, NoOtherStatementFallsInsideATransaction)
{
    // Writers add rows two at a time in transactions; readers on other threads must never see
    // an odd count, as they would if their statement ran between the two inserts.
    store->runSQL(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, w INTEGER)"));
    // Readers loop until the writers are joined and this flag is cleared; reads > 0 shows they
    // actually ran alongside the writers.
    std::atomic<bool> writing{true};
    std::atomic<int> oddCounts{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (writing.load()) {
                const qint64 n = store->queryFirst(QStringLiteral("SELECT count(*) AS n FROM t"))
                                     ->intValue(QStringLiteral("n"))
                                     .value_or(-1);
                if (n % 2 != 0)
                    ++oddCounts;
                ++reads;
            }
        });
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < 100; ++i) {
                store->transaction([&](ZadodeduvDB::Transaction &tx) {
                    tx.runSQL(QStringLiteral("INSERT INTO t(w) VALUES (%1)").arg(w));
                    // Yielding between the two inserts widens the gap in which an interleaved read
                    // would see an odd count.
                    std::this_thread::yield();
                    tx.runSQL(QStringLiteral("INSERT INTO t(w) VALUES (%1)").arg(w));
                });
            }
        });
    }
    for (auto &t : writers)
        t.join();
    writing = false;
    for (auto &t : readers)
        t.join();
    EXPECT_EQ(oddCounts.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(store->queryFirst(QStringLiteral("SELECT count(*) AS n FROM t"))->intValue(QStringLiteral("n")), 800);
}

// A reader has a connection of its own: it reads what the store committed, rows as the store's
// query gives them, while the store's connection sits inside a transaction; it never writes,
// and its failures are the store's errors.
TEST_F(StoreTest, AReaderReadsCommittedRowsBesideTheStoreAndNeverWrites)
{
    // StoreReaders is built from the store; use() lends a StoreReader to the callable and returns
    // what the callable returns. The reader's rows must equal the store's rows for the same SQL,
    // including the duplicated name column.
    store->runSQL(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, price REAL);"
                                 "INSERT INTO t VALUES (1, 'a', 2.5), (2, NULL, 3)"));
    zd::StoreReaders readers(*store);
    const QString all = QStringLiteral("SELECT id, name, price, name AS name FROM t ORDER BY id");
    EXPECT_EQ(readers.use([&](zd::StoreReader &r) { return r.query(all); }), store->query(all));

    store->transaction([&](ZadodeduvDB::Transaction &tx) {
        tx.runSQL(QStringLiteral("INSERT INTO t VALUES (3, 'uncommitted', 0)"));
        // The store's own lock is held here: only a connection of its own can answer.
        const zd::Rows seen = readers.use(
            [](zd::StoreReader &r) { return r.query(QStringLiteral("SELECT count(*) AS n FROM t")); });
        // The uncommitted third row is not visible to the reader, which still counts 2; after the
        // commit below it counts 3.
        EXPECT_EQ(seen.front().intValue(QStringLiteral("n")), 2);
    });
    EXPECT_EQ(readers.use([](zd::StoreReader &r) { return r.query(QStringLiteral("SELECT count(*) AS n FROM t")); })
                  .front()
                  .intValue(QStringLiteral("n")),
              3);

    // An INSERT through a reader and a query on a missing table both throw zd::Error with domain
    // "ZadodeduvDB". Row 4 never reaches the table.
    for (const char *sql : {"INSERT INTO t VALUES (4, 'x', 1)", "SELECT nothing FROM nowhere"}) {
        try {
            readers.use([&](zd::StoreReader &r) { return r.query(QString::fromUtf8(sql)); });
            ADD_FAILURE() << sql;
        } catch (const zd::Error &e) {
            EXPECT_EQ(e.domain(), QStringLiteral("ZadodeduvDB")) << sql;
        }
    }
    EXPECT_EQ(store->query(QStringLiteral("SELECT id FROM t WHERE id = 4")).size(), 0u);
}
