#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// Finds the local user that owns the far end of a TCP connection on this host. The peer's
// socket is looked up in the kernel's socket table of the calling thread's network
// namespace: through the socket-diagnostics netlink interface, or through the
// "/proc/net/tcp" table where that interface cannot be used. Only the peer's own
// established socket counts: a connection that its peer already closed leaves a
// time-wait or closing entry that belongs to no process (and reads as user 0), so any
// such entry, or none, gives no user. Addresses are IPv4 in host byte order.
class CPeerUid {
public:
    // One connection as the accepting side sees it.
    struct Connection {
        uint32_t peerAddress = 0;
        uint16_t peerPort = 0;
        uint32_t localAddress = 0;
        uint16_t localPort = 0;
    };

    // Where the entries come from; tests put canned answers in place of the kernel.
    struct Sources {
        // Sends one netlink request (whole message) to the socket diagnostics and returns
        // the reply datagrams one after the other; false when that cannot be done.
        std::function<bool(const std::string& request, std::string& reply)> diag;
        // The text of the socket table; false when it cannot be read.
        std::function<bool(std::string& table)> table;
    };
    static Sources SystemSources();

    // The owner of the peer's established socket; empty (and logged) otherwise.
    static std::optional<uint32_t> Lookup(uint32_t peerAddress, uint16_t peerPort, uint32_t localAddress,
                                          uint16_t localPort);
    static std::optional<uint32_t> Lookup(const Connection& connection, const Sources& sources);

    // What one source says about the peer's socket.
    struct Answer {
        enum Kind { Unavailable, NoEntry, Entry } kind = Unavailable;
        uint32_t uid = 0;
        uint32_t inode = 0;
        int state = 0; // TCP state number of the kernel (1: established)
    };
    // The netlink request for the peer's socket, and the reading of its reply.
    static std::string DiagRequest(const Connection& connection);
    static Answer ReadDiagReply(const std::string& reply, const Connection& connection);
    // The search over the text of a socket table ("/proc/net/tcp" layout); an established
    // row with an inode wins over any other row of the same connection.
    static Answer FindInTable(const std::string& table, const Connection& connection);
};

} // namespace platform
