/*
 * Builds the server half of an RFC 6455 upgrade and outgoing frames: the 101 reply embeds
 * acceptKey, and encodeFrame puts a header in front of the payload.
 */
#include "bridge/WebSocket.h"

#include <QCryptographicHash>

namespace zd::ws {

QByteArray acceptKey(const QString &clientKey)
{
    const QByteArray input = clientKey.toUtf8() + QByteArrayLiteral("258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
    return QCryptographicHash::hash(input, QCryptographicHash::Sha1).toBase64();
}

QByteArray handshakeReply(const QString &clientKey)
{
    return QByteArrayLiteral("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Accept: ") +
           acceptKey(clientKey) + QByteArrayLiteral("\r\n\r\n");
}

QByteArray encodeFrame(quint8 opcode, QByteArrayView payload)
{
    const quint64 n = static_cast<quint64>(payload.size());
    QByteArray frame;
    frame.reserve(payload.size() + 10);
    // 0x80 sets FIN; masking the opcode to four bits keeps the reserved bits clear.
    frame.append(static_cast<char>(0x80 | (opcode & 0x0F)));
    // Shortest length form: 100 bytes gives one byte 100; 300 gives 126 then 0x01 0x2C; 70000
    // gives 127 then eight big-endian bytes.
    if (n < 126) {
        frame.append(static_cast<char>(n));
    } else if (n < 65536) {
        frame.append(static_cast<char>(126));
        frame.append(static_cast<char>((n >> 8) & 0xFF));
        frame.append(static_cast<char>(n & 0xFF));
    } else {
        frame.append(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(static_cast<char>((n >> shift) & 0xFF));
    }
    frame.append(payload);
    return frame;
}

} // namespace zd::ws
