#include "platform/CRawEthernet.h"

#include "util/OsTime.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

static_assert(sizeof(sock_filter) == sizeof(BpfInstruction), "BPF instruction layout");
static_assert(offsetof(sock_filter, code) == offsetof(BpfInstruction, code), "BPF instruction layout");
static_assert(offsetof(sock_filter, jt) == offsetof(BpfInstruction, jt), "BPF instruction layout");
static_assert(offsetof(sock_filter, jf) == offsetof(BpfInstruction, jf), "BPF instruction layout");
static_assert(offsetof(sock_filter, k) == offsetof(BpfInstruction, k), "BPF instruction layout");

namespace {

constexpr std::size_t kMinimumFrame = 60;
// Room a read keeps free for one more full frame before it stops taking frames.
constexpr std::size_t kRoomForFrame = PacketRecord::kHeaderLength + PacketRecord::kFrameRoom;
// The receive queue of each socket: room for bursts of a few thousand small frames.
constexpr int kReceiveQueueBytes = 4 * 1024 * 1024;

bool PathExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

bool IsWireless(const std::string& name) {
    std::string base = "/sys/class/net/" + name;
    return PathExists(base + "/wireless") || PathExists(base + "/phy80211");
}

void Put32(unsigned char* at, uint32_t value) {
    std::memcpy(at, &value, 4);
}

} // namespace

std::size_t PacketRecord::Write(unsigned char* record, const unsigned char* frame, uint32_t captured,
                                uint32_t wire) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return Write(record, frame, captured, wire, static_cast<uint32_t>(now.tv_sec),
                 static_cast<uint32_t>(now.tv_nsec / 1000));
}

std::size_t PacketRecord::Write(unsigned char* record, const unsigned char* frame, uint32_t captured,
                                uint32_t wire, uint32_t seconds, uint32_t microseconds) {
    Put32(record, seconds);
    Put32(record + 4, microseconds);
    Put32(record + kCaptureLengthOffset, captured);
    Put32(record + kWireLengthOffset, wire);
    uint16_t headerLength = kHeaderLength;
    std::memcpy(record + kHeaderLengthOffset, &headerLength, 2);
    if (frame && frame != record + kHeaderLength)
        std::memmove(record + kHeaderLength, frame, captured);
    return WordAlign(kHeaderLength + captured);
}

unsigned long TakeSocketDrops(int fd) {
    // The statistics of a ring socket carry more fields; the kernel fills what its version has.
    // Their drop count holds only frames the kernel had no room for (a full ring or receive
    // queue, or no memory for a copy): nothing in a raw frame is checked on the way in, so
    // unlike a UDP socket's count no content that a station sends can raise it, and every
    // rise may be the loss of an answer.
    tpacket_stats_v3 statistics{};
    socklen_t size = sizeof(statistics);
    if (getsockopt(fd, SOL_PACKET, PACKET_STATISTICS, &statistics, &size) != 0)
        return 0;
    return statistics.tp_drops;
}

std::shared_ptr<CRawEthernet> CRawEthernet::System() {
    static const std::shared_ptr<CRawEthernet> instance = std::make_shared<CRawEthernet>();
    return instance;
}

bool CRawEthernet::ListInterfaces(std::vector<LinkInterface>& interfaces) {
    interfaces.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || !entry->ifa_name)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_hatype != ARPHRD_ETHER || link->sll_halen != 6 || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        LinkInterface found;
        found.name = entry->ifa_name;
        if (IsWireless(found.name))
            continue;
        found.index = link->sll_ifindex;
        found.up = (entry->ifa_flags & IFF_UP) != 0;
        std::memcpy(found.address, link->sll_addr, 6);
        interfaces.push_back(found);
    }
    freeifaddrs(list);
    return true;
}

CFileDescriptor CRawEthernet::OpenSocket() {
    // Protocol 0: nothing is queued before the socket is bound to its interface.
    CFileDescriptor fd(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
    if (!fd.IsOpen())
        return fd;
    int size = kReceiveQueueBytes;
    if (setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size)) != 0)
        setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
#ifdef PACKET_IGNORE_OUTGOING
    // Our own frames would come back to us; Read drops them too where this is missing.
    int ignore = 1;
    setsockopt(fd.Get(), SOL_PACKET, PACKET_IGNORE_OUTGOING, &ignore, sizeof(ignore));
#endif
    errno = 0;
    return fd;
}

std::unique_ptr<CPacketRing> CRawEthernet::MapRing(int fd) {
    return CPacketRing::Map(fd);
}

bool CRawEthernet::Bind(int fd, int index) {
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = index;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return false;
    // Binding an interface that is down succeeds but leaves the socket deaf.
    int error = 0;
    socklen_t length = sizeof(error);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0) {
        errno = error;
        return false;
    }
    return true;
}

CRawEthernet::NonBlockingResult CRawEthernet::SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return NonBlockingResult::GetFlagsFailed;
    if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return NonBlockingResult::SetFlagsFailed;
    return NonBlockingResult::Done;
}

bool CRawEthernet::AttachFilter(int fd, const BpfInstruction* program, unsigned count) {
    sock_fprog filter{};
    filter.len = static_cast<unsigned short>(std::min<unsigned>(count, USHRT_MAX));
    filter.filter = reinterpret_cast<sock_filter*>(const_cast<BpfInstruction*>(program));
    return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof(filter)) == 0;
}

void CRawEthernet::Drain(int fd) {
    // At most what one read would take: under a flood the queue never runs empty, and the
    // caller must get back to its work.
    std::size_t taken = 0;
    unsigned char scratch[64];
    while (taken < kBufferLength) {
        ssize_t wire = recv(fd, scratch, sizeof(scratch), MSG_DONTWAIT | MSG_TRUNC);
        if (wire < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        taken += PacketRecord::WordAlign(PacketRecord::kHeaderLength + static_cast<std::size_t>(wire));
    }
}

long CRawEthernet::Read(int fd, unsigned char* buffer, std::size_t length) {
    // Frames come in batches of one call each (a flood costs a call per batch, not per
    // frame), each into a slot of the largest frame's room; the records are then packed
    // towards the start of the buffer, where a record never reaches past its own slot.
    constexpr std::size_t kBatch = kBufferLength / kRoomForFrame;
    std::size_t used = 0;
    for (;;) {
        const std::size_t slots = std::min((length - used) / kRoomForFrame, kBatch);
        if (slots == 0)
            break;
        mmsghdr messages[kBatch];
        iovec vectors[kBatch];
        sockaddr_ll from[kBatch];
        unsigned char* const first = buffer + used;
        for (std::size_t i = 0; i < slots; ++i) {
            vectors[i].iov_base = first + i * kRoomForFrame + PacketRecord::kHeaderLength;
            vectors[i].iov_len = kRoomForFrame - PacketRecord::kHeaderLength;
            messages[i] = mmsghdr{};
            messages[i].msg_hdr.msg_name = &from[i];
            messages[i].msg_hdr.msg_namelen = sizeof from[i];
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int got =
            recvmmsg(fd, messages, static_cast<unsigned>(slots), MSG_DONTWAIT | MSG_TRUNC, nullptr);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (used > 0)
                break; // deliver what was read; the error shows again on the next read
            return -1;
        }
        for (int i = 0; i < got; ++i) {
            if (from[i].sll_pkttype == PACKET_OUTGOING)
                continue;
            const std::size_t wire = messages[i].msg_len;
            const auto captured = static_cast<uint32_t>(std::min(wire, vectors[i].iov_len));
            used += PacketRecord::Write(buffer + used, static_cast<const unsigned char*>(vectors[i].iov_base),
                                        captured, static_cast<uint32_t>(wire));
        }
        if (static_cast<std::size_t>(got) < slots)
            break; // the queue is empty
    }
    if (used == 0) {
        errno = EAGAIN;
        return -1;
    }
    return static_cast<long>(std::min(used, length));
}

long CRawEthernet::Send(int fd, const unsigned char* frame, std::size_t size) {
    if (size >= kMinimumFrame)
        return write(fd, frame, size);
    unsigned char padded[kMinimumFrame] = {};
    std::memcpy(padded, frame, size);
    ssize_t sent = write(fd, padded, kMinimumFrame);
    return sent < 0 ? -1 : static_cast<long>(size);
}

unsigned long CRawEthernet::TakeDropped(int fd) {
    return TakeSocketDrops(fd);
}

void CRawEthernet::Wait(const std::vector<int>& fds, unsigned long milliseconds) {
    std::vector<pollfd> polled;
    polled.reserve(fds.size());
    for (int fd : fds)
        polled.push_back(pollfd{fd, POLLIN, 0});
    int timeout =
        milliseconds == kWaitForever ? -1 : static_cast<int>(std::min<unsigned long>(milliseconds, INT_MAX));
    if (poll(polled.data(), polled.size(), timeout) >= 0 || errno == EINTR)
        return;
    util::osSleep(timeout < 0 ? 100u : static_cast<uint32_t>(timeout));
}

} // namespace platform
