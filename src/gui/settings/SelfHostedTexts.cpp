/*
 * Maps a status or framework to one of the fixed texts, and fills the fixed templates with a store
 * name, framework name or exit code. No text here depends on the interface language.
 */
#include "gui/settings/SelfHostedTexts.h"

#include "gui/FixedTexts.h"

namespace zd::SelfHostedTexts {

QString statusPill(SelfHostedTarget::Status status)
{
    switch (status) {
    case SelfHostedTarget::Status::Unverified:
        return FixedTexts::kSelfHostedUnverified;
    case SelfHostedTarget::Status::Active:
        return FixedTexts::kSelfHostedActive;
    case SelfHostedTarget::Status::Paused:
        return FixedTexts::kSelfHostedPaused;
    case SelfHostedTarget::Status::Failed:
        return FixedTexts::kSelfHostedFailed;
    }
    // An empty string for a status outside the four listed ones.
    return QString();
}

QString tokenHint(SelfHostedFramework framework)
{
    switch (framework.value()) {
    case SelfHostedFramework::Shopify:
        return FixedTexts::kShopifyTokenHint;
    case SelfHostedFramework::WooCommerce:
        return FixedTexts::kWooCommerceTokenHint;
    case SelfHostedFramework::Magento2:
        return FixedTexts::kMagento2TokenHint;
    case SelfHostedFramework::OpenCart:
        return FixedTexts::kOpenCartTokenHint;
    case SelfHostedFramework::BigCommerce:
        return FixedTexts::kBigCommerceTokenHint;
    }
    // An empty hint for a framework value outside the five listed ones.
    return QString();
}

QString storeUrlPlaceholder(SelfHostedFramework framework)
{
    // Shopify has its own address placeholder; every other framework shares the general one.
    return framework == SelfHostedFramework::Shopify ? FixedTexts::kShopifyStoreUrlPlaceholder
                                                     : FixedTexts::kSelfHostedStoreUrlPlaceholder;
}

QString removeTitle(const QString &storeName)
{
    return FixedTexts::fill(FixedTexts::kSelfHostedRemoveTitle, storeName);
}

QString runSubtitle(SelfHostedFramework framework, const QString &storeName)
{
    return FixedTexts::fill(FixedTexts::kSelfHostedRunSubtitle, framework.displayName(), storeName);
}

QString exitStatus(int code)
{
    // The exit code is turned into decimal digits before it fills the template.
    return FixedTexts::fill(FixedTexts::kSelfHostedExitStatus, QString::number(code));
}

} // namespace zd::SelfHostedTexts
