#pragma once

#include "bridge/RecordJson.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace zd {

// The request body of a POST to "/rpc": {"method": name, "params": record}, params always an
// object ({} when the record holds nothing).
struct RpcBody {
    QString method;
    QJsonObject params;

    // From a params record with toJson() (which may throw RecordEncodeError).
    template <class P> static RpcBody make(const QString &method, const P &params)
    {
        return {method, params.toJson()};
    }
    QByteArray toJson() const;
};

// The reply body of a POST to "/rpc", generic over the method's result record R: "ok" is
// required; "result" and "error" are optional (missing or null: absent).
template <class R> struct InChromeRpcEnvelope {
    bool ok = false;
    std::optional<R> result;
    std::optional<QString> error;

    // Throws DecodingError, naming the member, when the body or its result does not match.
    static InChromeRpcEnvelope read(const QByteArray &body)
    {
        const QJsonObject object = json::requireObject(json::decodeDocument(body));
        InChromeRpcEnvelope envelope;
        envelope.ok = json::requireBool(object, QStringLiteral("ok"));
        const QJsonValue result = object.value(QStringLiteral("result"));
        if (!result.isUndefined() && !result.isNull())
            envelope.result = RecordTraits<R>::read(result, QStringLiteral("result"));
        envelope.error = json::optionalString(object, QStringLiteral("error"));
        return envelope;
    }
};

} // namespace zd
