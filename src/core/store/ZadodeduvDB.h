#pragma once

#include "core/Error.h"
#include "core/store/Row.h"

#include <QString>
#include <QVariant>

#include <atomic>
#include <concepts>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

struct sqlite3;

namespace zd {

// The local SQLite product store: one connection, every statement run one at a time under one
// lock (callers block until their statement has run), SQL assembled as text with escape().
// Failures throw zd::Error of domain "ZadodeduvDB" whose code is SQLite's result code (100 when
// there is no connection).
//
// `shared()` is the program's store at Library/Application Support/Zadodeduv/zadodeduv.sqlite;
// tests construct their own on a temporary path.
class ZadodeduvDB {
public:
    // Opens (creating when missing) the file, enables write-ahead logging, foreign keys and a
    // 5000 ms busy time-out, and applies the schema. A failure to open is logged; the store
    // then fails every operation.
    explicit ZadodeduvDB(QString path);
    ~ZadodeduvDB();
    ZadodeduvDB(const ZadodeduvDB &) = delete;
    ZadodeduvDB &operator=(const ZadodeduvDB &) = delete;

    static ZadodeduvDB &shared();

    // Runs the first statement of `sql` to its end and returns every row it produced.
    // `database` names a logical database of the caller and is not used.
    Rows query(const QString &sql, const QString &database = QString());
    std::optional<Row> queryFirst(const QString &sql, const QString &database = QString());
    // Runs every statement of `sql` in order; throws at the first failing one (those before it
    // stay applied).
    void runSQL(const QString &sql, const QString &database = QString());
    qint64 lastInsertRowID();
    // Runs an insert and reads its row id in the same locked step, so another caller's insert
    // cannot slip in between.
    qint64 insertReturningRowID(const QString &sql, const QString &database = QString());

    // The statements of one transaction; only `transaction()` makes one, and it is valid only
    // inside the function given there. A statement that SQLite rolled the whole transaction
    // back for (a full disk, an I/O error) leaves the handle unusable: every later statement
    // throws, so nothing runs outside the transaction by accident.
    class Transaction {
    public:
        Rows query(const QString &sql);
        std::optional<Row> queryFirst(const QString &sql);
        void runSQL(const QString &sql);
        qint64 insertReturningRowID(const QString &sql);
        // Whether SQLite has ended the transaction after a failed statement.
        bool isRolledBack() const { return broken_; }

    private:
        friend class ZadodeduvDB;
        explicit Transaction(ZadodeduvDB &db) : db_(db) {}
        template <typename Statement> auto run(Statement statement) -> decltype(statement());

        ZadodeduvDB &db_;
        bool broken_ = false;
    };

    // Runs `fn(Transaction &)` as one transaction and returns what it returns: BEGIN IMMEDIATE,
    // the statements `fn` runs through the handle, COMMIT. Any exception from `fn` or from the
    // COMMIT rolls everything back and is rethrown, so either all of it is stored or none.
    // The store's lock is held throughout: statements of other callers wait until the
    // transaction ends, and none can fall inside it. `fn` must not wait on anything slow
    // (network, pictures) and must use only the handle: a statement on the store itself from
    // inside `fn` (or a nested transaction) throws instead of waiting for ever.
    template <typename Fn> auto transaction(Fn &&fn) -> std::invoke_result_t<Fn &, Transaction &>
    {
        using Result = std::invoke_result_t<Fn &, Transaction &>;
        if constexpr (std::is_void_v<Result>) {
            runTransaction([&fn](Transaction &tx) { fn(tx); });
        } else {
            std::optional<Result> result;
            runTransaction([&fn, &result](Transaction &tx) { result.emplace(fn(tx)); });
            return std::move(*result);
        }
    }

    const QString &path() const { return path_; }

    // Whether `error` is the store's failure for a write lock that another connection (another
    // process) held for longer than the busy time-out.
    static bool isBusy(const std::exception &error);

    // Whether the channel table `table` holds a copy of the 1688 product `id1688`; false when the
    // store cannot tell (an import then counts the product as not copied by another run).
    bool channelHolds(const QString &table, const QString &id1688);

    // SQL literals.
    static QString escape(std::nullopt_t) { return QStringLiteral("NULL"); }
    static QString escape(std::nullptr_t) { return QStringLiteral("NULL"); }
    static QString escape(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) static QString escape(T value)
    {
        return QString::number(value);
    }
    // Shortest form that reads back exactly; a non-finite value is written NULL, since "nan"
    // and "inf" are no SQL literals.
    static QString escape(double value);
    static QString escape(float value) { return escape(static_cast<double>(value)); }
    // NUL characters removed, single quotes doubled, the whole enclosed in single quotes.
    static QString escape(const QString &text);
    static QString escape(const char *text) { return escape(QString::fromUtf8(text)); }
    static QString escape(QStringView text) { return escape(text.toString()); }
    template <typename T> static QString escape(const std::optional<T> &value)
    {
        return value ? escape(*value) : escape(std::nullopt);
    }
    // A value of any kind: null, integers, doubles, booleans and texts as above; anything else
    // by its text form, quoted.
    static QString escape(const QVariant &value);

private:
    friend class StoreReader;
    // Runs the first statement of `sql` on `handle` to its end (the caller holds whatever lock
    // the handle needs).
    static Rows readRows(sqlite3 *handle, const QString &sql);
    void openFile();
    void applySchema();
    void execLocked(const QString &sql);
    Rows queryLocked(const QString &sql);
    [[noreturn]] void failNoHandle() const;
    void runTransaction(const std::function<void(Transaction &)> &fn);
    // The store's lock; throws when the calling thread runs a transaction already.
    std::unique_lock<std::mutex> lock();

    QString path_;
    sqlite3 *db_ = nullptr;
    std::mutex mutex_;
    // The thread inside transaction() while one runs.
    std::atomic<std::thread::id> transactionThread_{};
};

} // namespace zd
