/*
 * Floods the bridge from a thread started in the constructor's member initialisers and stopped by
 * the destructor, which sets stop_ and joins. thread_ is the last member, so every field it reads
 * is set before run() starts. The loop keeps `connections_` loopback sockets, polls them every 20
 * ms, throws away what the server sends, and reopens any socket the server closed or that never
 * opened.
 */
#include "support/BridgeFlood.h"

#include "bridge/Socket.h"
#include "core/Error.h"

#include <QByteArray>

#include <cerrno>
#include <optional>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

namespace zd::test {

BridgeFlood::BridgeFlood(quint16 port, Kind kind, int connections, std::chrono::milliseconds interval)
    : port_(port), kind_(kind), connections_(connections), interval_(interval), thread_([this] { run(); })
{
}

BridgeFlood::~BridgeFlood()
{
    stop_ = true;
    thread_.join();
}

void BridgeFlood::run()
{
    using Clock = std::chrono::steady_clock;
    // A Content-Length of 1000000 announces a body this code never finishes, so the server keeps
    // waiting for it.
    const QByteArray head = "POST /auth HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port_) +
                            "\r\nContent-Type: application/json\r\nContent-Length: 1000000\r\n\r\n";
    // Counts only successful connects; a failed one leaves an empty slot, reopened on the next
    // pass.
    const auto open = [&]() -> std::optional<Socket> {
        try {
            Socket socket = Socket::connectLoopback(port_);
            ++opened_;
            if (kind_ == Kind::SlowBody)
                socket.sendAll(head);
            return socket;
        } catch (const Error &) {
            return std::nullopt; // the server is gone: tried again next round
        }
    };
    std::vector<std::optional<Socket>> sockets;
    for (int i = 0; i < connections_; ++i)
        sockets.push_back(open());

    auto nextByte = Clock::now() + interval_;
    while (!stop_) {
        std::vector<pollfd> watched;
        for (const std::optional<Socket> &socket : sockets)
            watched.push_back({socket ? socket->fd() : -1, POLLIN, 0});
        ::poll(watched.data(), watched.size(), 20);
        // Decided once per pass, so every open socket gets its byte in the same pass.
        const bool byteDue = kind_ == Kind::SlowBody && Clock::now() >= nextByte;
        if (byteDue)
            nextByte = Clock::now() + interval_;
        for (size_t i = 0; i < sockets.size(); ++i) {
            std::optional<Socket> &socket = sockets[i];
            bool closed = !socket;
            if (!closed && (watched[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                char buffer[4096];
                const ssize_t n = ::recv(socket->fd(), buffer, sizeof buffer, MSG_DONTWAIT);
                // A read of 0 is an orderly close; any error other than "would block" also counts
                // as closed.
                closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
            }
            if (!closed && byteDue)
                closed = !socket->sendAll(" ");
            if (closed)
                socket = open();
        }
    }
}

} // namespace zd::test
