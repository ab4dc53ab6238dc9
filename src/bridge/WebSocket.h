#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace zd {

// The RFC 6455 side of the bridge: opcodes, the handshake and the frame writer.
// Frames are read by Reader::readFrame.
namespace ws {

inline constexpr quint8 kContinuation = 0;
inline constexpr quint8 kText = 1;
inline constexpr quint8 kBinary = 2;
inline constexpr quint8 kClose = 8;
inline constexpr quint8 kPing = 9;
inline constexpr quint8 kPong = 10;

// Whether the opcode is a control frame (close, ping, pong).
inline bool isControl(quint8 opcode)
{
    return opcode == kClose || opcode == kPing || opcode == kPong;
}

// One message as read: the opcode of its first frame and the joined payloads.
struct Message {
    quint8 opcode = 0;
    QByteArray payload;
};

// The Sec-WebSocket-Accept value for a client's key, taken exactly as received: Base64 of the
// SHA-1 of the key followed by the protocol's fixed GUID.
QByteArray acceptKey(const QString &clientKey);

// The whole 101 reply that completes an upgrade; nothing else goes into it.
QByteArray handshakeReply(const QString &clientKey);

// One unfragmented, unmasked frame as a server writes it: FIN set, reserved bits clear, the
// length in 1, 3 or 9 bytes (big-endian), then the payload.
QByteArray encodeFrame(quint8 opcode, QByteArrayView payload);

} // namespace ws
} // namespace zd
