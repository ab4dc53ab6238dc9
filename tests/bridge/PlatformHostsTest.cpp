/*
 * Checks that the store channel id is read from the user setting only when, after trimming, it is
 * made of ASCII digits, and otherwise falls back to the built-in default. It also checks that the
 * https helper joins a host constant and a path into one URL.
 */
#include "bridge/PlatformHosts.h"
#include "core/UserDefaults.h"
#include "support/TempHome.h"
#include "support/TestPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatformHostsTest, StoreChannelIdComesFromTheSettingWhenItIsDigits)
{
    // The temporary home starts with no stored setting, so the first read must give the built-in
    // default.
    zd::test::ScopedTempHome home;
    const QString fallback = QString::fromLatin1(zd::PlatformHosts::kDefaultAEStoreChannelId);
    EXPECT_EQ(zd::PlatformHosts::aeStoreChannelId(), fallback);
    zd::UserDefaults settings = zd::UserDefaults::standard();
    const std::pair<QVariant, QString> cases[] = {
        {QStringLiteral("123456"), QStringLiteral("123456")},
        {QStringLiteral(" 987 "), QStringLiteral("987")},
        {qint64(42), QStringLiteral("42")},
        {QStringLiteral(""), fallback},
        {QStringLiteral("12a"), fallback},
        {QStringLiteral("-5"), fallback},
        {QStringLiteral("１２"), fallback}, // full-width digits are not ASCII digits
    };
    // Every case overwrites the same key, so each read sees only the latest value: " 987 " is
    // trimmed to "987", a stored number 42 reads as "42", and "-5" falls back because of its sign.
    for (const auto &[value, expected] : cases) {
        settings.set(QStringLiteral("ae_store_channel_id"), value);
        EXPECT_EQ(zd::PlatformHosts::aeStoreChannelId(), expected) << value.toString().toStdString();
    }
    EXPECT_EQ(
        zd::PlatformHosts::https(zd::PlatformHosts::kAliExpressSellerCenter, QStringLiteral("/m_apps/order/list")),
        QStringLiteral("https://csp.aliexpress.com/m_apps/order/list"));
}

} // namespace
