/*
 * Gives worker threads their own SQLite connections to the store's file and pools them. A lease
 * takes a free reader or opens a new one, and it hands the reader back to the free list when the
 * work is done.
 */
#include "core/store/StoreReader.h"

#include "core/Error.h"
#include "core/store/ZadodeduvDB.h"

#include <QFile>

#include <sqlite3.h>

namespace zd {

StoreReader::StoreReader(ZadodeduvDB &db) : db_(db)
{
    const QString &path = db.path();
    // No file to share: an in-memory database opened again would be a new, empty database. So
    // handle_ stays null and query() goes through the store.
    if (path.isEmpty() || path == QLatin1String(":memory:"))
        return;
    const QByteArray native = QFile::encodeName(path);
    // Opened for writing but kept to reading: a read-only connection could not take part in the
    // write-ahead log's shared memory when it has to set it up itself.
    const int rc = sqlite3_open_v2(native.constData(), &handle_, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        // The message is read before the handle is closed. The handle may be set even when the
        // open fails, and closing a null handle does nothing.
        const QString message = handle_ ? QString::fromUtf8(sqlite3_errmsg(handle_)) : QStringLiteral("unknown");
        sqlite3_close_v2(handle_);
        handle_ = nullptr;
        throw Error(QStringLiteral("ZadodeduvDB"), rc,
                    QStringLiteral("SQLite open rc=") + QString::number(rc) + QStringLiteral(": ") + message +
                        QStringLiteral(" — reader of ") + path);
    }
    // query_only makes this connection refuse writes, and busy_timeout makes it wait up to 5000 ms
    // for a lock before giving up with a busy error.
    for (const char *pragma : {"PRAGMA query_only=1;", "PRAGMA busy_timeout=5000;"})
        sqlite3_exec(handle_, pragma, nullptr, nullptr, nullptr);
}

StoreReader::~StoreReader()
{
    if (handle_)
        sqlite3_close_v2(handle_);
}

Rows StoreReader::query(const QString &sql)
{
    if (!handle_)
        return db_.query(sql);
    return ZadodeduvDB::readRows(handle_, sql);
}

std::unique_ptr<StoreReader> StoreReaders::take()
{
    {
        // The lock is held only while the free list is touched, so opening a new connection below
        // does not block other threads.
        const std::lock_guard held(mutex_);
        if (!free_.empty()) {
            std::unique_ptr<StoreReader> reader = std::move(free_.back());
            free_.pop_back();
            return reader;
        }
    }
    // If this throws, nothing has been taken from the pool and no lease is created.
    return std::make_unique<StoreReader>(db_);
}

void StoreReaders::giveBack(std::unique_ptr<StoreReader> reader)
{
    const std::lock_guard held(mutex_);
    // The pool only grows, up to the largest number of leases held at once; readers are closed
    // only when the pool itself is destroyed.
    free_.push_back(std::move(reader));
}

} // namespace zd
