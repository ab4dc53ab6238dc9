#include "bridge/ByteSource.h"

#include <algorithm>
#include <cstring>

namespace zd {

qsizetype SocketSource::receive(char *into, qsizetype max)
{
    return socket_->receive(into, static_cast<size_t>(max));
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
