#include "gui/pipeline/PipelineTab.h"

#include "gui/pipeline/PipelineTexts.h"

namespace zd {

namespace {

struct TabTexts {
    PipelineText title;
    PipelineText description;
};

TabTexts tabTexts(PipelineTab tab)
{
    switch (tab) {
    case PipelineTab::Pricing:
        return {PipelineText::TabPricing, PipelineText::AboutPricing};
    case PipelineTab::Categories:
        return {PipelineText::TabCategories, PipelineText::AboutCategories};
    case PipelineTab::Brands:
        return {PipelineText::TabBrands, PipelineText::AboutBrands};
    case PipelineTab::Platforms:
        return {PipelineText::TabPlatforms, PipelineText::AboutPlatforms};
    case PipelineTab::TaskDefaults:
        break;
    }
    return {PipelineText::TabTaskDefaults, PipelineText::AboutTaskDefaults};
}

} // namespace

const std::array<PipelineTab, 5> &pipelineTabs()
{
    static const std::array<PipelineTab, 5> tabs{PipelineTab::Pricing, PipelineTab::Categories, PipelineTab::Brands,
                                                 PipelineTab::Platforms, PipelineTab::TaskDefaults};
    return tabs;
}

const QString &pipelineTabTitle(PipelineTab tab)
{
    return pipelineText(tabTexts(tab).title);
}

const QString &pipelineTabDescription(PipelineTab tab)
{
    return pipelineText(tabTexts(tab).description);
}

std::optional<PipelineTab> pipelineTabFromTitle(const QString &title)
{
    for (const PipelineTab tab : pipelineTabs()) {
        if (pipelineTabTitle(tab) == title)
            return tab;
    }
    return std::nullopt;
}

} // namespace zd
