#include "core/store/ZadodeduvDB.h"

#include "core/Log.h"
#include "core/Paths.h"
#include "core/store/StoreSchema.h"
#include "core/text/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <sqlite3.h>

#include <cmath>

namespace zd {

namespace {
const QString kDomain = QStringLiteral("ZadodeduvDB");

QString sqlExcerpt(const QString &sql)
{
    // Keeps error messages bounded: at most 200 graphemes of the statement are quoted.
    return text::graphemePrefix(sql, 200);
}

Error sqliteError(const char *stage, int rc, const QString &message, const QString &sql)
{
    return Error(kDomain, rc,
                 QStringLiteral("SQLite ") + QLatin1String(stage) + QStringLiteral(" rc=") + QString::number(rc) +
                     QStringLiteral(": ") + message + QStringLiteral(" — sql: ") + sqlExcerpt(sql));
}
} // namespace

bool ZadodeduvDB::isBusy(const std::exception &error)
{
    const auto *storeError = dynamic_cast<const Error *>(&error);
    // Masking the low byte compares only the primary result code, so an extended busy code also
    // counts as busy.
    return storeError && storeError->domain() == kDomain && (storeError->code() & 0xff) == SQLITE_BUSY;
}

bool ZadodeduvDB::channelHolds(const QString &table, const QString &id1688)
{
    try {
        // Every Error is caught here, including "no connection" and the refusal lock() throws
        // inside a transaction on this thread, so each of these reads as false.
        return queryFirst(QStringLiteral("SELECT id FROM ") + table + QStringLiteral(" WHERE id_1688 = ") +
                          escape(id1688) + QStringLiteral(" LIMIT 1"))
            .has_value();
    } catch (const Error &) {
        return false;
    }
}

ZadodeduvDB::ZadodeduvDB(QString path) : path_(std::move(path))
{
    openFile();
}

ZadodeduvDB::~ZadodeduvDB()
{
    // sqlite3_close_v2 defers the actual close until any statements still open are finalized.
    if (db_)
        sqlite3_close_v2(db_);
}

ZadodeduvDB &ZadodeduvDB::shared()
{
    // Created on first use and never released: statements may still run during shut-down.
    static ZadodeduvDB *store = new ZadodeduvDB(Paths::databaseFile());
    return *store;
}

void ZadodeduvDB::openFile()
{
    const std::lock_guard held(mutex_);
    QDir().mkpath(QFileInfo(path_).absolutePath()); // a failure shows up as a failed open
    // Before SQLite starts (the first open starts it): its allocation statistics take one lock
    // shared by every connection, so readers on several threads would queue at each allocation.
    // Once started, the call changes nothing.
    static const int statistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)statistics;
    const QByteArray native = QFile::encodeName(path_);
    const int rc = sqlite3_open(native.constData(), &db_);
    if (rc != SQLITE_OK) {
        const QString message = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("unknown");
        consoleLine(QStringLiteral("ZadodeduvDB: cannot open ") + path_ + QStringLiteral(": ") + message);
        return;
    }
    for (const char *pragma : {"PRAGMA journal_mode=WAL;", "PRAGMA foreign_keys=ON;", "PRAGMA busy_timeout=5000;"})
        sqlite3_exec(db_, pragma, nullptr, nullptr, nullptr);
    // Runs while openFile still holds mutex_, which is why applySchema uses execLocked and not
    // runSQL.
    applySchema();
}

void ZadodeduvDB::applySchema()
{
    for (const char *statement : storeSchemaStatements()) {
        try {
            // The first failing statement ends the loop: earlier tables stay created and later
            // ones are not attempted.
            execLocked(QString::fromUtf8(statement));
        } catch (const Error &e) {
            consoleLine(QStringLiteral("ZadodeduvDB: schema init failed: ") + e.description());
            return;
        }
    }
}

void ZadodeduvDB::failNoHandle() const
{
    // 100 is this store's own "no connection" code; its low byte is not SQLITE_BUSY, so isBusy
    // never matches it.
    throw Error(kDomain, 100, QStringLiteral("DB handle nil at ") + path_);
}

void ZadodeduvDB::execLocked(const QString &sql)
{
    if (!db_)
        failNoHandle();
    char *message = nullptr;
    const QByteArray bytes = sql.toUtf8();
    // sqlite3_exec runs every statement of the text in order and stops at the first error.
    const int rc = sqlite3_exec(db_, bytes.constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : QStringLiteral("unknown");
        // The message is copied before it is freed; freeing a null message does nothing.
        sqlite3_free(message);
        throw sqliteError("exec", rc, text, sql);
    }
}

Rows ZadodeduvDB::queryLocked(const QString &sql)
{
    if (!db_)
        failNoHandle();
    return readRows(db_, sql);
}

Rows ZadodeduvDB::readRows(sqlite3 *handle, const QString &sql)
{
    const QByteArray bytes = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    // With no tail pointer requested, only the first statement is prepared and any statements
    // after it are ignored.
    int rc = sqlite3_prepare_v2(handle, bytes.constData(), static_cast<int>(bytes.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(handle));
        sqlite3_finalize(stmt);
        throw sqliteError("prepare", rc, message, sql);
    }
    Rows rows;
    if (!stmt) // only white space or comments: nothing to run
        return rows;

    const int columnCount = sqlite3_column_count(stmt);
    QStringList names;
    names.reserve(columnCount);
    for (int i = 0; i < columnCount; ++i)
        names.append(QString::fromUtf8(sqlite3_column_name(stmt, i)));

    // Names that repeat need set()'s replacing; the usual result appends without searching.
    const bool distinct = QSet<QString>(names.begin(), names.end()).size() == names.size();
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        Row row;
        row.reserve(std::size_t(columnCount));
        for (int i = 0; i < columnCount; ++i) {
            std::optional<QString> value;
            // SQL NULL becomes nullopt; integers and reals come back in SQLite's text form.
            if (sqlite3_column_type(stmt, i) != SQLITE_NULL)
                if (const auto *textValue = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)))
                    value = QString::fromUtf8(textValue); // cut at a NUL, as SQLite's text is
            if (distinct)
                row.append(names[i], std::move(value));
            else
                row.set(names[i], std::move(value));
        }
        rows.push_back(std::move(row));
    }
    // Rows already read are discarded along with the statement.
    if (rc != SQLITE_DONE) {
        // A failure while stepping is a failure, not an early end of the rows.
        const QString message = QString::fromUtf8(sqlite3_errmsg(handle));
        sqlite3_finalize(stmt);
        throw sqliteError("step", rc, message, sql);
    }
    sqlite3_finalize(stmt);
    return rows;
}

std::unique_lock<std::mutex> ZadodeduvDB::lock()
{
    // The transaction's own thread would wait for itself here.
    if (transactionThread_.load() == std::this_thread::get_id())
        throw Error(kDomain, SQLITE_MISUSE,
                    QStringLiteral("a statement on the store inside a transaction must go through its handle"));
    return std::unique_lock(mutex_);
}

Rows ZadodeduvDB::query(const QString &sql, const QString &database)
{
    (void)database;
    const auto held = lock();
    return queryLocked(sql);
}

std::optional<Row> ZadodeduvDB::queryFirst(const QString &sql, const QString &database)
{
    Rows rows = query(sql, database);
    if (rows.empty())
        return std::nullopt;
    // query() still reads every row; only the first is kept, so callers wanting one row should add
    // LIMIT.
    return std::move(rows.front());
}

void ZadodeduvDB::runSQL(const QString &sql, const QString &database)
{
    (void)database;
    const auto held = lock();
    execLocked(sql);
}

qint64 ZadodeduvDB::lastInsertRowID()
{
    const auto held = lock();
    // Returns 0 without a connection. Another caller may insert between the caller's own insert
    // and this read.
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

qint64 ZadodeduvDB::insertReturningRowID(const QString &sql, const QString &database)
{
    (void)database;
    const auto held = lock();
    execLocked(sql);
    // If the statement inserted nothing, this is the connection's previous row id.
    return sqlite3_last_insert_rowid(db_);
}

void ZadodeduvDB::runTransaction(const std::function<void(Transaction &)> &fn)
{
    const auto held = lock();
    if (!db_)
        failNoHandle();
    // IMMEDIATE takes the write lock at once, so a writer in another process makes the begin
    // wait (busy time-out) instead of failing a statement half-way.
    execLocked(QStringLiteral("BEGIN IMMEDIATE"));
    // Set only after BEGIN succeeds, so a failed BEGIN leaves no transaction thread recorded.
    transactionThread_.store(std::this_thread::get_id());
    const auto rollback = [this] {
        // SQLite may have rolled back already (a full disk, an I/O error); then there is
        // nothing left to undo.
        if (!sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        transactionThread_.store(std::thread::id());
    };
    try {
        Transaction tx(*this);
        fn(tx);
        // Also catches the case where fn swallowed a failed statement's exception after SQLite had
        // already ended the transaction; committing then would commit nothing.
        if (tx.broken_ || sqlite3_get_autocommit(db_))
            throw Error(kDomain, SQLITE_ABORT, QStringLiteral("the transaction was rolled back by SQLite"));
        // A failing COMMIT goes to the catch below and is rolled back like any other failure.
        execLocked(QStringLiteral("COMMIT"));
    } catch (...) {
        rollback();
        throw;
    }
    // On success the thread is cleared here; on failure the rollback lambda clears it. In both
    // cases `held` releases the mutex afterwards.
    transactionThread_.store(std::thread::id());
}

template <typename Statement> auto ZadodeduvDB::Transaction::run(Statement statement) -> decltype(statement())
{
    // Once the transaction is over (SQLite ended it, or a ROLLBACK or COMMIT went through the
    // handle), a statement would run on its own: refused.
    if (broken_ || sqlite3_get_autocommit(db_.db_)) {
        broken_ = true;
        throw Error(kDomain, SQLITE_ABORT, QStringLiteral("the transaction was rolled back by SQLite"));
    }
    try {
        return statement();
    } catch (...) {
        // A failed statement undoes only itself, unless SQLite ended the whole transaction.
        if (sqlite3_get_autocommit(db_.db_))
            broken_ = true;
        throw;
    }
}

Rows ZadodeduvDB::Transaction::query(const QString &sql)
{
    // runTransaction already holds the mutex, so the handle calls the locked helpers directly;
    // going through lock() would throw on this thread.
    return run([&] { return db_.queryLocked(sql); });
}

std::optional<Row> ZadodeduvDB::Transaction::queryFirst(const QString &sql)
{
    Rows rows = query(sql);
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

void ZadodeduvDB::Transaction::runSQL(const QString &sql)
{
    run([&] { db_.execLocked(sql); });
}

qint64 ZadodeduvDB::Transaction::insertReturningRowID(const QString &sql)
{
    return run([&] {
        db_.execLocked(sql);
        return sqlite3_last_insert_rowid(db_.db_);
    });
}

QString ZadodeduvDB::escape(double value)
{
    // For example, NaN or infinity becomes NULL instead of a token that SQLite cannot parse.
    if (!std::isfinite(value))
        return QStringLiteral("NULL");
    return text::formatDouble(value);
}

QString ZadodeduvDB::escape(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('\'');
    for (const QChar c : text) {
        // For example, O'Neil becomes 'O''Neil'; a NUL character is dropped, because SQLite's text
        // would stop there.
        if (c.unicode() == 0)
            continue;
        if (c == QLatin1Char('\''))
            out += QLatin1Char('\'');
        out += c;
    }
    out += QLatin1Char('\'');
    return out;
}

QString ZadodeduvDB::escape(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return escape(std::nullopt);
    switch (value.typeId()) {
    case QMetaType::Bool:
        // true and false become 1 and 0.
        return escape(value.toBool());
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        // Unsigned types are read through toULongLong, so values above the signed 64-bit range
        // keep their digits.
        return QString::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return escape(value.toDouble());
    case QMetaType::QString:
        return escape(value.toString());
    default:
        // Other types use QVariant's text form; a type with no text conversion gives an empty
        // string, written as ''.
        return escape(value.toString());
    }
}

} // namespace zd
