#pragma once

#include "core/brands/TermMatcher.h"
#include "core/store/Row.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zd {

class ZadodeduvDB;

// The banned-brand test of the listing generators (eBay CSV, Amazon flat file): a cache of
// lower-cased brand terms read from brand_list, reused while it is at most kMaxAge old, so the
// per-product test does no store access. Each generator owns one process-wide instance; the
// cache-invalidate task empties it through the generator's invalidation function.
//
// Terms (extractTerms): for every active brand_list row in the order read, brand_name_en, then
// brand_name_zh, then each alias of the aliases JSON array, each kept when it is at least two
// user-perceived characters long, lower-cased. Nothing is trimmed, duplicates stay, and a
// row's Chinese name and aliases count even when its English name is empty. This differs on
// purpose from the sourcing stages' derivation (core/brands/BannedBrandTerms).
//
// A title is banned when its lower-cased form contains any term (TermMatcher, one pass).
//
// Thread-safe: the (terms, loadedAt) pair is replaced or emptied as a whole under a lock, and
// readers work on the pair they took. Two tests that find the cache stale at the same moment
// may both reload it; the later load wins.
class BannedTermsCache {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    // Exactly kMaxAge after loading still counts as fresh.
    static constexpr std::chrono::seconds kMaxAge{300};

    // `clock` defaults to the steady clock; tests pass their own.
    explicit BannedTermsCache(Clock clock = {});

    // Whether the title holds a banned term. Reloads the terms from the store when the cache
    // is empty or stale; a failing load throws the store's error and leaves the cache as it was.
    bool isBanned(const QString &title, ZadodeduvDB &db);

    // Empties the cache; the next test reloads.
    void invalidate();

    // The cached terms, or nothing when the cache is empty.
    std::optional<QStringList> cachedTerms() const;

    static QStringList extractTerms(const Rows &rows);

private:
    struct Entry {
        QStringList terms;
        TermMatcher matcher;
        TimePoint loadedAt;
    };

    std::shared_ptr<const Entry> freshEntry(ZadodeduvDB &db);

    Clock clock_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Entry> entry_;
};

} // namespace zd
