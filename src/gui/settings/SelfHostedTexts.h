#pragma once

#include "selfhosted/SelfHostedTarget.h"

#include <QString>
#include <QStringList>

namespace zd {

// The fixed texts of the self-hosted stores section, its add form and its run sheet. They do
// not follow the interface language: each is shown as written (a Chinese text, " / " and the
// English twin, or one language where the text has only one).
class SelfHostedTexts {
public:
    SelfHostedTexts() = delete;

    // Section.
    inline static const QString sectionTitle = QStringLiteral("自建店铺 / Self-hosted stores");
    inline static const QString sectionCaption =
        QStringLiteral("连接你自己的电商网站（Shopify、WooCommerce、Magento 2、OpenCart、BigCommerce）。"
                       "API Token 仅保存在本机钥匙串，不上传到 Zadodeduv 服务器。");
    inline static const QString noStores = QStringLiteral("尚未连接任何自建店铺");
    inline static const QString addStore = QStringLiteral("添加自建店铺 / Add Store");

    // Row.
    inline static const QString comingSoon = QStringLiteral("Coming soon");
    inline static const QString test = QStringLiteral("测试 / Test");
    inline static const QString testHelp = QStringLiteral("Spawn the push CLI in --action health mode");
    inline static const QString push = QStringLiteral("推送 5 / Push 5");
    inline static const QString pushHelp = QStringLiteral("Push the next 5 ready products to this store");
    inline static const QString removeHelp = QStringLiteral("移除此店铺连接 / Remove this connection");
    inline static const QString removeMessage =
        QStringLiteral("API Token 也会从钥匙串中删除。Zadodeduv 不会从店铺中删除已上架的商品。");
    inline static const QString remove = QStringLiteral("移除 / Remove");
    inline static const QString cancel = QStringLiteral("取消 / Cancel");

    // Add form.
    inline static const QString framework = QStringLiteral("框架 / Framework");
    inline static const QString frameworkPicker = QStringLiteral("框架");
    inline static const QString comingSoonEntry = QStringLiteral("(Coming soon)");
    inline static const QString comingSoonWarning =
        QStringLiteral("⚠️ 该框架的推送功能尚未实现 — 连接信息会被保存，等下个版本生效。/ This framework's push "
                       "logic "
                       "is not implemented yet — the connection will be saved for the next release.");
    inline static const QString store = QStringLiteral("店铺信息 / Store");
    inline static const QString storeNamePlaceholder = QStringLiteral("店铺名 (例如 Main Shop)");
    inline static const QString apiToken = QStringLiteral("API Token");
    inline static const QString tokenPlaceholder = QStringLiteral("Paste your API token");
    inline static const QString howToGetToken = QStringLiteral("如何获取 Token? / How do I get a token?");
    inline static const QString apiVersion = QStringLiteral("API 版本 / API Version");
    inline static const QString apiVersionPlaceholder = QStringLiteral("2024-04 (默认 / default)");
    inline static const QString apiVersionNote =
        QStringLiteral("可留空。Shopify Admin API 版本，例如 2024-04。/ Leave blank to use the default.");
    inline static const QString save = QStringLiteral("保存 / Save");

    // Run sheet.
    inline static const QString testTitle = QStringLiteral("测试连接 / Test connection");
    inline static const QString pushTitle = QStringLiteral("推送商品 / Push products");
    inline static const QString waiting = QStringLiteral("(waiting to start…)");
    inline static const QString running = QStringLiteral("运行中… / Running…");
    inline static const QString success = QStringLiteral("成功 / Success");
    inline static const QString close = QStringLiteral("关闭 / Close");

    // Texts with data in them.
    static QString statusPill(SelfHostedTarget::Status status);
    static QString tokenHint(SelfHostedFramework framework);
    static QString storeUrlPlaceholder(SelfHostedFramework framework);
    static QString removeTitle(const QString &storeName);
    static QString runSubtitle(SelfHostedFramework framework, const QString &storeName);
    static QString exitStatus(int code);

    // Every text above without data, and the data-free texts of every status and framework:
    // what the screens may show besides the user's own data.
    static QStringList all();
};

} // namespace zd
