/*
 * Maps each framework value to one row of a constant table holding its stored text, display name,
 * coming-soon flag and token documentation page. Every accessor finds its row by the enum's
 * numeric value, and fromRawValue scans the rows for matching text.
 */
#include "selfhosted/SelfHostedFramework.h"

namespace zd {

namespace {

struct Row {
    SelfHostedFramework::Value value;
    const char *raw;
    const char *displayName;
    bool comingSoon;
    const char *docUrl;
};

// Indexed by the enum's numeric value in row(), so the rows must stay in the order of
// SelfHostedFramework::Value: a row moved out of place makes every accessor answer for another
// framework. This order is also the order that allCases() returns.
constexpr Row kRows[] = {
    {SelfHostedFramework::Shopify, "shopify", "Shopify", false,
     "https://help.shopify.com/en/manual/apps/app-types/custom-apps#enable-custom-app-development"},
    {SelfHostedFramework::WooCommerce, "woocommerce", "WooCommerce", false,
     "https://woocommerce.com/document/woocommerce-rest-api/"},
    {SelfHostedFramework::Magento2, "magento2", "Magento 2", true,
     "https://developer.adobe.com/commerce/webapi/get-started/authentication/gs-authentication-token/"},
    {SelfHostedFramework::OpenCart, "opencart", "OpenCart", true, "https://docs.opencart.com/en-gb/system/users/api/"},
    {SelfHostedFramework::BigCommerce, "bigcommerce", "BigCommerce", true,
     "https://developer.bigcommerce.com/docs/start/authentication/api-accounts"},
};

const Row &row(SelfHostedFramework::Value value)
{
    // The cast turns the second enumerator into 1 and so selects the second row.
    return kRows[static_cast<int>(value)];
}

} // namespace

const QList<SelfHostedFramework> &SelfHostedFramework::allCases()
{
    // Built once, on the first call, by walking the table, so the list follows the rows' order;
    // later calls return the same list.
    static const QList<SelfHostedFramework> all = [] {
        QList<SelfHostedFramework> list;
        for (const Row &r : kRows)
            list.append(r.value);
        return list;
    }();
    return all;
}

std::optional<SelfHostedFramework> SelfHostedFramework::fromRawValue(const QString &raw)
{
    for (const Row &r : kRows) {
        // The match is exact and case-sensitive: an upper-case or padded text finds no row and
        // yields nullopt.
        if (raw == QLatin1String(r.raw))
            return SelfHostedFramework(r.value);
    }
    return std::nullopt;
}

QString SelfHostedFramework::rawValue() const
{
    return QString::fromLatin1(row(value_).raw);
}

QString SelfHostedFramework::displayName() const
{
    return QString::fromLatin1(row(value_).displayName);
}

bool SelfHostedFramework::isComingSoon() const
{
    return row(value_).comingSoon;
}

QUrl SelfHostedFramework::tokenSetupDocUrl() const
{
    return QUrl(QString::fromLatin1(row(value_).docUrl));
}

} // namespace zd
