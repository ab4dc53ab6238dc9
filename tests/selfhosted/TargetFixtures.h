#pragma once

#include "core/text/Text.h"
#include "selfhosted/SelfHostedTargetStore.h"

namespace zd::test {

// A connection as the add form makes it: `unverified`, the key from its framework and id,
// created now, on https://<name without spaces>.example.com.
inline SelfHostedTarget exampleTarget(SelfHostedFramework framework, const QString &name = QStringLiteral("Main Shop"),
                                      const QString &id = text::newUuid())
{
    SelfHostedTarget target;
    target.id = id;
    target.framework = framework;
    target.storeUrl =
        QStringLiteral("https://") + QString(name).remove(QLatin1Char(' ')).toLower() + QStringLiteral(".example.com");
    target.storeName = name;
    target.keychainRef = SelfHostedTargetStore::newKeychainRef(framework, id);
    target.createdAt = QDateTime::currentDateTimeUtc();
    return target;
}

} // namespace zd::test
