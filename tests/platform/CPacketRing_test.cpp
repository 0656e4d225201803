// The receive ring of a raw packet socket on a veth pair between two namespaces made by
// the tests.
#include "platform/CPacketRing.h"
#include "platform/CRawEthernet.h"

#include "packet/RawPeer.h"
#include "support/NetNamespace.h"
#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>
#include <net/if.h>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono;
using platform::CPacketRing;
using platform::CRawEthernet;
using vxtest::RawPeer;
namespace Record = platform::PacketRecord;

namespace {

constexpr uint16_t kType = 0x88E1;

// One record of a read: its lengths, its time stamp and the frame's sequence number.
struct Seen {
    uint32_t captured = 0;
    uint32_t wire = 0;
    uint32_t seconds = 0;
    unsigned sequence = 0;
    std::vector<unsigned char> bytes;
};

uint32_t At32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::vector<Seen> Records(const std::vector<unsigned char>& buffer, long got) {
    std::vector<Seen> seen;
    for (std::size_t at = 0; got > 0 && at < static_cast<std::size_t>(got);) {
        Seen record;
        record.seconds = At32(&buffer[at]);
        record.captured = At32(&buffer[at + Record::kCaptureLengthOffset]);
        record.wire = At32(&buffer[at + Record::kWireLengthOffset]);
        const unsigned char* frame = &buffer[at + Record::kHeaderLength];
        record.bytes.assign(frame, frame + record.captured);
        record.sequence = frame[14] << 8 | frame[15];
        seen.push_back(record);
        at += Record::WordAlign(Record::kHeaderLength + record.captured);
    }
    return seen;
}

class RingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vxtest::IsRoot())
            GTEST_SKIP() << "needs root (network namespaces and raw sockets)";
        near = std::make_unique<vxtest::NetNamespace>();
        far = std::make_unique<vxtest::NetNamespace>();
        veth = std::make_unique<vxtest::VethPair>(near.get(), far.get());
        peer = std::make_unique<RawPeer>(*far, veth->FarName());
        // Bound before the ring's socket, the kernel shows it every frame after the ring:
        // once it has a frame, so has the ring.
        witness = std::make_unique<RawPeer>(*near, veth->NearName());
        near->Run([&] { index = static_cast<int>(if_nametoindex(veth->NearName().c_str())); });
        unsigned mac[6] = {};
        std::sscanf(veth->NearMac().c_str(), "%x:%x:%x:%x:%x:%x", &mac[0], &mac[1], &mac[2], &mac[3], &mac[4],
                    &mac[5]);
        for (int i = 0; i < 6; ++i)
            nearMac[i] = static_cast<unsigned char>(mac[i]);
    }

    // A socket with a ring on the near end, bound and non-blocking, that takes the test's
    // frames only (not the kernel's own traffic on a fresh link).
    void Open(const CPacketRing::Shape& shape = CPacketRing::kDefaultShape) {
        ring.reset();
        near->Run([&] { fd = os.OpenSocket(); });
        ASSERT_TRUE(fd.IsOpen());
        ring = CPacketRing::Map(fd.Get(), shape);
        ASSERT_TRUE(ring) << std::strerror(errno);
        const platform::BpfInstruction onlyTestType[] = {
            {0x28, 0, 0, 12}, {0x15, 0, 1, kType}, {0x06, 0, 0, 0xFFFF}, {0x06, 0, 0, 0}};
        ASSERT_TRUE(os.AttachFilter(fd.Get(), onlyTestType, 4));
        ASSERT_TRUE(os.Bind(fd.Get(), index));
        ASSERT_EQ(os.SetNonBlocking(fd.Get()), CRawEthernet::NonBlockingResult::Done);
    }

    // A frame of the test's type to the near end, its sequence number after the type and
    // bytes that differ from frame to frame after that.
    std::vector<unsigned char> Frame(unsigned sequence, std::size_t size) const {
        std::vector<unsigned char> frame(nearMac, nearMac + 6);
        frame.insert(frame.end(), 6, 0x02);
        for (unsigned value : {unsigned(kType), sequence}) {
            frame.push_back(static_cast<unsigned char>(value >> 8));
            frame.push_back(static_cast<unsigned char>(value));
        }
        for (std::size_t i = frame.size(); i < size; ++i)
            frame.push_back(static_cast<unsigned char>(i * 7 + sequence));
        return frame;
    }

    // Sends frames 0..count-1 of `size` bytes from the far end; returns once the ring has
    // the last one.
    void SendFromFar(unsigned count, std::size_t size, unsigned first = 0) {
        for (unsigned i = first; i < first + count; ++i)
            ASSERT_TRUE(peer->Send(Frame(i, size)));
        WitnessSees(first + count - 1);
    }
    void WitnessSees(unsigned sequence) {
        for (;;) {
            std::vector<unsigned char> frame = witness->ReceiveType(kType);
            ASSERT_FALSE(frame.empty()) << "frame " << sequence << " never arrived";
            if ((frame[14] << 8 | frame[15]) == static_cast<int>(sequence))
                return;
        }
    }

    // Reads with `length` bytes per call until `count` records came or the time passed;
    // `most` is set to the most records that one read gave.
    std::vector<Seen> ReadRecords(std::size_t count, std::size_t length, milliseconds limit = seconds(3),
                                  std::size_t* most = nullptr) {
        std::vector<Seen> all;
        std::vector<unsigned char> buffer(length);
        const auto deadline = steady_clock::now() + limit;
        while (all.size() < count && steady_clock::now() < deadline) {
            const long got = ring->Read(buffer.data(), buffer.size());
            if (got < 0) {
                EXPECT_EQ(errno, EAGAIN);
                os.Wait({fd.Get()}, 20);
                continue;
            }
            EXPECT_LE(static_cast<std::size_t>(got), length);
            std::vector<Seen> records = Records(buffer, got);
            if (most)
                *most = std::max(*most, records.size());
            for (Seen& record : records)
                all.push_back(std::move(record));
        }
        return all;
    }

    std::unique_ptr<vxtest::NetNamespace> near, far;
    std::unique_ptr<vxtest::VethPair> veth;
    std::unique_ptr<RawPeer> peer, witness;
    int index = 0;
    unsigned char nearMac[6] = {};
    CRawEthernet os;
    platform::CFileDescriptor fd;
    std::unique_ptr<CPacketRing> ring; // after fd: unmapped before it closes
};

} // namespace

TEST_F(RingTest, DeliversFramesInOrderWithTheirLengthsAndNeverOurOwn) {
    veth->NearIp("link set %s mtu 3000");
    veth->FarIp("link set %s mtu 3000");
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::size_t sizes[] = {60, 61, 62, 1514, 1526, 2000};
    std::vector<std::vector<unsigned char>> sent;
    for (unsigned i = 0; i < std::size(sizes); ++i) {
        // Between them, frames that leave the interface: ours and another socket's.
        ASSERT_EQ(os.Send(fd.Get(), Frame(0x100 + i, 60).data(), 60), 60);
        ASSERT_TRUE(witness->Send(Frame(0x200 + i, 60)));
        sent.push_back(Frame(i, sizes[i]));
        ASSERT_TRUE(peer->Send(sent.back()));
    }
    WitnessSees(std::size(sizes) - 1);

    const std::vector<Seen> seen = ReadRecords(std::size(sizes), CRawEthernet::kBufferLength);
    ASSERT_EQ(seen.size(), std::size(sizes));
    const auto now = static_cast<uint32_t>(std::time(nullptr));
    for (unsigned i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE("frame of " + std::to_string(sizes[i]) + " bytes");
        const std::size_t kept = std::min(sizes[i], Record::kFrameRoom);
        EXPECT_EQ(seen[i].sequence, i);
        EXPECT_EQ(seen[i].captured, kept);
        EXPECT_EQ(seen[i].wire, sizes[i]);
        EXPECT_EQ(seen[i].bytes, std::vector<unsigned char>(sent[i].begin(), sent[i].begin() + kept));
        EXPECT_LE(now - seen[i].seconds, 5u) << "stamped with the time it came";
    }
    EXPECT_TRUE(ReadRecords(1, CRawEthernet::kBufferLength, milliseconds(50)).empty());
}

TEST_F(RingTest, BurstsOverSeveralBlocksAreReadWholeAndAFullBufferResumesMidBlock) {
    // Frames of 300 bytes: some forty to a block of the default ring, records of 320 bytes.
    constexpr unsigned kFrames = 150;
    constexpr std::size_t kRecord = 320;
    const struct {
        const char* name;
        std::size_t length;
        std::size_t recordsPerRead;
    } cases[] = {
        {"one record per read", kRecord, 1},
        {"two and a half records per read", 2 * kRecord + kRecord / 2, 2},
        {"a full buffer", CRawEthernet::kBufferLength, kFrames},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_NO_FATAL_FAILURE(SendFromFar(kFrames, 300));
        // Reads that fill the buffer stop at the record that does not fit and go on there.
        std::size_t most = 0;
        const std::vector<Seen> seen = ReadRecords(kFrames, c.length, seconds(3), &most);
        ASSERT_EQ(seen.size(), kFrames);
        for (unsigned i = 0; i < kFrames; ++i)
            EXPECT_EQ(seen[i].sequence, i) << "every frame once, in order";
        EXPECT_LE(most, c.recordsPerRead);
        EXPECT_TRUE(ReadRecords(1, c.length, milliseconds(50)).empty());
    }
}

TEST_F(RingTest, DrainDiscardsWhatCameBeforeItAndNothingAfter) {
    const struct {
        const char* name;
        CPacketRing::Shape shape;
        unsigned frames;
        milliseconds settle; // time for the kernel to hand the blocks over before the drain
    } cases[] = {
        {"blocks handed over, more than one read's worth", CPacketRing::kDefaultShape, 2000,
         milliseconds(50)},
        {"frames in the block being filled", {8 * 1024, 16, 2048, 1000}, 10, milliseconds(0)},
        {"both at once", CPacketRing::kDefaultShape, 2000, milliseconds(0)},
        {"a full ring, whose blocks the kernel opens again only for the next frame",
         {8 * 1024, 4, 2048, 2},
         1000,
         milliseconds(50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Open(c.shape));
        ASSERT_NO_FATAL_FAILURE(SendFromFar(c.frames, 60));
        std::this_thread::sleep_for(c.settle);
        ring->Drain();
        ASSERT_NO_FATAL_FAILURE(SendFromFar(1, 60, 0xABCD));
        const std::vector<Seen> seen = ReadRecords(1, CRawEthernet::kBufferLength);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].sequence, 0xABCDu);
        EXPECT_TRUE(ReadRecords(1, CRawEthernet::kBufferLength, milliseconds(50)).empty());
    }
}

TEST_F(RingTest, CountsTheFramesTheKernelDroppedWhileTheRingWasFull) {
    // Four blocks of seven 1000-byte frames each.
    ASSERT_NO_FATAL_FAILURE(Open({8 * 1024, 4, 2048, 2}));
    constexpr unsigned kFrames = 100;
    ASSERT_NO_FATAL_FAILURE(SendFromFar(kFrames, 1000));
    std::vector<Seen> seen = ReadRecords(kFrames, CRawEthernet::kBufferLength, milliseconds(300));
    ASSERT_FALSE(seen.empty());
    ASSERT_LT(seen.size(), kFrames);
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_LT(seen[i - 1].sequence, seen[i].sequence);
    // The first block the kernel hands over after the loss says so.
    ASSERT_NO_FATAL_FAILURE(SendFromFar(1, 1000, kFrames));
    ASSERT_EQ(ReadRecords(1, CRawEthernet::kBufferLength).size(), 1u);
    EXPECT_TRUE(ring->Losing());
    EXPECT_EQ(ring->TakeDropped(), kFrames - seen.size());
    EXPECT_FALSE(ring->Losing());
    EXPECT_EQ(ring->TakeDropped(), 0u) << "counted afresh after each call";
}

TEST_F(RingTest, AnInterfaceThatGoesDownIsReportedOnce) {
    ASSERT_NO_FATAL_FAILURE(Open());
    std::vector<unsigned char> buffer(CRawEthernet::kBufferLength);
    errno = 0;
    EXPECT_EQ(ring->Read(buffer.data(), buffer.size()), -1);
    EXPECT_EQ(errno, EAGAIN);
    veth->NearIp("link set %s down");
    EXPECT_EQ(ring->Read(buffer.data(), buffer.size()), -1);
    EXPECT_EQ(errno, ENETDOWN);
    EXPECT_EQ(ring->Read(buffer.data(), buffer.size()), -1);
    EXPECT_EQ(errno, EAGAIN);
}
