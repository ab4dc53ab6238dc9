#pragma once

#include <QtGlobal>

#include <optional>

namespace zd {

// Whether 127.0.0.1:port can be bound right now: a bind with SO_REUSEADDR, closed at once.
// Connections of an earlier server still in TIME_WAIT do not count as busy, while any listener
// on the port (on any local address) does. Nothing when no socket could be made to find out.
std::optional<bool> loopbackPortIsFree(quint16 port);

} // namespace zd
