#pragma once

struct sockaddr;

namespace zd {

// Whether an IPv4 or IPv6 socket address lies in the public internet: false for unspecified,
// "this network", loopback, private (RFC 1918, unique local), shared (carrier-grade NAT),
// link-local, site-local, multicast, broadcast, reserved, documentation and benchmark ranges,
// and for IPv6 forms that embed such an IPv4 address (mapped, compatible, NAT64, 6to4).
// Any other address family is not public.
bool isPublicAddress(const sockaddr *address);

// Whether a connection to the IPv4 or IPv6 socket address reaches this machine's loopback
// interface: 127.0.0.0/8, ::1, the unspecified addresses (which Linux connects to this machine)
// and IPv6 forms that embed such an IPv4 address (mapped, compatible).
bool isLoopbackAddress(const sockaddr *address);

} // namespace zd
