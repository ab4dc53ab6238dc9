#pragma once

#include "core/store/Row.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

struct sqlite3;

namespace zd {

class ZadodeduvDB;

// A read-only connection of its own to a store's file, so a worker thread can read while the
// store's one connection serves everyone else (write-ahead logging lets readers run side by
// side with each other and with a writer). Each statement sees what was committed when it
// started. One thread uses a reader at a time. A store without a file (in memory, or one that
// failed to open) is read through the store itself.
class StoreReader {
public:
    // Throws the store's error ("ZadodeduvDB" domain) when the file cannot be opened.
    explicit StoreReader(ZadodeduvDB &db);
    ~StoreReader();
    StoreReader(const StoreReader &) = delete;
    StoreReader &operator=(const StoreReader &) = delete;

    // ZadodeduvDB::query on this connection.
    Rows query(const QString &sql);

private:
    ZadodeduvDB &db_;
    sqlite3 *handle_ = nullptr;
};

// Readers lent to worker threads: each `use` takes a free one (opening another when none is
// free) and gives it back afterwards, so a run opens at most one per thread working at once.
class StoreReaders {
public:
    explicit StoreReaders(ZadodeduvDB &db) : db_(db) {}

    template <typename Fn> auto use(Fn &&fn)
    {
        struct Lease {
            StoreReaders &owner;
            std::unique_ptr<StoreReader> reader;
            ~Lease() { owner.giveBack(std::move(reader)); }
        } lease{*this, take()};
        return fn(*lease.reader);
    }

private:
    std::unique_ptr<StoreReader> take();
    void giveBack(std::unique_ptr<StoreReader> reader);

    ZadodeduvDB &db_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<StoreReader>> free_;
};

} // namespace zd
