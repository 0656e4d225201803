#include "platform/CRawEthernet.h"

#include "support/NetNamespace.h"
#include "support/TempDir.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono;
using platform::CRawEthernet;
namespace Record = platform::PacketRecord;

namespace {

std::vector<unsigned char> Frame(const unsigned char* to, uint16_t type, unsigned char marker,
                                 std::size_t size) {
    std::vector<unsigned char> frame(size, 0);
    std::memcpy(frame.data(), to, 6);
    std::memset(frame.data() + 6, 0x02, 6);
    frame[12] = static_cast<unsigned char>(type >> 8);
    frame[13] = static_cast<unsigned char>(type);
    frame[14] = marker;
    return frame;
}

uint32_t At32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Calls `frame(captured length, frame bytes)` for each record of a read of `got` bytes.
template <typename F>
void ForEachRecord(const std::vector<unsigned char>& buffer, long got, F frame) {
    for (std::size_t at = 0; got > 0 && at < static_cast<std::size_t>(got);) {
        const uint32_t captured = At32(&buffer[at + 8]);
        frame(captured, &buffer[at + 18]);
        at += Record::WordAlign(18 + captured);
    }
}

// The one interface of the near namespace, its end of the veth pair, and a nonblocking
// socket bound to it.
void OpenOnVeth(CRawEthernet& os, platform::LinkInterface& link, platform::CFileDescriptor& fd) {
    std::vector<platform::LinkInterface> list;
    ASSERT_TRUE(os.ListInterfaces(list));
    ASSERT_EQ(list.size(), 1u) << "loopback is left out";
    link = list[0];
    fd = os.OpenSocket();
    ASSERT_TRUE(fd.IsOpen());
    ASSERT_TRUE(os.Bind(fd.Get(), link.index));
    ASSERT_EQ(os.SetNonBlocking(fd.Get()), CRawEthernet::NonBlockingResult::Done);
}

// A packet socket in the far namespace that sends frames over the veth pair to `to`.
class FarSender {
public:
    FarSender(const vxtest::NetNamespace& far, const vxtest::VethPair& veth, const unsigned char* to)
        : m_fd(far.Socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0)) {
        far.Run([&] { m_to.sll_ifindex = static_cast<int>(if_nametoindex(veth.FarName().c_str())); });
        m_to.sll_family = AF_PACKET;
        m_to.sll_halen = 6;
        std::memcpy(m_to.sll_addr, to, 6);
    }
    ~FarSender() {
        if (m_fd >= 0)
            close(m_fd);
    }
    FarSender(const FarSender&) = delete;
    FarSender& operator=(const FarSender&) = delete;
    bool IsOpen() const { return m_fd >= 0; }
    ssize_t Send(const std::vector<unsigned char>& frame) {
        return sendto(m_fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&m_to), sizeof(m_to));
    }

private:
    int m_fd = -1;
    sockaddr_ll m_to{};
};

} // namespace

TEST(PacketRecord, LayoutAndAlignment) {
    unsigned char buffer[64] = {};
    unsigned char frame[15];
    std::memset(frame, 0xAB, sizeof(frame));
    std::size_t next = Record::Write(buffer, frame, 15, 1500);
    EXPECT_EQ(next, 36u); // 18 + 15 rounded up to a multiple of 4
    EXPECT_EQ(At32(buffer + 8), 15u);
    EXPECT_EQ(At32(buffer + 12), 1500u);
    EXPECT_EQ(buffer[16] | buffer[17] << 8, 18);
    EXPECT_EQ(std::memcmp(buffer + 18, frame, 15), 0);
}

TEST(CRawEthernet, ListsWiredInterfacesOnlyAndReadsRecordsWithoutOwnFrames) {
    VX_REQUIRE_ROOT();
    vxtest::NetNamespace near, far;
    vxtest::VethPair veth(&near, &far);
    near.Run([&] {
        CRawEthernet os;
        platform::LinkInterface link;
        platform::CFileDescriptor fd;
        ASSERT_NO_FATAL_FAILURE(OpenOnVeth(os, link, fd));
        EXPECT_EQ(link.name, veth.NearName());
        EXPECT_EQ(link.index, static_cast<int>(if_nametoindex(veth.NearName().c_str())));

        const platform::BpfInstruction onlyHomePlugAv[] = {
            {0x28, 0, 0, 12}, {0x15, 0, 1, 0x88E1}, {0x06, 0, 0, 0xFFFF}, {0x06, 0, 0, 0}};
        ASSERT_TRUE(os.AttachFilter(fd.Get(), onlyHomePlugAv, 4));
        os.Drain(fd.Get());

        // A frame of our own goes out but never comes back as a record, and neither do the
        // frames that another packet socket sends on the interface (the kernel shows those
        // to every other packet socket there, marked as outgoing).
        ASSERT_EQ(os.Send(fd.Get(), Frame(link.address, 0x88E1, 9, 20).data(), 20), 20);
        int neighbour = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
        ASSERT_GE(neighbour, 0);
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_ALL);
        at.sll_ifindex = link.index;
        ASSERT_EQ(bind(neighbour, reinterpret_cast<sockaddr*>(&at), sizeof(at)), 0);
        for (unsigned char marker : {7, 8}) {
            auto frame = Frame(link.address, 0x88E1, marker, 60);
            ASSERT_EQ(write(neighbour, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
        }
        close(neighbour);
        std::vector<unsigned char> buffer(CRawEthernet::kBufferLength);
        errno = 0;
        EXPECT_EQ(os.Read(fd.Get(), buffer.data(), buffer.size()), -1);
        EXPECT_EQ(errno, EAGAIN);

        // Frames from the far end: the filter lets only 0x88E1 through, all of them in one read.
        {
            FarSender peer(far, veth, link.address);
            ASSERT_TRUE(peer.IsOpen());
            for (unsigned char marker = 1; marker <= 3; ++marker) {
                auto frame = Frame(link.address, marker == 2 ? 0x0800 : 0x88E1, marker, 61 + marker);
                ASSERT_EQ(peer.Send(frame), static_cast<ssize_t>(frame.size()));
            }
        }
        // Read as they come in (usually all in one read) until the last one was seen.
        std::vector<std::pair<uint32_t, unsigned char>> seen;
        auto deadline = steady_clock::now() + seconds(2);
        while ((seen.empty() || seen.back().second != 3) && steady_clock::now() < deadline) {
            os.Wait({fd.Get()}, 100);
            ForEachRecord(buffer, os.Read(fd.Get(), buffer.data(), buffer.size()),
                          [&](uint32_t captured, const unsigned char* frame) {
                              seen.emplace_back(captured, frame[14]);
                          });
        }
        EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, unsigned char>>{{62, 1}, {64, 3}}));
    });
}

TEST(CRawEthernet, DrainTakesAtMostOneReadsWorthOfAFlood) {
    VX_REQUIRE_ROOT();
    vxtest::NetNamespace near, far;
    vxtest::VethPair veth(&near, &far);
    near.Run([&] {
        CRawEthernet os;
        platform::LinkInterface link;
        platform::CFileDescriptor fd;
        ASSERT_NO_FATAL_FAILURE(OpenOnVeth(os, link, fd));

        // A flood from the far end, queued before the drain: far more than one read takes.
        const std::size_t flood = 2000;
        {
            FarSender peer(far, veth, link.address);
            ASSERT_TRUE(peer.IsOpen());
            const std::vector<unsigned char> frame = Frame(link.address, 0x88E1, 1, 60);
            for (std::size_t i = 0; i < flood; ++i)
                ASSERT_EQ(peer.Send(frame), 60);
        }

        os.Drain(fd.Get());
        std::size_t left = 0;
        std::vector<unsigned char> buffer(CRawEthernet::kBufferLength);
        for (long got; (got = os.Read(fd.Get(), buffer.data(), buffer.size())) > 0;)
            ForEachRecord(buffer, got, [&](uint32_t captured, const unsigned char* frame) {
                left += captured == 60 && frame[12] == 0x88 && frame[13] == 0xE1;
            });
        const std::size_t oneRead = CRawEthernet::kBufferLength / Record::WordAlign(18 + 60);
        EXPECT_LT(left, flood) << "the drain took frames";
        EXPECT_GE(left, flood - oneRead - 1) << "the drain stopped after one read's worth";
    });
}
