/*
 * Implements the byte sources a Reader pulls from: a plain socket, a socket under time limits, and
 * an in-memory buffer. TimedSocketSource first takes bytes already waiting with a non-blocking
 * receive, then polls in rounds bounded by the nearer of its deadline and idle limit, and receives
 * only once poll reports the socket ready or no limit is set. A limit that passes returns -1,
 * which the reader handles like an error.
 */
#include "bridge/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <poll.h>
#include <sys/socket.h>

namespace zd {

qsizetype SocketSource::receive(char *into, qsizetype max)
{
    return socket_->receive(into, static_cast<size_t>(max));
}

std::optional<TimedSocketSource::Clock::time_point> TimedSocketSource::deadline() const
{
    // Once a byte has arrived, or when no first-byte limit is set, only the general deadline
    // applies; before that the earlier of the two wins.
    if (received_ || !firstByte_)
        return deadline_;
    return deadline_ ? std::min(*deadline_, *firstByte_) : *firstByte_;
}

qsizetype TimedSocketSource::receive(char *into, qsizetype max)
{
    const qsizetype n = receiveWithin(into, max);
    // Only a positive count marks that a byte has come, lifting the first-byte deadline for later
    // receives.
    if (n > 0)
        received_ = true;
    return n;
}

qsizetype TimedSocketSource::receiveWithin(char *into, qsizetype max)
{
    const std::optional<Clock::time_point> until = deadline();
    // Under a limit, bytes that are already there are taken at once, without asking poll()
    // first (no wait, so the limit has nothing to bound). Without one, the receive below
    // simply blocks.
    if ((until && *until > Clock::now()) || (!until && idle_)) {
        for (;;) {
            const ssize_t n = ::recv(socket_->fd(), into, static_cast<size_t>(max), MSG_DONTWAIT);
            if (n >= 0)
                return n;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return -1;
            break;
        }
    }
    // beforeWait_ is emptied as it is taken, so it runs at most once even when later receives also
    // have to wait.
    if (beforeWait_)
        std::exchange(beforeWait_, {})();
    for (;;) {
        int waitMs = -1;
        bool idleBound = false;
        if (until) {
            // Rounded up, so 0.4 ms left waits 1 ms instead of a zero-length poll; nothing left at
            // all ends the stream.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
            if (left.count() <= 0)
                return -1;
            waitMs = static_cast<int>(std::min<qint64>(left.count(), INT_MAX));
        }
        if (idle_) {
            const int idleMs = static_cast<int>(std::min<qint64>(idle_->count(), INT_MAX));
            // The idle limit wins when shorter: with 5 s to the deadline and a 2 s idle limit,
            // poll waits 2 s, and silence that long ends the stream.
            if (waitMs < 0 || idleMs < waitMs) {
                waitMs = idleMs;
                idleBound = true;
            }
        }
        if (waitMs >= 0) {
            pollfd p{socket_->fd(), POLLIN, 0};
            const int ready = ::poll(&p, 1, waitMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                if (idleBound)
                    return -1;
                continue; // the deadline: the next round ends the stream
            }
        }
        // Reached when poll reports readiness or an error other than EINTR, or with no limit at
        // all, where this receive simply blocks.
        return socket_->receive(into, static_cast<size_t>(max));
    }
}

qsizetype MemorySource::receive(char *into, qsizetype max)
{
    // Each call serves at most chunk bytes: 10 bytes with chunk 4 arrive as 4, 4 and 2, then 0 for
    // the end of the stream.
    const qsizetype n = std::min({max, chunk_, bytes_.size() - offset_});
    if (n <= 0)
        return 0;
    std::memcpy(into, bytes_.constData() + offset_, static_cast<size_t>(n));
    offset_ += n;
    return n;
}

} // namespace zd
