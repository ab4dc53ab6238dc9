#pragma once

#include <QByteArrayView>
#include <QString>

namespace zd {

// Secrets of the bridge: random hexadecimal texts and their comparison.
class BridgeToken {
public:
    // 2 × count lower-case hexadecimal digits from count bytes of the system's cryptographic
    // random source (32 bytes for the bridge token, 16 for call ids).
    static QString randomHex(int count);

    // Whether a presented token equals the bridge token, in time that depends only on the
    // lengths, never on where the first difference lies.
    static bool equal(QByteArrayView presented, QByteArrayView token);
    static bool equal(const QString &presented, const QString &token);
};

} // namespace zd
