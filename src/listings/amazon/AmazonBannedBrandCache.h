#pragma once

#include "core/brands/TermMatcher.h"
#include "core/store/Row.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace zd {

class ZadodeduvDB;

// The banned-brand terms of the Amazon generator, loaded from brand_list at most once per
// 300 seconds (every selected product is tested, and the list holds thousands of terms) and
// shared by every run of the process. A brand banned in the store is therefore still listed
// for up to 300 seconds unless the cache is cleared; the cache-invalidate task does that
// through invalidateAmazonBannedBrandCache().
//
// Terms follow the generator's own rule, not the sourcing stages': for each active row, the
// English name, the Chinese name and each alias (a JSON array of texts; anything else adds
// nothing), each lowercased and kept from two characters on, never trimmed, duplicates kept.
// A Chinese name or an alias counts even when the English name is empty.
//
// Safe from any thread: one lock guards the cached entry, and a load runs under it, so two
// runs never load at once and the cache-invalidate task never sees half an entry.
class AmazonBannedBrandCache {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds kMaxAge{300};

    explicit AmazonBannedBrandCache(Clock clock = &std::chrono::steady_clock::now);

    // The process-wide cache the generator uses.
    static AmazonBannedBrandCache &shared();

    // Whether the lower-cased title contains a term. Loads the terms when the cache is absent
    // or older than 300 seconds (exactly 300 still counts as fresh). A failing store query is
    // passed on unchanged and leaves the cache as it was.
    bool isBanned(const QString &title, ZadodeduvDB &db);

    // Makes the next test load the terms afresh.
    void invalidate();
    bool isLoaded() const;

    static QStringList deriveTerms(const Rows &rows);

private:
    struct Entry {
        QStringList terms;
        TermMatcher matcher;
        std::chrono::steady_clock::time_point at;
    };

    std::shared_ptr<const Entry> current(ZadodeduvDB &db);

    Clock clock_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Entry> entry_;
};

// Clears the generator's process-wide cache; the cache-invalidate task calls it.
void invalidateAmazonBannedBrandCache();

} // namespace zd
