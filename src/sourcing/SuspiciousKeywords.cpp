#include "sourcing/SuspiciousKeywords.h"

namespace zd {

namespace {

// A word character as ICU's \b sees it: letters of every script (CJK ideographs included),
// marks, decimal digits, connector punctuation, and the zero-width non-joiner and joiner.
// PCRE2's \w differs (it counts ² and ② as word characters and stops at marks and joiners), so
// the boundary of the short codes is spelt out as lookarounds over this class.
#define ZD_WORD_CHAR "[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}]"

std::vector<SuspiciousKeywords::Pattern> build()
{
    const auto unicode = QRegularExpression::UseUnicodePropertiesOption;
    std::vector<SuspiciousKeywords::Pattern> rows;
    rows.push_back({QRegularExpression(QStringLiteral(u"(?:同款|联名|合作款|授权|正品)"), unicode),
                    QStringLiteral(u"Title contains brand-adjacent keywords (同款/联名/合作款/授权/正品)")});
    rows.push_back({QRegularExpression(QStringLiteral(u"(?:大牌|奢侈|高端仿|原单|外贸尾单|跟单|尾货)"), unicode),
                    QStringLiteral(u"Title contains luxury/counterfeit keywords (大牌/原单/外贸尾单)")});
    rows.push_back(
        {QRegularExpression(QStringLiteral("(?<!" ZD_WORD_CHAR ")(?:LV|GG|CC|TB|YSL|MK)(?!" ZD_WORD_CHAR ")"),
                            unicode | QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("Title contains brand abbreviation (LV/GG/CC/TB/YSL/MK)")});
    rows.push_back({QRegularExpression(QStringLiteral(u"(?:明星同款|网红同款|ins风|韩版)"), unicode),
                    QStringLiteral("Title contains celebrity/influencer copy keywords")});
    for (auto &row : rows)
        row.pattern.optimize();
    return rows;
}

#undef ZD_WORD_CHAR

} // namespace

const std::vector<SuspiciousKeywords::Pattern> &SuspiciousKeywords::patterns()
{
    static const std::vector<Pattern> rows = build();
    return rows;
}

std::optional<QString> SuspiciousKeywords::firstMatch(const QString &title)
{
    for (const Pattern &row : patterns()) {
        if (row.pattern.match(title).hasMatch())
            return row.reason;
    }
    return std::nullopt;
}

} // namespace zd
