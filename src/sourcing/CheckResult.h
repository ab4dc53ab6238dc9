#pragma once

#include <QString>

namespace zd {

// The outcome of one brand-safety check. Written into notes and the stored check results by
// its text.
enum class CheckResult { Pass, Warn, Fail };

inline QString checkResultText(CheckResult result)
{
    switch (result) {
    case CheckResult::Pass:
        return QStringLiteral("pass");
    case CheckResult::Warn:
        return QStringLiteral("warn");
    case CheckResult::Fail:
        break;
    }
    return QStringLiteral("fail");
}

} // namespace zd
