#include "sourcing/SuspiciousKeywords.h"

#include "core/text/Text.h"

namespace zd {

namespace {

// ICU-syntax patterns: \b separates as ICU does (marks and joiners belong to a word, ² and ②
// do not), so "LV包" and "LV" + U+0301 hold no short code while "②YSL" does.
std::vector<SuspiciousKeywords::Pattern> build()
{
    return {
        {text::icuRegex(QStringLiteral(u"(?:同款|联名|合作款|授权|正品)")),
         QStringLiteral(u"Title contains brand-adjacent keywords (同款/联名/合作款/授权/正品)")},
        {text::icuRegex(QStringLiteral(u"(?:大牌|奢侈|高端仿|原单|外贸尾单|跟单|尾货)")),
         QStringLiteral(u"Title contains luxury/counterfeit keywords (大牌/原单/外贸尾单)")},
        {text::icuRegex(QStringLiteral("\\b(?:LV|GG|CC|TB|YSL|MK)\\b"), true),
         QStringLiteral("Title contains brand abbreviation (LV/GG/CC/TB/YSL/MK)")},
        {text::icuRegex(QStringLiteral(u"(?:明星同款|网红同款|ins风|韩版)")),
         QStringLiteral("Title contains celebrity/influencer copy keywords")},
    };
}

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
