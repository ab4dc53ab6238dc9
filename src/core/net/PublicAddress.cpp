#include "core/net/PublicAddress.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace zd {

namespace {

struct V4Range {
    std::uint32_t network;
    int prefix;
};

// Ranges that are not reachable on the public internet (IANA special-purpose registry).
constexpr std::array<V4Range, 14> kNonPublicV4 = {{
    {0x00000000, 8},  // "this network", 0.0.0.0 included
    {0x0A000000, 8},  // private
    {0x64400000, 10}, // shared address space (carrier-grade NAT)
    {0x7F000000, 8},  // loopback
    {0xA9FE0000, 16}, // link-local (cloud metadata services live here)
    {0xAC100000, 12}, // private
    {0xC0000000, 24}, // IETF protocol assignments
    {0xC0000200, 24}, // documentation
    {0xC0A80000, 16}, // private
    {0xC6120000, 15}, // benchmarking
    {0xC6336400, 24}, // documentation
    {0xCB007100, 24}, // documentation
    {0xE0000000, 4},  // multicast
    {0xF0000000, 4},  // reserved, broadcast included
}};

bool isPublicV4(std::uint32_t address)
{
    for (const V4Range &range : kNonPublicV4) {
        const std::uint32_t mask = range.prefix == 0 ? 0 : ~std::uint32_t(0) << (32 - range.prefix);
        if ((address & mask) == range.network)
            return false;
    }
    return true;
}

std::uint32_t v4At(const unsigned char *bytes)
{
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
           std::uint32_t(bytes[3]);
}

bool startsWith(const unsigned char *bytes, std::initializer_list<unsigned char> prefix)
{
    return std::memcmp(bytes, prefix.begin(), prefix.size()) == 0;
}

bool isPublicV6(const unsigned char *b)
{
    static const unsigned char zeros[12] = {};
    // ::/96 (unspecified, loopback, IPv4-compatible) and ::ffff:0:0/96 (IPv4-mapped): the socket
    // reaches the embedded IPv4 address.
    if (std::memcmp(b, zeros, 10) == 0 && ((b[10] == 0 && b[11] == 0) || (b[10] == 0xFF && b[11] == 0xFF)))
        return isPublicV4(v4At(b + 12));
    // 64:ff9b::/96, the NAT64 well-known prefix, translates to the embedded IPv4 address.
    if (startsWith(b, {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0}))
        return isPublicV4(v4At(b + 12));
    // 64:ff9b:1::/48, local-use NAT64.
    if (startsWith(b, {0x00, 0x64, 0xFF, 0x9B, 0x00, 0x01}))
        return false;
    // 2002::/16, 6to4: the relay reaches the IPv4 address in bits 16 to 48.
    if (b[0] == 0x20 && b[1] == 0x02)
        return isPublicV4(v4At(b + 2));
    // 100::/64, discard-only.
    if (startsWith(b, {0x01, 0x00, 0, 0, 0, 0, 0, 0}))
        return false;
    // 2001:db8::/32, documentation.
    if (startsWith(b, {0x20, 0x01, 0x0D, 0xB8}))
        return false;
    if ((b[0] & 0xFE) == 0xFC) // fc00::/7, unique local
        return false;
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) // fe80::/10, link-local
        return false;
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) // fec0::/10, site-local
        return false;
    if (b[0] == 0xFF) // ff00::/8, multicast
        return false;
    return true;
}

bool isLoopbackV4(std::uint32_t address)
{
    return (address >> 24) == 0x7F || address == 0;
}

} // namespace

bool isPublicAddress(const sockaddr *address)
{
    if (!address)
        return false;
    if (address->sa_family == AF_INET) {
        sockaddr_in in{};
        std::memcpy(&in, address, sizeof in);
        return isPublicV4(ntohl(in.sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, address, sizeof in6);
        return isPublicV6(in6.sin6_addr.s6_addr);
    }
    return false;
}

bool isLoopbackAddress(const sockaddr *address)
{
    if (!address)
        return false;
    if (address->sa_family == AF_INET) {
        sockaddr_in in{};
        std::memcpy(&in, address, sizeof in);
        return isLoopbackV4(ntohl(in.sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, address, sizeof in6);
        const unsigned char *b = in6.sin6_addr.s6_addr;
        static const unsigned char zeros[10] = {};
        // ::/96 (unspecified, loopback, IPv4-compatible) and ::ffff:0:0/96 (IPv4-mapped).
        if (std::memcmp(b, zeros, 10) != 0 || !((b[10] == 0 && b[11] == 0) || (b[10] == 0xFF && b[11] == 0xFF)))
            return false;
        const std::uint32_t tail = v4At(b + 12);
        return (b[10] == 0 && tail <= 1) || isLoopbackV4(tail);
    }
    return false;
}

} // namespace zd
