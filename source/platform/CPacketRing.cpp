#include "platform/CPacketRing.h"

#include "platform/CRawEthernet.h"

#include <algorithm>
#include <cerrno>
#include <linux/if_packet.h>
#include <sys/mman.h>
#include <sys/socket.h>

namespace platform {

namespace {

// Where the kernel puts the frame's link-layer address after its frame header, and the end of it.
constexpr std::size_t kAddressOffset = TPACKET_ALIGN(sizeof(tpacket3_hdr));
constexpr std::size_t kAddressEnd = kAddressOffset + sizeof(sockaddr_ll);
// The smallest record a Read writes: a header and two bytes of frame.
constexpr std::size_t kSmallestRecord = PacketRecord::kHeaderLength + 2;

tpacket_hdr_v1& Header(unsigned char* block) {
    return reinterpret_cast<tpacket_block_desc*>(block)->hdr.bh1;
}

// Frees the ring that the kernel set up for the socket (a request of no blocks).
void Unset(int fd) {
    tpacket_req3 none{};
    setsockopt(fd, SOL_PACKET, PACKET_RX_RING, &none, sizeof(none));
}

} // namespace

std::unique_ptr<CPacketRing> CPacketRing::Map(int fd, const Shape& shape) {
    int version = TPACKET_V3;
    if (setsockopt(fd, SOL_PACKET, PACKET_VERSION, &version, sizeof(version)) != 0)
        return nullptr;
    tpacket_req3 request{};
    request.tp_block_size = static_cast<unsigned>(shape.blockBytes);
    request.tp_block_nr = shape.blockCount;
    request.tp_frame_size = static_cast<unsigned>(shape.frameBytes);
    request.tp_frame_nr = static_cast<unsigned>(shape.blockBytes / shape.frameBytes * shape.blockCount);
    request.tp_retire_blk_tov = shape.blockTimeoutMs;
    if (setsockopt(fd, SOL_PACKET, PACKET_RX_RING, &request, sizeof(request)) != 0)
        return nullptr;
    void* map = mmap(nullptr, shape.blockBytes * shape.blockCount, PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_POPULATE, fd, 0);
    if (map == MAP_FAILED) {
        const int error = errno;
        Unset(fd); // frames would go to a ring nobody reads
        errno = error;
        return nullptr;
    }
    return std::unique_ptr<CPacketRing>(new CPacketRing(fd, static_cast<unsigned char*>(map), shape));
}

CPacketRing::CPacketRing(int fd, unsigned char* map, const Shape& shape)
    : m_fd(fd), m_map(map), m_shape(shape) {}

CPacketRing::~CPacketRing() {
    munmap(m_map, m_shape.blockBytes * m_shape.blockCount);
}

bool CPacketRing::Handed(unsigned index) const {
    return __atomic_load_n(&Header(Block(index)).block_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER;
}

void CPacketRing::Release() {
    tpacket_hdr_v1& header = Header(Block(m_block));
    // The kernel sets the count afresh when it opens the block again; until then a drain
    // must not take the old count for frames of the block being filled.
    header.num_pkts = 0;
    __atomic_store_n(&header.block_status, TP_STATUS_KERNEL, __ATOMIC_RELEASE);
    m_block = (m_block + 1) % m_shape.blockCount;
    m_frame = 0;
    m_frameOffset = 0;
    m_skip = 0;
}

bool CPacketRing::CopyBlock(unsigned char* buffer, std::size_t length, std::size_t& used) {
    unsigned char* const block = Block(m_block);
    const tpacket_hdr_v1& header = Header(block);
    const std::size_t size = m_shape.blockBytes;
    std::size_t offset = m_frameOffset ? m_frameOffset : header.offset_to_first_pkt;
    for (; m_frame < header.num_pkts; ++m_frame) {
        // The kernel's offsets are trusted, but a bad one must not read past the block.
        if (offset > size || size - offset < kAddressEnd)
            return true;
        const auto* frame = reinterpret_cast<const tpacket3_hdr*>(block + offset);
        const auto* from = reinterpret_cast<const sockaddr_ll*>(block + offset + kAddressOffset);
        uint32_t captured = std::min<uint32_t>(frame->tp_snaplen, PacketRecord::kFrameRoom);
        if (frame->tp_mac > size - offset || captured > size - offset - frame->tp_mac)
            return true;
        if (m_frame >= m_skip && from->sll_pkttype != PACKET_OUTGOING) {
            const std::size_t room = length - used;
            if (PacketRecord::WordAlign(PacketRecord::kHeaderLength + captured) > room) {
                if (used > 0 || room < kSmallestRecord) {
                    m_frameOffset = offset;
                    return false;
                }
                // An empty buffer too small for the frame takes it cut (with its wire
                // length), so that a small buffer can never hold the ring up.
                captured = static_cast<uint32_t>((room & ~std::size_t(3)) - PacketRecord::kHeaderLength);
            }
            used += PacketRecord::Write(buffer + used, block + offset + frame->tp_mac, captured,
                                        frame->tp_len, frame->tp_sec, frame->tp_nsec / 1000);
        }
        offset += frame->tp_next_offset;
    }
    return true;
}

long CPacketRing::Read(unsigned char* buffer, std::size_t length) {
    std::size_t used = 0;
    // A bounded walk: blocks given back may come round again filled while we read.
    for (unsigned walked = 0; walked < m_shape.blockCount && Handed(m_block); ++walked) {
        if (Header(Block(m_block)).block_status & TP_STATUS_LOSING)
            m_losing = true;
        if (!CopyBlock(buffer, length, used))
            break;
        Release();
    }
    if (used > 0)
        return static_cast<long>(used);
    // Nothing to give: report what a read of the socket would (an interface gone
    // down), so that the caller stops waiting on it.
    int error = 0;
    socklen_t size = sizeof(error);
    if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error == 0)
        error = EAGAIN;
    errno = error;
    return -1;
}

unsigned long CPacketRing::TakeDropped() {
    m_losing = false;
    return TakeSocketDrops(m_fd);
}

void CPacketRing::Drain() {
    for (unsigned walked = 0; walked < m_shape.blockCount && Handed(m_block); ++walked)
        Release();
    m_frame = 0;
    m_frameOffset = 0;
    // The frames counted so far in the block the kernel fills came before the drain.
    m_skip = __atomic_load_n(&Header(Block(m_block)).num_pkts, __ATOMIC_ACQUIRE);
}

} // namespace platform
