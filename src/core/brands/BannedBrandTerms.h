#pragma once

#include "core/brands/TermMatcher.h"
#include "core/store/Row.h"

#include <QString>

#include <optional>
#include <vector>

namespace zd {

class ZadodeduvDB;

// One banned-brand term: the text searched for, and the brand a hit is reported under.
struct BannedBrandTerm {
    QString needle; // trimmed, lowercased, at least two characters
    QString brand;  // the row's brand_name_en exactly as stored
    bool operator==(const BannedBrandTerm &) const = default;
};

// The banned-brand terms of the sourcing stages (the brand prefilter and the brand-safety
// auto-verification), with their matcher.
//
// A stage calls `BannedBrandTerms::load(db)` once at the start of every run: it reads the
// active rows of brand_list afresh (so a new synchronisation counts from the next run) and
// derives the terms by extractBannedTerms(). The terms live for the run only.
//
// Matching: a text is banned when its lowercased form contains a needle (canonically
// equivalent substring, no word boundaries: "lv" matches inside "silver"), and the first term
// in list order names the brand. The automaton of TermMatcher does this in one pass over the
// text whatever the number of terms.
//
// The listing generators derive their terms by rules of their own (they trim nothing and keep a
// brand's Chinese name and aliases when its English name is empty) and keep them in caches of
// their own; they build a TermMatcher from their own list, not this class.
class BannedBrandTerms {
public:
    BannedBrandTerms() = default;
    explicit BannedBrandTerms(std::vector<BannedBrandTerm> terms);

    // The brand-list query, exactly as every reader of brand_list runs it.
    static QString brandListQuery();

    // Runs brandListQuery() on the store and derives the terms. The store's error is passed on
    // unchanged.
    static BannedBrandTerms load(ZadodeduvDB &db);

    // Derivation, row by row in the order given, never de-duplicated:
    //  - a row whose brand_name_en is missing, NULL or empty gives no term at all;
    //  - candidates: the English name, then brand_name_zh when not empty, then the elements of
    //    aliases when it is a JSON array of texts (anything else there adds nothing);
    //  - each candidate is trimmed of white space and line breaks, lowercased, and kept when it
    //    is at least two user-perceived characters long, under the row's brand_name_en as stored.
    // Never fails.
    static std::vector<BannedBrandTerm> extractBannedTerms(const Rows &rows);

    // The aliases column: the elements of a JSON array whose elements are all texts; nothing
    // for any other text. The listing generators read the column by this rule too.
    static QStringList aliasesOf(const QString &json);

    const std::vector<BannedBrandTerm> &terms() const { return terms_; }
    qsizetype size() const { return static_cast<qsizetype>(terms_.size()); }

    // The brand of the first term whose needle occurs in the text, or nothing.
    std::optional<QString> bannedBrand(const QString &text) const;
    bool isBanned(const QString &text) const { return matcher_.matches(text); }

private:
    std::vector<BannedBrandTerm> terms_;
    TermMatcher matcher_;
};

} // namespace zd
