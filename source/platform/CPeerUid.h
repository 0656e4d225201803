#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Finds the local user that owns the far end of a TCP connection on this host, by
// looking the peer's socket up in the kernel's socket table of the calling thread's
// network namespace. Addresses are IPv4 in host byte order.
class CPeerUid {
public:
    // The owner of the socket bound to (peerAddress, peerPort) and connected to
    // (localAddress, localPort); empty when no such socket is listed.
    static std::optional<uint32_t> Lookup(uint32_t peerAddress, uint16_t peerPort, uint32_t localAddress,
                                          uint16_t localPort);

    // The same search over the text of a socket table ("/proc/net/tcp" layout).
    static std::optional<uint32_t> FindInTable(const std::string& table, uint32_t peerAddress,
                                               uint16_t peerPort, uint32_t localAddress, uint16_t localPort);
};

} // namespace platform
