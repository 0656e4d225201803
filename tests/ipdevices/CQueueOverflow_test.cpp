// The rule that tells drops for a full receive queue from drops of other causes, on the
// figures of scripted looks; and the figures the kernel gives for both kinds of drop.
#include "ipdevices/CQueueOverflow.h"

#include "support/NetNamespace.h"
#include "support/TempDir.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

const uint32_t kCapacity = 212992;
const uint32_t kNearFull = kCapacity - platform::DropFigures::kNearFullMargin; // the least that counts

// Each look at the drop count gives the next of the scripted figures (the last again once
// they run out); a look with `fails` set fails.
class ScriptedLooks : public platform::CUdpSockets {
public:
    struct Look {
        uint32_t drops;
        uint32_t queued;
        bool fails = false;
    };
    std::vector<Look> looks;
    size_t next = 0;

    bool DropCount(int, platform::DropFigures& figures) override {
        const Look& look = looks.at(std::min(next++, looks.size() - 1));
        if (look.fails)
            return false;
        figures.drops = look.drops;
        figures.queued = look.queued;
        figures.capacity = kCapacity;
        return true;
    }
};

} // namespace

TEST(DropFigures, NearFullWithin64KiBOfTheReceiveBuffer) {
    platform::DropFigures figures;
    figures.capacity = kCapacity;
    for (const auto& [queued, near] : std::vector<std::pair<uint32_t, bool>>{{0, false},
                                                                             {kNearFull - 1, false},
                                                                             {kNearFull, true},
                                                                             {kCapacity, true},
                                                                             {kCapacity + 4096, true}}) {
        figures.queued = queued;
        EXPECT_EQ(figures.NearFull(), near) << queued;
    }
    figures.capacity = 4096; // a buffer smaller than the margin is always near full
    figures.queued = 0;
    EXPECT_TRUE(figures.NearFull());
}

// One tick after Start: the looks before reads (`reads` of them) and the look at the tick.
TEST(CQueueOverflow, CountsOnlyDropsOfATickInWhichTheQueueWasFoundNearFull) {
    const struct Case {
        const char* what;
        std::vector<ScriptedLooks::Look> looks; // Start, each read, the tick
        uint32_t overflow;
    } cases[] = {
        {"nothing dropped", {{5, 0}, {5, 0}, {5, 0}}, 0},
        {"drops, the queue with room (wrong checksums)", {{5, 0}, {5, 0}, {9, 300}}, 0},
        {"drops, the queue near full at the tick", {{5, 0}, {9, kNearFull}}, 4},
        {"drops, the queue near full at a read, emptied by the tick",
         {{5, 0}, {5, 0}, {5, kCapacity}, {9, 0}},
         4},
        {"drops, the queue a byte short of near full", {{5, 0}, {5, kNearFull - 1}, {9, kNearFull - 1}}, 0},
        {"the queue near full, nothing dropped", {{5, 0}, {5, kCapacity}, {5, kCapacity}}, 0},
        {"the count wraps", {{0xFFFFFFFE, 0}, {3, kCapacity}}, 5},
        {"what was dropped before Start", {{1000, kCapacity}, {1000, kCapacity}}, 0},
        {"the tick's look fails", {{5, 0}, {5, kCapacity}, {9, 0, true}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedLooks system;
        system.looks = c.looks;
        CQueueOverflow overflow;
        overflow.Start(system, 3);
        for (size_t read = 1; read + 1 < c.looks.size(); ++read)
            overflow.BeforeRead(system, 3);
        EXPECT_EQ(overflow.AtTick(system, 3), c.overflow);
    }
}

// A full queue seen in one tick says nothing about the drops of the next; once seen, the
// tick's further reads need no look.
TEST(CQueueOverflow, AFullQueueCountsForItsOwnTickOnly) {
    ScriptedLooks system;
    system.looks = {{0, 0}, {0, kCapacity}, {2, 0}, {2, 0}, {5, 0}};
    CQueueOverflow overflow;
    overflow.Start(system, 3);
    overflow.BeforeRead(system, 3); // full
    overflow.BeforeRead(system, 3); // no look
    overflow.BeforeRead(system, 3); // no look
    EXPECT_EQ(system.next, 2u);
    EXPECT_EQ(overflow.AtTick(system, 3), 2u);
    overflow.BeforeRead(system, 3);            // room
    EXPECT_EQ(overflow.AtTick(system, 3), 0u); // 3 dropped, for another cause
}

namespace {

// A UDP socket on loopback port `port` of the namespace, non-blocking.
int BoundUdp(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Datagrams to loopback port `port` through a raw socket, with `checksum` in the UDP header
// as given (0x1234 is wrong for the payload below; 0 means "none").
bool SendRawUdp(uint16_t port, uint16_t checksum, int count) {
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return false;
    std::string datagram(8 + 200, 'x');
    const uint16_t header[] = {htons(40000), htons(port), htons(static_cast<uint16_t>(datagram.size())),
                               htons(checksum)};
    std::memcpy(&datagram[0], header, sizeof header);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool sent = true;
    for (int i = 0; i < count && sent; ++i)
        sent = sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                      sizeof to) == static_cast<ssize_t>(datagram.size());
    close(fd);
    return sent;
}

void Drain(int fd) {
    char buffer[2048];
    while (recv(fd, buffer, sizeof buffer, 0) >= 0 || errno == EINTR) {
    }
}

} // namespace

// The kernel counts a datagram whose UDP checksum fails as dropped when it is read, while
// the queue has room: no overflow. A queue that overflows is seen near full with the drops.
TEST(CQueueOverflowKernel, WrongChecksumsAreNoOverflowAndAFullQueueIs) {
    VX_REQUIRE_ROOT();
    vxtest::NetNamespace ns;
    ns.Run([] {
        platform::CUdpSockets& system = *platform::CUdpSockets::System();
        const uint16_t port = 19375;
        const int fd = BoundUdp(port);
        ASSERT_GE(fd, 0);
        CQueueOverflow overflow;
        overflow.Start(system, fd);

        ASSERT_TRUE(SendRawUdp(port, 0x1234, 8));
        platform::DropFigures figures;
        ASSERT_TRUE(system.DropCount(fd, figures));
        EXPECT_FALSE(figures.NearFull());
        overflow.BeforeRead(system, fd);
        Drain(fd);
        ASSERT_TRUE(system.DropCount(fd, figures));
        EXPECT_EQ(figures.drops, 8u) << "the kernel did not count the wrong checksums";
        EXPECT_FALSE(figures.NearFull());
        EXPECT_EQ(overflow.AtTick(system, fd), 0u);

        // A correct datagram ("no checksum") until the queue has no room.
        ASSERT_TRUE(SendRawUdp(port, 0, 4000));
        overflow.BeforeRead(system, fd);
        ASSERT_TRUE(system.DropCount(fd, figures));
        EXPECT_TRUE(figures.NearFull()) << figures.queued << " of " << figures.capacity;
        Drain(fd);
        const uint32_t overflowed = overflow.AtTick(system, fd);
        EXPECT_GT(overflowed, 0u);
        EXPECT_EQ(overflowed, figures.drops - 8);
        close(fd);
    });
}
