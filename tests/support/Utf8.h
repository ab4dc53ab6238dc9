#pragma once

#include <QString>

namespace zd::test {

// A text written as a UTF-8 literal in the test's source: u8("耐克").
inline QString u8(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace zd::test
