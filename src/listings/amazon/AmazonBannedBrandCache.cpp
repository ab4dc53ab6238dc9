/*
 * Turns brand_list rows into lower-case match terms and keeps them, with their TermMatcher and
 * load time, in one immutable entry that current() hands out as a shared pointer. A missing or
 * stale entry is rebuilt in full and swapped in while the lock is held.
 */
#include "listings/amazon/AmazonBannedBrandCache.h"

#include "core/brands/BannedBrandTerms.h"
#include "core/store/ZadodeduvDB.h"
#include "core/text/Text.h"

namespace zd {

namespace {

void addTerm(QStringList &terms, const QString &candidate)
{
    const QString term = text::lower(candidate);
    // Length is counted in graphemes after lowering, so a two-character Chinese name is kept and a
    // one-letter alias is not.
    if (text::graphemeCount(term) >= 2)
        terms.append(term);
}

} // namespace

AmazonBannedBrandCache::AmazonBannedBrandCache(Clock clock) : clock_(std::move(clock)) {}

AmazonBannedBrandCache &AmazonBannedBrandCache::shared()
{
    static AmazonBannedBrandCache cache;
    return cache;
}

QStringList AmazonBannedBrandCache::deriveTerms(const Rows &rows)
{
    QStringList terms;
    for (const Row &row : rows) {
        if (const auto en = row.string(QStringLiteral("brand_name_en")))
            addTerm(terms, *en);
        if (const auto zh = row.string(QStringLiteral("brand_name_zh")))
            addTerm(terms, *zh);
        if (const auto aliases = row.string(QStringLiteral("aliases"))) {
            for (const QString &alias : BannedBrandTerms::aliasesOf(*aliases))
                addTerm(terms, alias);
        }
    }
    return terms;
}

std::shared_ptr<const AmazonBannedBrandCache::Entry> AmazonBannedBrandCache::current(ZadodeduvDB &db)
{
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    if (entry_ && now - entry_->at <= kMaxAge)
        return entry_;
    const Rows rows = db.query(BannedBrandTerms::brandListQuery(), QStringLiteral("product_sources"));
    auto entry = std::make_shared<Entry>();
    entry->terms = deriveTerms(rows);
    entry->matcher = TermMatcher(entry->terms);
    entry->at = now;
    // entry_ is replaced only after terms, matcher and time are all set.
    entry_ = std::move(entry);
    return entry_;
}

bool AmazonBannedBrandCache::isBanned(const QString &title, ZadodeduvDB &db)
{
    // The temporary shared pointer keeps this entry alive through the match, even if invalidate()
    // or a reload replaces entry_ meanwhile.
    return current(db)->matcher.matches(title);
}

void AmazonBannedBrandCache::invalidate()
{
    std::lock_guard lock(mutex_);
    entry_.reset();
}

bool AmazonBannedBrandCache::isLoaded() const
{
    std::lock_guard lock(mutex_);
    return entry_ != nullptr;
}

void invalidateAmazonBannedBrandCache()
{
    AmazonBannedBrandCache::shared().invalidate();
}

} // namespace zd
