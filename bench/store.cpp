// Cost of the store's serial executor: single-row inserts and point queries through
// ZadodeduvDB against the same statements run directly on the SQLite C API.
#include "core/store/ZadodeduvDB.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// Holds a temporary directory for the benchmark's database files. Each benchmark declares it
// before its store or connection, so it is destroyed after them and the directory is removed only
// once the database has been closed.
struct Files {
    QTemporaryDir dir;
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
};

// Both the store and the direct SQLite runs use this same table definition, so each pair measures
// identical statements. IF NOT EXISTS makes a repeated run harmless.
const char *kCreate = "CREATE TABLE IF NOT EXISTS items(id INTEGER PRIMARY KEY, title TEXT, price REAL)";

// Each iteration builds one INSERT from text, with its values passed through ZadodeduvDB::escape,
// and runs it through runSQL. The id column is an INTEGER PRIMARY KEY left out of the insert, so
// SQLite assigns it.
void StoreInsert(benchmark::State &state)
{
    Files files;
    zd::ZadodeduvDB store(files.path("store.sqlite"));
    store.runSQL(QString::fromLatin1(kCreate));
    qint64 i = 0;
    for (auto _ : state) {
        // Prices go 0.5, 1.5, 2.5 and so on, so no two rows are alike.
        store.runSQL(QStringLiteral("INSERT INTO items(title, price) VALUES (") + zd::ZadodeduvDB::escape(QStringLiteral("item"))
                     + QStringLiteral(", ") + zd::ZadodeduvDB::escape(double(i++) + 0.5) + QStringLiteral(")"));
    }
    state.SetItemsProcessed(state.iterations());
}

void DirectInsert(benchmark::State &state)
{
    Files files;
    sqlite3 *db = nullptr;
    sqlite3_open(files.path("direct.sqlite").toUtf8().constData(), &db);
    // WAL journaling and the busy timeout are set by hand here, since the bare connection has none
    // of the store's setup.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA busy_timeout=5000;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
    qint64 i = 0;
    for (auto _ : state) {
        // The title is written as a literal here, while the store path escapes it, so escaping is
        // part of what the store side costs.
        const QByteArray sql = "INSERT INTO items(title, price) VALUES ('item', " + QByteArray::number(double(i++) + 0.5) + ")";
        sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}

// The table is filled with ids 1 to kRows, and point queries cycle through exactly that range.
constexpr int kRows = 10000;

void StorePointQuery(benchmark::State &state)
{
    Files files;
    zd::ZadodeduvDB store(files.path("store.sqlite"));
    store.runSQL(QString::fromLatin1(kCreate));
    // A recursive CTE fills all rows in one statement. For example, x = 3 gives the row (3, 'item
    // 3', 4.5).
    store.runSQL(QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n WHERE x < %1) "
                                "INSERT INTO items(id, title, price) SELECT x, 'item ' || x, x * 1.5 FROM n").arg(kRows));
    qint64 i = 0;
    for (auto _ : state) {
        // The expression 1 + (i % kRows) maps i = 0 to id 1, i = 9999 to id 10000 and i = 10000
        // back to id 1, so every query hits an existing row.
        auto row = store.queryFirst(QStringLiteral("SELECT id, title, price FROM items WHERE id = ") + QString::number(1 + (i++ % kRows)));
        benchmark::DoNotOptimize(row);
    }
    state.SetItemsProcessed(state.iterations());
}

void DirectPointQuery(benchmark::State &state)
{
    Files files;
    sqlite3 *db = nullptr;
    sqlite3_open(files.path("direct.sqlite").toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
    const QByteArray fill = "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n WHERE x < " + QByteArray::number(kRows)
                            + ") INSERT INTO items(id, title, price) SELECT x, 'item ' || x, x * 1.5 FROM n";
    sqlite3_exec(db, fill.constData(), nullptr, nullptr, nullptr);
    qint64 i = 0;
    for (auto _ : state) {
        const QByteArray sql = "SELECT id, title, price FROM items WHERE id = " + QByteArray::number(1 + (i++ % kRows));
        sqlite3_stmt *stmt = nullptr;
        // The statement is prepared from fresh text on every iteration, just as the store receives
        // a new SQL string on each call.
        sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
        // All three columns are read so that their values are actually fetched, as they are for
        // the store's row.
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < 3; ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(StoreInsert);
BENCHMARK(DirectInsert);
BENCHMARK(StorePointQuery);
BENCHMARK(DirectPointQuery);
BENCHMARK_MAIN();
