#pragma once

#include <QString>

namespace zd {

// The marketplaces' host names behind the back-office pages, the sign-in pages and the upload
// pages the program opens in the seller's browser (always over https), and the seller's
// AliExpress store channel id those pages carry. One place, so the page tables, the login-wall
// test, the seller login and the chat's browser tools name the same hosts.
struct PlatformHosts {
    PlatformHosts() = delete;

    // eBay
    static constexpr const char *kEbayWeb = "www.ebay.com";
    static constexpr const char *kEbayDocumentUpload = "ocsnext.ebay.com";
    static constexpr const char *kEbayAccountSettings = "accountsettings.ebay.com";
    static constexpr const char *kEbayBulkSell = "bulksell.ebay.com";
    static constexpr const char *kEbaySignIn = "signin.ebay.com";
    // Amazon
    static constexpr const char *kAmazonSellerCentral = "sellercentral.amazon.com";
    static constexpr const char *kAmazonBrandServices = "brandservices.amazon.com";
    // Etsy
    static constexpr const char *kEtsyWeb = "www.etsy.com";
    static constexpr const char *kEtsyDomain = "etsy.com";
    static constexpr const char *kEtsyAuthentication = "auth.etsy.com";
    // AliExpress
    static constexpr const char *kAliExpressSellerCenter = "csp.aliexpress.com";
    static constexpr const char *kAliExpressLogin = "login.aliexpress.com";
    // 1688, Taobao and Alipay
    static constexpr const char *k1688Trade = "trade.1688.com";
    static constexpr const char *k1688Workbench = "work.1688.com";
    static constexpr const char *k1688Messages = "message.1688.com";
    static constexpr const char *k1688Refunds = "dispute.1688.com";
    static constexpr const char *k1688Search = "s.1688.com";
    static constexpr const char *k1688Favourites = "favorite.1688.com";
    static constexpr const char *k1688Login = "login.1688.com";
    static constexpr const char *kTaobaoLogin = "login.taobao.com";
    static constexpr const char *kAlipayWallet = "my.alipay.com";

    // "https://" + host + pathAndQuery.
    static QString https(const char *host, const QString &pathAndQuery = QString());

    // The store channel id when the setting holds none (or no plain digits).
    static constexpr const char *kDefaultAEStoreChannelId = "2216360";
    static constexpr const char *kAEStoreChannelIdSetting = "ae_store_channel_id";
    // The seller's AliExpress store channel id: the setting ae_store_channel_id when it holds
    // ASCII digits (spaces around them are ignored), else the default. Read at every call.
    static QString aeStoreChannelId();
};

} // namespace zd
