/*
 * Turns the active brand_list rows into lowercased banned-brand needles and answers which brand,
 * if any, a text contains. load() reads the store, extractBannedTerms() derives the terms, and the
 * constructor indexes them. The constructor builds the TermMatcher from the needles in terms_
 * order, so a match index maps straight back to terms_ and its brand.
 */
#include "core/brands/BannedBrandTerms.h"

#include "core/json/Json.h"
#include "core/store/ZadodeduvDB.h"
#include "core/text/Text.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zd {

namespace {

QStringList needlesOf(const std::vector<BannedBrandTerm> &terms)
{
    QStringList needles;
    needles.reserve(static_cast<qsizetype>(terms.size()));
    for (const BannedBrandTerm &term : terms)
        needles.append(term.needle);
    return needles;
}

} // namespace

QStringList BannedBrandTerms::aliasesOf(const QString &json)
{
    const auto doc = json::tryParse(json.toUtf8());
    if (!doc || !doc->isArray())
        return {};
    QStringList aliases;
    for (const QJsonValue &value : doc->array()) {
        // One non-text element drops every alias of the row; for example, ["gg", 5] gives none.
        if (!value.isString())
            return {};
        aliases.append(value.toString());
    }
    return aliases;
}

// terms_ is initialised before matcher_ because it is declared first, so needlesOf reads the
// moved-in vector, not the emptied argument.
BannedBrandTerms::BannedBrandTerms(std::vector<BannedBrandTerm> terms)
    : terms_(std::move(terms)), matcher_(needlesOf(terms_))
{
}

QString BannedBrandTerms::brandListQuery()
{
    return QStringLiteral("SELECT brand_name_en, brand_name_zh, aliases\nFROM brand_list WHERE active = 1");
}

BannedBrandTerms BannedBrandTerms::load(ZadodeduvDB &db)
{
    return BannedBrandTerms(extractBannedTerms(db.query(brandListQuery(), QStringLiteral("product_sources"))));
}

std::vector<BannedBrandTerm> BannedBrandTerms::extractBannedTerms(const Rows &rows)
{
    std::vector<BannedBrandTerm> terms;
    for (const Row &row : rows) {
        const std::optional<QString> brand = row.string(QStringLiteral("brand_name_en"));
        if (!brand || brand->isEmpty())
            continue;
        QStringList candidates{*brand};
        if (const auto zh = row.string(QStringLiteral("brand_name_zh")); zh && !zh->isEmpty())
            candidates.append(*zh);
        if (const auto aliases = row.string(QStringLiteral("aliases")))
            candidates.append(aliasesOf(*aliases));
        for (const QString &candidate : candidates) {
            // For example, " Apple " gives the needle "apple"; a one-character alias such as "x"
            // gives no term.
            const QString needle = text::lower(candidate.trimmed());
            if (text::graphemeCount(needle) >= 2)
                terms.push_back({needle, *brand});
        }
    }
    return terms;
}

std::optional<QString> BannedBrandTerms::bannedBrand(const QString &text) const
{
    const std::optional<qsizetype> hit = matcher_.firstMatch(text);
    if (!hit)
        return std::nullopt;
    // The hit is an index into the needles, which keep the order of terms_.
    return terms_[static_cast<std::size_t>(*hit)].brand;
}

} // namespace zd
