#pragma once

#include "bridge/Socket.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace zd {

// The write side of one WebSocket connection, shared by every thread that sends to it.
class WSPeer {
public:
    // Receives the event-log line of a failed send: "send FAILED (op=1, 42B): " and the error.
    using SendFailedFn = std::function<void(const QString &line)>;

    explicit WSPeer(std::shared_ptr<const Socket> socket, SendFailedFn onSendFailed = {});

    // Writes one unfragmented, unmasked frame. Frames of concurrent senders leave whole, in
    // the order the senders got the lock; after close() every frame is dropped silently. A
    // failed send is reported through the callback, not retried, and does not close the peer.
    // `beforeWait`, when given, runs once before the sender would wait: for another sender's
    // frame, or for room in a full buffer (a peer that stops reading); not when the frame
    // leaves at once.
    void sendFrame(quint8 opcode, const QByteArray &payload, const std::function<void()> &beforeWait = {});

    // Ends the connection once: later frames are dropped and the reading thread sees the end
    // of its stream. Never blocks, even while a send to a stalled client is under way (that
    // send then fails). Closing again does nothing.
    void close();
    bool isClosed() const { return closed_.load(); }

private:
    std::shared_ptr<const Socket> socket_;
    SendFailedFn onSendFailed_;
    std::mutex sendLock_;
    std::atomic<bool> closed_{false};
};

} // namespace zd
