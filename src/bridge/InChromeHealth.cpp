#include "bridge/InChromeHealth.h"

#include "bridge/RecordJson.h"

namespace zd {

InChromeHealth::ExtensionStatus InChromeHealth::ExtensionStatus::read(const QJsonValue &value)
{
    const RecordReader r(value, QStringLiteral("InChromeHealth.ExtensionStatus"));
    ExtensionStatus status;
    status.connected = r.requiredBool(QStringLiteral("connected"));
    status.connectedSinceMs = r.optionalInt(QStringLiteral("connectedSinceMs"));
    status.pendingCalls = r.requiredInt(QStringLiteral("pendingCalls"));
    return status;
}

InChromeHealth InChromeHealth::read(const QJsonValue &value)
{
    const RecordReader r(value, QStringLiteral("InChromeHealth"));
    InChromeHealth health;
    health.ok = r.requiredBool(QStringLiteral("ok"));
    health.daemonVersion = r.requiredString(QStringLiteral("daemonVersion"));
    health.extensionStatus = r.requiredRecord<ExtensionStatus>(QStringLiteral("extension"));
    health.methods = r.requiredStringList(QStringLiteral("methods"));
    return health;
}

InChromeHealth InChromeHealth::read(const QByteArray &body)
{
    return read(QJsonValue(parseRecordBody(body, QStringLiteral("InChromeHealth"))));
}

} // namespace zd
