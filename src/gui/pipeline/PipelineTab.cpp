/*
 * Maps each pipeline tab to its title and description from FixedTexts, and defines the fixed tab
 * order. The title doubles as the tab's identity: pipelineTabFromTitle turns a shown title back
 * into its tab by searching that order, so two tabs with the same title would make the later one
 * unreachable.
 */
#include "gui/pipeline/PipelineTab.h"

#include "gui/FixedTexts.h"

namespace zd {

namespace {

// Holds references, not copies, so the references handed out by the functions below point at the
// FixedTexts objects themselves and stay valid after this temporary struct is gone.
struct TabTexts {
    const QString &title;
    const QString &description;
};

TabTexts tabTexts(PipelineTab tab)
{
    switch (tab) {
    case PipelineTab::Pricing:
        return {FixedTexts::kPipelinePricing, FixedTexts::kPipelineAboutPricing};
    case PipelineTab::Categories:
        return {FixedTexts::kPipelineCategories, FixedTexts::kPipelineAboutCategories};
    case PipelineTab::Brands:
        return {FixedTexts::kPipelineBrands, FixedTexts::kPipelineAboutBrands};
    case PipelineTab::Platforms:
        return {FixedTexts::kPipelinePlatforms, FixedTexts::kPipelineAboutPlatforms};
    // TaskDefaults falls through to the return after the switch, so every value, even one outside
    // the enum, gets a pair of texts.
    case PipelineTab::TaskDefaults:
        break;
    }
    return {FixedTexts::kPipelineTaskDefaults, FixedTexts::kPipelineAboutTaskDefaults};
}

} // namespace

const std::array<PipelineTab, 5> &pipelineTabs()
{
    // Built once on first call; this order is the order of the screen's tabs and of any search
    // below.
    static const std::array<PipelineTab, 5> tabs{PipelineTab::Pricing, PipelineTab::Categories, PipelineTab::Brands,
                                                 PipelineTab::Platforms, PipelineTab::TaskDefaults};
    return tabs;
}

const QString &pipelineTabTitle(PipelineTab tab)
{
    return tabTexts(tab).title;
}

const QString &pipelineTabDescription(PipelineTab tab)
{
    return tabTexts(tab).description;
}

// Linear search with an exact, case-sensitive comparison; the first tab in pipelineTabs() order
// whose title matches wins.
std::optional<PipelineTab> pipelineTabFromTitle(const QString &title)
{
    for (const PipelineTab tab : pipelineTabs()) {
        if (pipelineTabTitle(tab) == title)
            return tab;
    }
    return std::nullopt;
}

} // namespace zd
