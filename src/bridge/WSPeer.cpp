/*
 * Serialises writes to one shared socket. sendFrame encodes the frame before taking sendLock_,
 * holds the lock for the whole write so concurrent frames never interleave, and reports a failure
 * only after releasing it. close() sets closed_ once and shuts the socket down without the lock,
 * which wakes a sender stuck on a stalled peer.
 */
#include "bridge/WSPeer.h"

#include "bridge/WebSocket.h"

#include <cstring>

namespace zd {

WSPeer::WSPeer(std::shared_ptr<const Socket> socket, SendFailedFn onSendFailed)
    : socket_(std::move(socket)), onSendFailed_(std::move(onSendFailed))
{
}

void WSPeer::sendFrame(quint8 opcode, const QByteArray &payload, const std::function<void()> &beforeWait)
{
    const QByteArray frame = ws::encodeFrame(opcode, payload);
    int error = 0;
    {
        std::unique_lock lock(sendLock_, std::defer_lock);
        // With a hook, a free lock is taken without waiting and the hook is skipped; only a busy
        // lock runs it before blocking.
        if (beforeWait && !lock.try_lock()) {
            beforeWait();
            lock.lock();
        } else if (!beforeWait) {
            lock.lock();
        }
        if (closed_.load())
            return;
        qsizetype sent = 0;
        if (beforeWait) {
            sent = socket_->sendNow(frame);
            if (sent < frame.size())
                beforeWait();
        }
        // The rest goes out blocking: 30 of 100 bytes accepted leaves sliced(30), 70 bytes.
        if (sent == frame.size() || socket_->sendAll(QByteArrayView(frame).sliced(sent), &error))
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
