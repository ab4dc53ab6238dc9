#include "bridge/WSPeer.h"

#include "bridge/WebSocket.h"

#include <cstring>

namespace zd {

WSPeer::WSPeer(std::shared_ptr<const Socket> socket, SendFailedFn onSendFailed)
    : socket_(std::move(socket)), onSendFailed_(std::move(onSendFailed))
{
}

void WSPeer::sendFrame(quint8 opcode, const QByteArray &payload)
{
    int error = 0;
    {
        std::lock_guard lock(sendLock_);
        if (closed_.load())
            return;
        if (socket_->sendAll(ws::encodeFrame(opcode, payload), &error))
            return;
        // A send cut short by our own close is no failure worth a line.
        if (closed_.load())
            return;
    }
    if (onSendFailed_)
        onSendFailed_(QStringLiteral("send FAILED (op=") + QString::number(opcode) + QStringLiteral(", ") +
                      QString::number(payload.size()) + QStringLiteral("B): ") +
                      QString::fromLocal8Bit(std::strerror(error)));
}

void WSPeer::close()
{
    if (!closed_.exchange(true))
        socket_->shutdown();
}

} // namespace zd
