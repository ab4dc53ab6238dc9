/*
 * Writes the "/rpc" request body as one compact JSON object holding the method and params.
 */
#include "bridge/RpcEnvelope.h"

namespace zd {

QByteArray RpcBody::toJson() const
{
    const QJsonObject body{{QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace zd
