/*
 * Keeps an immutable Entry (terms, matcher, load time) behind a shared pointer. freshEntry hands
 * out the current entry under the mutex while it is young enough; otherwise it rebuilds one from
 * brand_list outside the lock and swaps it in. isBanned matches against whichever entry it took,
 * so a concurrent invalidate or reload never changes a test already under way.
 */
#include "listings/common/BannedTermsCache.h"

#include "core/brands/BannedBrandTerms.h"
#include "core/store/ZadodeduvDB.h"
#include "core/text/Text.h"

namespace zd {

BannedTermsCache::BannedTermsCache(Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
{
}

QStringList BannedTermsCache::extractTerms(const Rows &rows)
{
    QStringList terms;
    auto add = [&terms](const QString &candidate) {
        // Short candidates are dropped: a single Chinese character or a single letter never
        // becomes a term.
        if (text::graphemeCount(candidate) >= 2)
            terms.append(text::lower(candidate));
    };
    for (const Row &row : rows) {
        if (const auto en = row.string(QStringLiteral("brand_name_en")))
            add(*en);
        if (const auto zh = row.string(QStringLiteral("brand_name_zh")))
            add(*zh);
        if (const auto aliases = row.string(QStringLiteral("aliases")))
            for (const QString &alias : BannedBrandTerms::aliasesOf(*aliases))
                add(alias);
    }
    return terms;
}

std::shared_ptr<const BannedTermsCache::Entry> BannedTermsCache::freshEntry(ZadodeduvDB &db)
{
    {
        std::lock_guard lock(mutex_);
        if (entry_ && clock_() - entry_->loadedAt <= kMaxAge)
            return entry_;
    }
    // The query runs without our lock: the store serialises it, and a failure must leave the
    // previous pair in place.
    const Rows rows = db.query(BannedBrandTerms::brandListQuery());
    QStringList terms = extractTerms(rows);
    TermMatcher matcher(terms);
    // loadedAt is taken after the query, so a slow load does not count against the entry's age.
    auto entry = std::make_shared<const Entry>(Entry{std::move(terms), std::move(matcher), clock_()});
    std::lock_guard lock(mutex_);
    entry_ = entry;
    return entry;
}

bool BannedTermsCache::isBanned(const QString &title, ZadodeduvDB &db)
{
    return freshEntry(db)->matcher.matches(title);
}

void BannedTermsCache::invalidate()
{
    std::lock_guard lock(mutex_);
    entry_.reset();
}

std::optional<QStringList> BannedTermsCache::cachedTerms() const
{
    std::lock_guard lock(mutex_);
    if (!entry_)
        return std::nullopt;
    // The caller gets its own copy of the terms list.
    return entry_->terms;
}

} // namespace zd
