/*
 * Wraps QTest::qWaitFor, adding a gtest failure that names the limit when the condition never
 * holds.
 */
#include "support/Wait.h"

#include <QTest>

#include <gtest/gtest.h>

namespace zd::test {

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (QTest::qWaitFor(done, timeoutMs))
        return true;
    ADD_FAILURE() << "the awaited condition did not hold within " << timeoutMs << " ms";
    return false;
}

} // namespace zd::test
