/*
 * Decodes the JSON body of a GET of "/health" into InChromeHealth, member by member, with the
 * nested extension status read by its own reader; the byte overload only parses the document and
 * hands it to the value overload.
 */
#include "bridge/InChromeHealth.h"

#include "core/json/DecodingError.h"

namespace zd {

using namespace json;

InChromeHealth::ExtensionStatus InChromeHealth::ExtensionStatus::read(const QJsonValue &value, const QString &path)
{
    const QJsonObject o = requireObject(value, path);
    ExtensionStatus status;
    status.connected = requireBool(o, QStringLiteral("connected"), path);
    status.connectedSinceMs = optionalInteger(o, QStringLiteral("connectedSinceMs"), path);
    status.pendingCalls = requireInteger(o, QStringLiteral("pendingCalls"), path);
    return status;
}

InChromeHealth InChromeHealth::read(const QJsonValue &value)
{
    const QJsonObject o = requireObject(value);
    InChromeHealth health;
    health.ok = requireBool(o, QStringLiteral("ok"));
    health.daemonVersion = requireString(o, QStringLiteral("daemonVersion"));
    // The path "extension" is passed on so that a failing member inside the nested object is
    // reported under that key.
    health.extensionStatus =
        ExtensionStatus::read(requireObject(o, QStringLiteral("extension")), QStringLiteral("extension"));
    health.methods = requireStringList(o, QStringLiteral("methods"));
    return health;
}

InChromeHealth InChromeHealth::read(const QByteArray &body)
{
    return read(decodeDocument(body));
}

} // namespace zd
