#pragma once

#include <QString>

namespace zd {

// The research-and-development switch: the boolean user setting "rd_mode" (off when absent).
// Read afresh at each call; safe from any thread.
class RDMode {
public:
    RDMode() = delete;
    static bool isEnabled();
    static QString label();
};

} // namespace zd
