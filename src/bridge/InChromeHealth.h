#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

// The body of a GET of the bridge's "/health", as the client reads it.
struct InChromeHealth {
    // The extension status object; the server's further keys ("peers", "livePeers") are
    // ignored. It is also the result of the method "daemon_status".
    struct ExtensionStatus {
        bool connected = false;
        // Absent while no extension connection is open (null or missing on the wire).
        std::optional<qint64> connectedSinceMs;
        qint64 pendingCalls = 0;

        static ExtensionStatus read(const QJsonValue &value, const QString &path = QString());
        bool operator==(const ExtensionStatus &) const = default;
    };

    bool ok = false;
    QString daemonVersion;
    ExtensionStatus extensionStatus; // the key "extension" on the wire
    QStringList methods;             // in the server's order; the order matters for equality

    // Throws DecodingError, naming the member, when the value does not match.
    static InChromeHealth read(const QJsonValue &value);
    // Parses a whole reply body; a body that is not JSON throws DecodingError too.
    static InChromeHealth read(const QByteArray &body);
    bool operator==(const InChromeHealth &) const = default;
};

} // namespace zd
