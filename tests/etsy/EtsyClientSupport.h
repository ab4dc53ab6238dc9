#pragma once

#include "core/Error.h"

#include <QString>

#include <gtest/gtest.h>

namespace zd::test {

// The descriptive form of what `f` throws (zd::Error::describe(), "Cancelled", ...), or
// "no error".
template <typename F> QString thrownBy(F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        return describeError(e);
    }
    return QStringLiteral("no error");
}

} // namespace zd::test
