#pragma once

#include "platform/CFileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// One IPv4 address of a host interface. Addresses are in network order, as the s_addr
// of an in_addr holds them; 0 where the system gives none (no broadcast address, say).
struct Ipv4Interface {
    std::string name;
    unsigned index = 0; // the interface index, as if_nametoindex numbers it
    uint32_t address = 0;
    uint32_t netmask = 0;
    uint32_t broadcast = 0;
    bool up = false;
    bool loopback = false;
    bool pointToPoint = false;
};

// What the system said about one received datagram.
struct DatagramInfo {
    uint32_t source = 0; // network order
    uint16_t sourcePort = 0;
    unsigned interfaceIndex = 0;   // the receiving interface; 0 when the system did not say
    bool truncated = false;        // the datagram was longer than the buffer
    bool controlTruncated = false; // the receiving-interface information did not fit
};

// What the system said about a socket's receive queue at one look.
struct DropFigures {
    // Closer to full than this, the queue may have no room for the next datagram.
    static constexpr uint32_t kNearFullMargin = 64 * 1024;

    uint32_t drops = 0;    // datagrams dropped so far, for any cause; wraps at 2^32
    uint32_t queued = 0;   // bytes the receive queue holds now
    uint32_t capacity = 0; // bytes it may hold (the receive buffer)

    bool NearFull() const { return uint64_t(queued) + kNearFullMargin >= capacity; }
};

// The operating-system calls behind the UDP discovery protocols (multicast DNS and the
// "whoisthere"/"hello" broadcast): the list of IPv4 interface addresses, UDP sockets with
// their options, sends, receives that report the receiving interface, and waiting. The
// methods set errno when they fail. Tests derive from it to script interfaces,
// datagrams and failures.
class CUdpSockets {
public:
    virtual ~CUdpSockets() = default;

    // The process-wide instance that makes the real calls.
    static std::shared_ptr<CUdpSockets> System();

    // Every IPv4 address of every interface, in the system's order. False when the list
    // cannot be read.
    virtual bool ListIpv4Interfaces(std::vector<Ipv4Interface>& interfaces);
    // The index of the named interface, 0 when there is none.
    virtual unsigned InterfaceIndex(const std::string& name);

    // A UDP socket over IPv4, close-on-exec and non-blocking.
    virtual CFileDescriptor Open();

    enum class Option {
        ReuseAddress,  // SO_REUSEADDR
        ReusePort,     // SO_REUSEPORT
        Broadcast,     // SO_BROADCAST
        PacketInfo,    // report the receiving interface of every datagram
        MulticastAll,  // deliver groups joined by other sockets too (on by default)
        MulticastLoop, // deliver our own multicast sends back to the host (on by default)
    };
    virtual bool SetOption(int fd, Option option, bool on);
    virtual bool Bind(int fd, uint32_t address, uint16_t port);
    // Multicast sends leave through the interface that holds this address.
    virtual bool SetMulticastInterface(int fd, uint32_t interfaceAddress);
    // Joins the group on the interface that holds this address.
    virtual bool JoinGroup(int fd, uint32_t group, uint32_t interfaceAddress);

    // One datagram to address and port; the bytes sent or -1.
    virtual long SendTo(int fd, const void* data, std::size_t size, uint32_t address, uint16_t port);
    // One datagram without blocking: its length (0 for an empty datagram), or -1 (EAGAIN
    // when none is queued). A longer datagram is cut to `size` bytes and marked truncated.
    virtual long Receive(int fd, void* buffer, std::size_t size, DatagramInfo& info);
    // How many datagrams the system has dropped on the socket so far, and how full its
    // receive queue is, from one look. The count has several causes: a full queue, and
    // also each datagram whose UDP checksum fails when it is read. False when the system
    // does not say.
    virtual bool DropCount(int fd, DropFigures& figures);

    // Waits until one of `fds` is readable or the time has passed, and returns the
    // readable ones. With nothing to watch, or when the wait fails, it sleeps out the time,
    // so that callers never spin.
    virtual std::vector<int> WaitReadable(const std::vector<int>& fds, unsigned long milliseconds);
    // The same, and it also ends as soon as `wakeFd` (the read end of a CWakePipe; -1 for
    // none) is readable, which the result then lists too. The caller drains it.
    virtual std::vector<int> WaitReadableOrWake(const std::vector<int>& fds, int wakeFd,
                                                unsigned long milliseconds);
};

} // namespace platform
