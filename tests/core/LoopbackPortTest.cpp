/*
 * Checks that loopbackPortIsFree reports a port held by a listening loopback socket as not free,
 * and the same port as free once that socket closes.
 */
#include "core/net/LoopbackPort.h"
#include "support/LoopbackSocket.h"

#include <gtest/gtest.h>

using namespace zd;
using zd::test::LoopbackSocket;

TEST(LoopbackPort, ListenerMakesThePortBusyUntilItCloses)
{
    LoopbackSocket listener(LoopbackSocket::Listening);
    ASSERT_TRUE(listener.isOpen());
    const quint16 port = listener.port();

    EXPECT_EQ(loopbackPortIsFree(port), std::optional<bool>(false));
    listener.close();
    EXPECT_EQ(loopbackPortIsFree(port), std::optional<bool>(true));
}
