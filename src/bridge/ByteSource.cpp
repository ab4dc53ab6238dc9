#include "bridge/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <poll.h>

namespace zd {

qsizetype SocketSource::receive(char *into, qsizetype max)
{
    return socket_->receive(into, static_cast<size_t>(max));
}

qsizetype TimedSocketSource::receive(char *into, qsizetype max)
{
    for (;;) {
        int waitMs = -1;
        bool idleBound = false;
        if (deadline_) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now());
            if (left.count() <= 0) {
                timedOut_ = true;
                return -1;
            }
            waitMs = static_cast<int>(std::min<qint64>(left.count(), INT_MAX));
        }
        if (idle_) {
            const int idleMs = static_cast<int>(std::min<qint64>(idle_->count(), INT_MAX));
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
                if (idleBound) {
                    timedOut_ = true;
                    return -1;
                }
                continue; // the deadline: the next round ends the stream
            }
        }
        return socket_->receive(into, static_cast<size_t>(max));
    }
}

qsizetype MemorySource::receive(char *into, qsizetype max)
{
    const qsizetype n = std::min({max, chunk_, bytes_.size() - offset_});
    if (n <= 0)
        return 0;
    std::memcpy(into, bytes_.constData() + offset_, static_cast<size_t>(n));
    offset_ += n;
    return n;
}

} // namespace zd
