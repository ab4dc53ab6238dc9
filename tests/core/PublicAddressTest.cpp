/*
 * Checks zd::isPublicAddress and zd::isLoopbackAddress on IPv4 and IPv6 addresses given as text
 * and converted into socket address structs. The cases cover private, reserved, documentation and
 * multicast ranges, and IPv6 forms that embed an IPv4 address (mapped, compatible, NAT64, 6to4),
 * which are judged by the embedded address. Other socket families and a null pointer must give
 * false from both functions.
 */
#include "core/net/PublicAddress.h"

#include <gtest/gtest.h>

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

sockaddr_storage socketAddress(const char *text)
{
    sockaddr_storage storage{};
    // Any colon means IPv6, which is enough for the literal addresses used here.
    if (std::strchr(text, ':')) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        in6->sin6_family = AF_INET6;
        // If parsing fails, the failure is recorded and the zeroed storage stays as "::". The
        // check then runs on that address.
        EXPECT_EQ(inet_pton(AF_INET6, text, &in6->sin6_addr), 1) << text;
    } else {
        auto *in = reinterpret_cast<sockaddr_in *>(&storage);
        in->sin_family = AF_INET;
        EXPECT_EQ(inet_pton(AF_INET, text, &in->sin_addr), 1) << text;
    }
    // The structure is returned by value, and each helper keeps its own copy alive during the
    // call.
    return storage;
}

bool isPublic(const char *text)
{
    const sockaddr_storage storage = socketAddress(text);
    // sockaddr_storage is large and aligned enough for either family, so it can be viewed as a
    // generic sockaddr.
    return zd::isPublicAddress(reinterpret_cast<const sockaddr *>(&storage));
}

bool isLoopback(const char *text)
{
    const sockaddr_storage storage = socketAddress(text);
    return zd::isLoopbackAddress(reinterpret_cast<const sockaddr *>(&storage));
}

TEST(PublicAddress, SpecialRangesAreNotPublic)
{
    const struct {
        const char *address;
        bool isPublic;
    } cases[] = {
        {"8.8.8.8", true},
        {"93.184.216.34", true},
        {"1.1.1.1", true},
        {"0.0.0.0", false},
        {"127.0.0.1", false},
        {"127.255.0.9", false},
        {"10.1.2.3", false},
        {"172.16.0.1", false},
        {"172.31.255.255", false},
        {"172.32.0.1", true},
        {"192.168.1.1", false},
        {"169.254.169.254", false}, // cloud metadata
        {"100.64.0.1", false},
        {"100.128.0.1", true},
        {"192.0.2.1", false},
        {"198.18.0.1", false},
        {"224.0.0.1", false},
        {"255.255.255.255", false},
        {"2606:4700:4700::1111", true},
        {"::", false},
        {"::1", false},
        {"::ffff:127.0.0.1", false},
        {"::ffff:10.0.0.1", false},
        {"::ffff:8.8.8.8", true},
        {"::127.0.0.1", false},
        {"64:ff9b::a9fe:a9fe", false}, // NAT64 of 169.254.169.254
        {"64:ff9b::808:808", true},
        {"2002:7f00:1::", false}, // 6to4 of 127.0.0.1
        {"2002:808:808::", true},
        {"fe80::1", false},
        {"fec0::1", false},
        {"fc00::1", false},
        {"fd12:3456::1", false},
        {"ff02::1", false},
        {"2001:db8::1", false},
        {"100::1", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isPublic(c.address), c.isPublic) << c.address;
}

TEST(PublicAddress, LoopbackIsWhatReachesThisMachine)
{
    const struct {
        const char *address;
        bool isLoopback;
    } cases[] = {
        {"127.0.0.1", true}, {"127.1.2.3", true},        {"0.0.0.0", true},     {"::1", true},
        {"::", true},        {"::ffff:127.0.0.1", true}, {"::127.0.0.1", true}, {"::ffff:0.0.0.0", true},
        {"10.0.0.1", false}, {"192.168.1.1", false},     {"0.0.0.1", false},    {"128.0.0.1", false},
        {"::2", false},      {"::ffff:10.0.0.1", false}, {"fe80::1", false},    {"2606:4700:4700::1111", false},
        {"1::1", false},     {"64:ff9b::7f00:1", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isLoopback(c.address), c.isLoopback) << c.address;
}

TEST(PublicAddress, OtherFamiliesAreNotPublic)
{
    // A Unix-domain address, with only the family set.
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    EXPECT_FALSE(zd::isPublicAddress(reinterpret_cast<const sockaddr *>(&local)));
    EXPECT_FALSE(zd::isPublicAddress(nullptr));
    EXPECT_FALSE(zd::isLoopbackAddress(reinterpret_cast<const sockaddr *>(&local)));
    EXPECT_FALSE(zd::isLoopbackAddress(nullptr));
}

} // namespace
