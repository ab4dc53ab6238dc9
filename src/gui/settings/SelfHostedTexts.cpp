#include "gui/settings/SelfHostedTexts.h"

namespace zd {

QString SelfHostedTexts::statusPill(SelfHostedTarget::Status status)
{
    switch (status) {
    case SelfHostedTarget::Status::Unverified:
        return QStringLiteral("未验证");
    case SelfHostedTarget::Status::Active:
        return QStringLiteral("已连接");
    case SelfHostedTarget::Status::Paused:
        return QStringLiteral("已暂停");
    case SelfHostedTarget::Status::Failed:
        return QStringLiteral("失败");
    }
    return QString();
}

QString SelfHostedTexts::tokenHint(SelfHostedFramework framework)
{
    switch (framework.value()) {
    case SelfHostedFramework::Shopify:
        return QStringLiteral(
            "Admin → Settings → Apps and sales channels → Develop apps → Create app → Admin API access token");
    case SelfHostedFramework::WooCommerce:
        return QStringLiteral("WP Admin → WooCommerce → Settings → Advanced → REST API → Add key (Read/Write). "
                              "Paste \"consumer_key:consumer_secret\".");
    case SelfHostedFramework::Magento2:
        return QStringLiteral(
            "Admin → System → Extensions → Integrations → Add New Integration → activate → copy Access Token.");
    case SelfHostedFramework::OpenCart:
        return QStringLiteral("Admin → System → Users → API → Add New. Enable user, paste the API Key.");
    case SelfHostedFramework::BigCommerce:
        return QStringLiteral("Settings → Store-level API accounts → Create API Account → V2/V3 Products + "
                              "Inventory scopes → copy Access Token.");
    }
    return QString();
}

QString SelfHostedTexts::storeUrlPlaceholder(SelfHostedFramework framework)
{
    return framework == SelfHostedFramework::Shopify ? QStringLiteral("https://your-store.myshopify.com")
                                                     : QStringLiteral("https://shop.example.com");
}

QString SelfHostedTexts::removeTitle(const QString &storeName)
{
    return QStringLiteral("移除 ") + storeName + QLatin1Char('?');
}

QString SelfHostedTexts::runSubtitle(SelfHostedFramework framework, const QString &storeName)
{
    return framework.displayName() + QStringLiteral(" · ") + storeName;
}

QString SelfHostedTexts::exitStatus(int code)
{
    const QString number = QString::number(code);
    return QStringLiteral("退出码: ") + number + QStringLiteral(" / Exit: ") + number;
}

QStringList SelfHostedTexts::all()
{
    QStringList texts{sectionTitle,
                      sectionCaption,
                      noStores,
                      addStore,
                      comingSoon,
                      test,
                      testHelp,
                      push,
                      pushHelp,
                      removeHelp,
                      removeMessage,
                      remove,
                      cancel,
                      framework,
                      frameworkPicker,
                      comingSoonEntry,
                      comingSoonWarning,
                      store,
                      storeNamePlaceholder,
                      apiToken,
                      tokenPlaceholder,
                      howToGetToken,
                      apiVersion,
                      apiVersionPlaceholder,
                      apiVersionNote,
                      save,
                      testTitle,
                      pushTitle,
                      waiting,
                      running,
                      success,
                      close};
    for (SelfHostedTarget::Status status : SelfHostedTarget::allStatuses())
        texts << statusPill(status);
    for (SelfHostedFramework framework : SelfHostedFramework::allCases())
        texts << framework.displayName() << tokenHint(framework) << storeUrlPlaceholder(framework);
    return texts;
}

} // namespace zd
