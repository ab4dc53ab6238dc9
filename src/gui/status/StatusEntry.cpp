/*
 * Maps status values to display colours by scanning an ordered table of exact matches, and builds
 * StatusEntry values from query rows.
 */
#include "gui/status/StatusEntry.h"

#include "core/store/ProductStatus.h"

namespace zd {

namespace {

// Values the colour table knows that no writer of this program produces (the outside scripts
// and older databases use them).
const QLatin1String kImageChecked("image_checked");
const QLatin1String kActive("active");
const QLatin1String kReady("ready");

struct ColorRule {
    QLatin1String status;
    Style::Color color;
};

// First match wins.
const ColorRule kRules[] = {
    {ProductStatus::kDiscovered, Style::Color::Blue},
    {ProductStatus::kDetailScraped, Style::Color::Cyan},
    {kImageChecked, Style::Color::Purple},
    {ProductStatus::kImagesChecked, Style::Color::Purple},
    {ProductStatus::kBrandVerified, Style::Color::Orange},
    {ProductStatus::kTranslated, Style::Color::Indigo},
    {ProductStatus::kAeEnriched, Style::Color::Green},
    {kActive, Style::Color::Green},
    {ChannelStatus::kListed, Style::Color::Green},
    {kReady, Style::Color::Green},
    {ProductStatus::kSkipped, Style::Color::Gray},
    {ProductStatus::kFailed, Style::Color::Red},
    {ChannelStatus::kPending, Style::Color::Yellow},
};

} // namespace

// A linear scan that returns the first matching rule; a value equal to two rules gets the earlier
// one's colour, and an unmatched value, including "(null)", gets Secondary.
Style::Color statusColor(const QString &status)
{
    for (const ColorRule &rule : kRules) {
        if (status == rule.status)
            return rule.color;
    }
    return Style::Color::Secondary;
}

StatusEntry StatusEntry::fromRow(const Row &row)
{
    StatusEntry entry;
    // A NULL status reads as missing and becomes "(null)", which then matches no colour rule.
    entry.label = row.string(QStringLiteral("status")).value_or(QStringLiteral("(null)"));
    entry.count = row.intValue(QStringLiteral("cnt")).value_or(0);
    entry.color = statusColor(entry.label);
    return entry;
}

} // namespace zd
