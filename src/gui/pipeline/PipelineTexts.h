#pragma once

#include <QString>

#include <vector>

namespace zd {

// The pipeline-settings screen speaks Chinese in either interface language, with the
// marketplace names in Latin letters. Every text it shows of its own is in this table; what
// comes from the cloud (category, group and brand names, error texts) is shown as it is.
enum class PipelineText {
    TabPricing,
    TabCategories,
    TabBrands,
    TabPlatforms,
    TabTaskDefaults,
    AboutPricing,
    AboutCategories,
    AboutBrands,
    AboutPlatforms,
    AboutTaskDefaults,
    MarkupBox,
    PriceRangeBox,
    Lowest,
    Highest,
    MarkupPlaceholder,
    LowestPlaceholder,
    HighestPlaceholder,
    Times,
    AliExpress,
    Ebay,
    Etsy,
    Amazon,
    AliExpressPlatform,
    SearchCategories,
    BrandSafe,
    BrandPlaceholder,
    AddBrand,
    NoBrands,
    ComingSoon,
    Save,
    Saved,
};

const QString &pipelineText(PipelineText text);
// Every text of the table.
const std::vector<QString> &pipelineTexts();

} // namespace zd
