#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace zd {

// The shop software of a self-hosted store connection. Stored and passed to the push script as
// its raw value ("shopify", "woocommerce", ...); the order of allCases() is the add form's.
class SelfHostedFramework {
public:
    enum Value { Shopify, WooCommerce, Magento2, OpenCart, BigCommerce };

    constexpr SelfHostedFramework(Value value = Shopify) : value_(value) {}

    static const QList<SelfHostedFramework> &allCases();
    // The framework of a raw value; nothing for a text outside the table.
    static std::optional<SelfHostedFramework> fromRawValue(const QString &raw);

    constexpr Value value() const { return value_; }
    QString rawValue() const;
    // The name shown wherever the framework is named.
    QString displayName() const;
    // Connections can be stored and tested, but the push script cannot push to them yet.
    bool isComingSoon() const;
    // The vendor's page on creating an API token.
    QUrl tokenSetupDocUrl() const;

    friend constexpr bool operator==(SelfHostedFramework a, SelfHostedFramework b) = default;

private:
    Value value_;
};

} // namespace zd
