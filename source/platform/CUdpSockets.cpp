/*
 * Wraps the kernel's IPv4 datagram socket calls and turns their structures into plain values.
 * Addresses pass through in network order as they are, while ports are in host order on the
 * caller's side and converted here. The methods keep no state between calls: the caller holds the
 * descriptor and passes it in each time. Receive can name the receiving interface only once
 * SetOption has turned on PacketInfo for that socket. Both waits share one poll loop, which sleeps
 * out its time when there is nothing to poll.
 */
#include "platform/CUdpSockets.h"

#include "util/OsTime.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ifaddrs.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace platform {
namespace {

// A null address or one of another family gives 0, so a missing netmask or broadcast address needs
// no check by the caller.
uint32_t Ipv4Of(const sockaddr* address) {
    if (!address || address->sa_family != AF_INET)
        return 0;
    return reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
}

bool SetFlag(int fd, int level, int name, bool on) {
    int value = on ? 1 : 0;
    return setsockopt(fd, level, name, &value, sizeof(value)) == 0;
}

// Only the port is swapped: 5353 (0x14E9) is stored as the bytes 14 E9 whatever the host's byte
// order, while the address already has that form.
sockaddr_in SocketAddress(uint32_t address, uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = address;
    result.sin_port = htons(port);
    return result;
}

} // namespace

std::shared_ptr<CUdpSockets> CUdpSockets::System() {
    static const std::shared_ptr<CUdpSockets> instance = std::make_shared<CUdpSockets>();
    return instance;
}

bool CUdpSockets::ListIpv4Interfaces(std::vector<Ipv4Interface>& interfaces) {
    interfaces.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    // The list has one entry per address, so an interface with two IPv4 addresses yields two
    // results with the same name and index. Entries without an address are skipped before their
    // family is read.
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name)
            continue;
        Ipv4Interface found;
        found.name = entry->ifa_name;
        // This is a separate question to the kernel, so an interface that vanished since the list
        // was taken gets index 0.
        found.index = if_nametoindex(entry->ifa_name);
        found.address = Ipv4Of(entry->ifa_addr);
        found.netmask = Ipv4Of(entry->ifa_netmask);
        // ifa_broadaddr shares its slot with the point-to-point peer address.
        if (entry->ifa_flags & IFF_BROADCAST)
            found.broadcast = Ipv4Of(entry->ifa_broadaddr);
        found.up = (entry->ifa_flags & IFF_UP) != 0;
        found.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        found.pointToPoint = (entry->ifa_flags & IFF_POINTOPOINT) != 0;
        interfaces.push_back(found);
    }
    // Names and addresses have been copied into the results by now, so nothing refers to the list
    // any more.
    freeifaddrs(list);
    return true;
}

unsigned CUdpSockets::InterfaceIndex(const std::string& name) {
    return if_nametoindex(name.c_str());
}

CFileDescriptor CUdpSockets::Open() {
    return CFileDescriptor(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

bool CUdpSockets::SetOption(int fd, Option option, bool on) {
    switch (option) {
    case Option::ReuseAddress:
        return SetFlag(fd, SOL_SOCKET, SO_REUSEADDR, on);
    case Option::ReusePort:
        return SetFlag(fd, SOL_SOCKET, SO_REUSEPORT, on);
    case Option::Broadcast:
        return SetFlag(fd, SOL_SOCKET, SO_BROADCAST, on);
    case Option::PacketInfo:
        return SetFlag(fd, IPPROTO_IP, IP_PKTINFO, on);
    case Option::MulticastAll:
        return SetFlag(fd, IPPROTO_IP, IP_MULTICAST_ALL, on);
    case Option::MulticastLoop:
        return SetFlag(fd, IPPROTO_IP, IP_MULTICAST_LOOP, on);
    }
    // Each listed option returns from its own case, so only a value outside the enumeration gets
    // here.
    errno = EINVAL;
    return false;
}

bool CUdpSockets::Bind(int fd, uint32_t address, uint16_t port) {
    const sockaddr_in local = SocketAddress(address, port);
    return bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0;
}

bool CUdpSockets::SetMulticastInterface(int fd, uint32_t interfaceAddress) {
    in_addr address{};
    address.s_addr = interfaceAddress;
    return setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof(address)) == 0;
}

bool CUdpSockets::JoinGroup(int fd, uint32_t group, uint32_t interfaceAddress) {
    ip_mreq request{};
    request.imr_multiaddr.s_addr = group;
    request.imr_interface.s_addr = interfaceAddress;
    return setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)) == 0;
}

long CUdpSockets::SendTo(int fd, const void* data, std::size_t size, uint32_t address, uint16_t port) {
    const sockaddr_in peer = SocketAddress(address, port);
    // A full send buffer gives -1 with EAGAIN instead of a wait, even on a descriptor that was
    // left blocking.
    return sendto(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&peer),
                  sizeof(peer));
}

long CUdpSockets::Receive(int fd, void* buffer, std::size_t size, DatagramInfo& info) {
    // Cleared first, so a failed receive leaves no details of an earlier datagram behind.
    info = DatagramInfo();
    sockaddr_in from{};
    iovec part{buffer, size};
    // Room for exactly one in_pktinfo with its header, aligned because the kernel writes a cmsghdr
    // at its start.
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof(from);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    ssize_t got = 0;
    do
        got = recvmsg(fd, &message, MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return -1;
    info.source = from.sin_addr.s_addr;
    info.sourcePort = ntohs(from.sin_port);
    info.truncated = (message.msg_flags & MSG_TRUNC) != 0;
    info.controlTruncated = (message.msg_flags & MSG_CTRUNC) != 0;
    for (cmsghdr* entry = CMSG_FIRSTHDR(&message); entry; entry = CMSG_NXTHDR(&message, entry)) {
        if (entry->cmsg_level == IPPROTO_IP && entry->cmsg_type == IP_PKTINFO) {
            in_pktinfo packet{};
            // Copied out rather than read through a cast pointer, since the control data need not
            // be aligned for the structure.
            std::memcpy(&packet, CMSG_DATA(entry), sizeof(packet));
            info.interfaceIndex = static_cast<unsigned>(packet.ipi_ifindex);
        }
    }
    return static_cast<long>(got);
}

bool CUdpSockets::DropCount(int fd, DropFigures& figures) {
    // The socket's memory figures carry the drop count at any time, not only with the next
    // datagram as SO_RXQ_OVFL gives it, and the queue's fill beside it.
    uint32_t memory[SK_MEMINFO_VARS] = {};
    // The kernel writes back how many bytes it filled. The drop count is entry 8, so at least 36
    // bytes must have come; a shorter answer has no such figure.
    socklen_t size = sizeof(memory);
    if (getsockopt(fd, SOL_SOCKET, SO_MEMINFO, memory, &size) != 0 ||
        size < (SK_MEMINFO_DROPS + 1) * sizeof(uint32_t))
        return false;
    figures.drops = memory[SK_MEMINFO_DROPS];
    figures.queued = memory[SK_MEMINFO_RMEM_ALLOC];
    figures.capacity = memory[SK_MEMINFO_RCVBUF];
    return true;
}

std::vector<int> CUdpSockets::WaitReadable(const std::vector<int>& fds, unsigned long milliseconds) {
    return WaitReadableOrWake(fds, -1, milliseconds);
}

std::vector<int> CUdpSockets::WaitReadableOrWake(const std::vector<int>& fds, int wakeFd,
                                                 unsigned long milliseconds) {
    // Capped before the cast: 4294967295 ms would otherwise turn into -1, which poll takes as no
    // time limit at all.
    const int timeout = static_cast<int>(std::min<unsigned long>(milliseconds, INT_MAX));
    std::vector<int> readable;
    std::vector<pollfd> polled;
    polled.reserve(fds.size() + 1);
    for (int fd : fds)
        polled.push_back(pollfd{fd, POLLIN, 0});
    if (wakeFd >= 0)
        polled.push_back(pollfd{wakeFd, POLLIN, 0});
    if (polled.empty()) {
        util::osSleep(static_cast<uint32_t>(timeout));
        return readable;
    }
    const int ready = poll(polled.data(), polled.size(), timeout);
    // An interrupted wait returns early with an empty list, so the caller must not take an empty
    // result as proof that the time has passed.
    if (ready < 0) {
        if (errno != EINTR)
            util::osSleep(static_cast<uint32_t>(timeout));
        return readable;
    }
    // A socket with a pending error is listed too, so that the caller's next receive collects the
    // error; left out, it would end every following wait at once.
    for (const pollfd& entry : polled)
        if (entry.revents & (POLLIN | POLLERR))
            readable.push_back(entry.fd);
    return readable;
}

} // namespace platform
