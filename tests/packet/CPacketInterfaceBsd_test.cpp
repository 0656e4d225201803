// The raw Ethernet port on veth pairs in network namespaces made by the tests.
#include "packet/CKwelBpfInstrFilter.h"
#include "packet/CPacketInterfaceBsd.h"
#include "packet/IPacketInterfaceFactory.h"

#include "RawPeer.h"
#include "TestFrames.h"
#include "support/LogCapture.h"
#include "support/NetNamespace.h"
#include "support/TempDir.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <thread>

using namespace std::chrono;
using vxtest::NetNamespace;
using vxtest::RawPeer;
using vxtest::TestFrame;
using vxtest::VethPair;

namespace {

using PortPtr = std::unique_ptr<IPacketInterface, PacketInterfaceReleaser>;
using FilterPtr = std::unique_ptr<IPacketFilter, PacketFilterReleaser>;

constexpr uint16_t kHomePlugAv = 0x88E1;

// Records the frames of the test's ethertypes (the kernel's own IPv6 and ARP traffic on
// a fresh link is left out); accepts the frame whose index is `acceptAt`.
struct RecordingReceiver : IPacketReceiver {
    // The index checked against acceptAt counts recorded frames only: a skipped ARP or IPv6 frame
    // returns false before it is stored. The count runs on from one ReceivePackets call to the
    // next until a test clears the vector.
    bool PacketIndication(const CMACAddress& adapter, const IPacket& packet) override {
        if (packet.Size() < 14)
            return false;
        // The type is in network byte order, so bytes 0x88 and 0xE1 give 0x88E1. The size check
        // above makes both bytes readable.
        uint16_t type = static_cast<uint16_t>(packet.Data()[12] << 8 | packet.Data()[13]);
        if (type == 0x86DD || type == 0x0806)
            return false;
        adapters.push_back(adapter);
        frames.emplace_back(packet.Data(), packet.Data() + packet.Size());
        return static_cast<int>(frames.size()) - 1 == acceptAt;
    }
    // Runs parallel to frames: entry i names the adapter that frames[i] came in on. A test that
    // reads both has to clear both together.
    std::vector<CMACAddress> adapters;
    std::vector<std::vector<unsigned char>> frames;
    // The default accepts nothing, because the index of a frame just stored is at least 0.
    int acceptAt = -1;
};

// Refreshes the adapters from inside its handler after every frame, as a network layer
// may, and checks that the frame it holds stays readable across the refresh.
struct RefreshingReceiver : RecordingReceiver {
    explicit RefreshingReceiver(IPacketInterface& p) : port(p) {}
    bool PacketIndication(const CMACAddress& adapter, const IPacket& packet) override {
        bool accepted = RecordingReceiver::PacketIndication(adapter, packet);
        // The copy has to be taken before the refresh, as the packet may point into memory that
        // the port manages. Comparing against a second read of the packet shows whether that
        // memory was reused or released in between.
        std::vector<unsigned char> before(packet.Data(), packet.Data() + packet.Size());
        port.RefreshAdapters();
        EXPECT_EQ(std::vector<unsigned char>(packet.Data(), packet.Data() + packet.Size()), before);
        return accepted;
    }
    IPacketInterface& port;
};

std::vector<unsigned char> Frame(const CMACAddress& to, const CMACAddress& from, uint16_t type,
                                 unsigned char marker, std::size_t size = 60) {
    // The size counts the 14 header bytes, so the default of 60 gives 46 bytes of payload with the
    // marker at frame byte 14. The comparison keeps the unsigned subtraction from wrapping; at a
    // size of 14 or less there is no payload and the marker is left out.
    std::vector<unsigned char> payload(size > 14 ? size - 14 : 0, 0);
    if (!payload.empty())
        payload[0] = marker;
    return TestFrame(to, from, type, payload).Bytes();
}

// Receives until `count` test frames were seen or two seconds passed.
void ReceiveUntil(IPacketInterface& port, RecordingReceiver& receiver, std::size_t count) {
    // Running out of time is not reported here, so callers check the number of frames themselves.
    // The count includes frames the receiver already held, and one call may bring in more than
    // were asked for.
    auto deadline = steady_clock::now() + seconds(2);
    while (receiver.frames.size() < count && steady_clock::now() < deadline)
        port.ReceivePackets(receiver, 50);
}

// Receives until a call of 100 ms brings no further test frame.
void ReceiveAll(IPacketInterface& port, RecordingReceiver& receiver) {
    std::size_t before = 0;
    do {
        before = receiver.frames.size();
        port.ReceivePackets(receiver, 100);
    } while (receiver.frames.size() != before);
}

// The mappings of sockets in this process: receive rings.
int SocketMappings() {
    // Linux lists a mapped socket in this file under a name starting with "socket:[". The count
    // covers the whole process, so tests compare it with a value taken before they open their port
    // rather than with a fixed number.
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        count += line.find("socket:[") != std::string::npos;
    return count;
}

double ThreadCpuMs() {
    // This clock advances only while the calling thread runs, so time spent asleep does not count.
    // Both readings of a measurement must come from the same thread.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

class RawPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip leaves SetUp here with the pointers below still null; GoogleTest then does not
        // run the test body, which would dereference them.
        if (!vxtest::IsRoot())
            GTEST_SKIP() << "needs root (network namespaces and raw sockets)";
        near = std::make_unique<NetNamespace>();
        far = std::make_unique<NetNamespace>();
        veth = std::make_unique<VethPair>(near.get(), far.get());
        nearMac = CMACAddress(veth->NearMac());
        farMac = CMACAddress(veth->FarMac());
        peer = std::make_unique<RawPeer>(*far, veth->FarName());
    }
    // Runs the body inside the near namespace, where the port lists its interfaces.
    void InNear(const std::function<void()>& body) { near->Run(body); }
    PortPtr Open(const std::string& names) {
        return PortPtr(PacketInterfaceFactory().CreatePacketInterface(names));
    }
    // A port that passes only the management frames the service reads.
    PortPtr OpenFiltered(const std::string& names) {
        PortPtr port = Open(names);
        // The filter object is released when this function returns, while the port is used long
        // after. Tests therefore rely on the port not needing the object once SetPacketFilter is
        // done. The check is an EXPECT because an ASSERT cannot be used in a function that returns
        // a value.
        FilterPtr filter(PacketInterfaceFactory().CreatePacketFilter(PacketFilterIds::KwelFilter));
        EXPECT_TRUE(port->SetPacketFilter(*filter));
        return port;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // peer's socket closes before the veth pair goes, and the pair goes before the namespaces
    // whose raw pointers it was given.
    std::unique_ptr<NetNamespace> near, far;
    std::unique_ptr<VethPair> veth;
    std::unique_ptr<RawPeer> peer;
    CMACAddress nearMac = CMACAddress::Null(), farMac = CMACAddress::Null();
};

} // namespace

TEST_F(RawPortTest, SentFramesArriveAtThePeerByteForByte) {
    InNear([&] {
        PortPtr port = Open(veth->NearName());
        ASSERT_EQ(port->GetAdapters(), std::set<CMACAddress>{nearMac});
        std::vector<unsigned char> large = Frame(farMac, nearMac, kHomePlugAv, 0x11, 300);
        // Each byte after the marker gets its own index modulo 256, for example 255 at byte 255, 0
        // at byte 256 and 43 at byte 299. A shifted or cut frame then differs from the original,
        // which constant filler would hide.
        for (std::size_t i = 15; i < large.size(); ++i)
            large[i] = static_cast<unsigned char>(i);
        EXPECT_TRUE(port->SendPacket(nearMac, TestFrame(large)));
        EXPECT_EQ(peer->ReceiveType(kHomePlugAv), large);

        // Short frames are padded with zeros to the Ethernet minimum on the wire only.
        std::vector<unsigned char> small = Frame(CMACAddress::Broadcast(), nearMac, kHomePlugAv, 0x22, 20);
        EXPECT_TRUE(port->SendPacket(nearMac, TestFrame(small)));
        // The 20 bytes that were sent come back followed by 40 zeros. The size of 60 is the
        // Ethernet minimum of 64 without the frame check sequence.
        std::vector<unsigned char> expected = small;
        expected.resize(60, 0);
        EXPECT_EQ(peer->ReceiveType(kHomePlugAv), expected);

        EXPECT_FALSE(port->SendPacket(farMac, TestFrame(small))) << "not one of our adapters";
    });
}

TEST_F(RawPortTest, InjectedFramesAreReceivedAndOwnFramesAreNot) {
    // Another packet socket on the same interface: the kernel shows the port the frames it
    // sends, marked as outgoing.
    RawPeer neighbour(*near, veth->NearName());
    InNear([&] {
        PortPtr port = Open(veth->NearName());
        port->SendPacket(nearMac, TestFrame(Frame(farMac, nearMac, kHomePlugAv, 0x99)));
        ASSERT_TRUE(neighbour.Send(Frame(farMac, nearMac, kHomePlugAv, 0x98, 64)));
        // Frames from the wire alternate with outgoing ones from the neighbour, which are even
        // addressed to the port's own adapter. Only the direction tells them apart, so a port that
        // went by address would deliver 0x91 to 0x93 too.
        for (unsigned char marker = 1; marker <= 3; ++marker) {
            ASSERT_TRUE(peer->Send(Frame(nearMac, farMac, kHomePlugAv, marker, 64)));
            ASSERT_TRUE(neighbour.Send(Frame(nearMac, nearMac, kHomePlugAv, 0x90 + marker, 64)));
        }
        RecordingReceiver receiver;
        ReceiveUntil(*port, receiver, 3);
        // The wait above ends as soon as three frames are in. This extra call gives an unwanted
        // fourth one time to show up, so that the exact count below means something.
        port->ReceivePackets(receiver, 100);
        ASSERT_EQ(receiver.frames.size(), 3u);
        for (unsigned char marker = 1; marker <= 3; ++marker) {
            EXPECT_EQ(receiver.frames[marker - 1], Frame(nearMac, farMac, kHomePlugAv, marker, 64));
            EXPECT_EQ(receiver.adapters[marker - 1], nearMac);
        }
    });
}

TEST_F(RawPortTest, ManagementFilterDropsIPv4AndPassesHomePlugAv) {
    InNear([&] {
        PortPtr port = Open(veth->NearName());
        // Before any filter every frame is delivered.
        ASSERT_TRUE(peer->Send(Frame(nearMac, farMac, 0x0800, 0x01)));
        RecordingReceiver before;
        ReceiveUntil(*port, before, 1);
        ASSERT_EQ(before.frames.size(), 1u);

        // An IPv4 frame has just come through on this port, so the absence of the next one is the
        // filter's work and not a broken link.
        FilterPtr filter(PacketInterfaceFactory().CreatePacketFilter(PacketFilterIds::KwelFilter));
        ASSERT_TRUE(port->SetPacketFilter(*filter));
        ASSERT_TRUE(peer->Send(Frame(nearMac, farMac, 0x0800, 0x02)));
        ASSERT_TRUE(peer->Send(Frame(nearMac, farMac, 0x0806, 0x03)));
        ASSERT_TRUE(peer->Send(Frame(nearMac, farMac, kHomePlugAv, 0x04)));
        // Up to 1500, bytes 12 and 13 hold a payload length and not an ethertype. The value 0x0040
        // is a length of 64, so the filter has to pass such frames without finding a known type in
        // them.
        ASSERT_TRUE(peer->Send(Frame(nearMac, farMac, 0x0040, 0x05))); // an 802.3 length frame
        RecordingReceiver after;
        ReceiveUntil(*port, after, 2);
        port->ReceivePackets(after, 100);
        ASSERT_EQ(after.frames.size(), 2u);
        EXPECT_EQ(after.frames[0][14], 0x04);
        EXPECT_EQ(after.frames[1][14], 0x05);

        // The filter stays installed across refreshes.
        port->RefreshAdapters();
        // The IPv4 frame goes first: had the refresh lost the filter, 0x06 would be recorded ahead
        // of 0x07 and the count would be two.
        ASSERT_TRUE(peer->Send(Frame(nearMac, farMac, 0x0800, 0x06)));
        ASSERT_TRUE(peer->Send(Frame(nearMac, farMac, kHomePlugAv, 0x07)));
        RecordingReceiver later;
        ReceiveUntil(*port, later, 1);
        port->ReceivePackets(later, 100);
        ASSERT_EQ(later.frames.size(), 1u);
        EXPECT_EQ(later.frames[0][14], 0x07);
    });
}

TEST_F(RawPortTest, StopReceivingEndsALongWaitPromptly) {
    InNear([&] {
        PortPtr port = Open(veth->NearName());
        RecordingReceiver receiver;
        // The second limit has no timeout to fall back on, so there only the stop can end the
        // call. With the first, a missed stop would show as a wait of ten seconds.
        for (unsigned long limit : {10000ul, IPacketInterface::kWaitForever}) {
            std::thread waker([&] {
                // The delay lets the call below settle into its wait first. The lower bound of 90
                // ms then shows that it really was waiting and did not return on its own.
                std::this_thread::sleep_for(milliseconds(100));
                port->StopReceiving();
            });
            auto start = steady_clock::now();
            EXPECT_FALSE(port->ReceivePackets(receiver, limit));
            // Taken before the join, so that the time the other thread needs to finish is not
            // counted. The join itself must come before the thread object goes out of scope, or
            // the program would terminate.
            auto took = steady_clock::now() - start;
            waker.join();
            EXPECT_LT(took, seconds(2));
            EXPECT_GE(took, milliseconds(90));
        }
        // A stop that comes before the call makes it return at once; several collapse.
        port->StopReceiving();
        port->StopReceiving();
        auto start = steady_clock::now();
        EXPECT_FALSE(port->ReceivePackets(receiver, 10000));
        EXPECT_LT(steady_clock::now() - start, seconds(1));
        start = steady_clock::now();
        EXPECT_FALSE(port->ReceivePackets(receiver, 150));
        EXPECT_GE(steady_clock::now() - start, milliseconds(140)) << "the two stops were one wake-up";
    });
}

TEST_F(RawPortTest, IdleWaitTakesItsTimeWithoutBurningCpu) {
    InNear([&] {
        PortPtr port = OpenFiltered(veth->NearName());
        RecordingReceiver receiver;
        double cpuBefore = ThreadCpuMs();
        auto start = steady_clock::now();
        EXPECT_FALSE(port->ReceivePackets(receiver, 200));
        auto took = steady_clock::now() - start;
        // A loop that polled for the whole 200 ms would use close to 200 ms of processor time,
        // well above the limit of 50, while a sleeping wait uses next to none.
        double cpu = ThreadCpuMs() - cpuBefore;
        EXPECT_GE(took, milliseconds(195));
        EXPECT_LT(took, seconds(2));
        EXPECT_LT(cpu, 50.0) << "the wait must sleep, not spin";

        start = steady_clock::now();
        // A limit of zero looks at what is queued and returns without waiting. The bound is wide
        // so that a busy machine does not fail the test.
        EXPECT_FALSE(port->ReceivePackets(receiver, 0));
        EXPECT_LT(steady_clock::now() - start, milliseconds(500));
    });
}

TEST_F(RawPortTest, AcceptedFrameEndsTheCallAndLaterFramesWait) {
    // A second socket on the interface sees the frames arrive: once it has the third, the
    // port has all three queued.
    RawPeer observer(*near, veth->NearName());
    InNear([&] {
        PortPtr port = Open(veth->NearName());
        RecordingReceiver receiver;
        port->ReceivePackets(receiver, 50); // let the link's own start-up traffic pass
        receiver.frames.clear();
        for (unsigned char marker = 1; marker <= 3; ++marker)
            ASSERT_TRUE(peer->Send(Frame(nearMac, farMac, kHomePlugAv, marker)));
        for (unsigned char marker = 1; marker <= 3; ++marker)
            ASSERT_EQ(observer.ReceiveType(kHomePlugAv), Frame(nearMac, farMac, kHomePlugAv, marker));
        // Index 1 is the frame with marker 2: the call records markers 1 and 2, stops at the
        // accepted one and leaves marker 3 unread.
        receiver.acceptAt = 1;
        EXPECT_TRUE(port->ReceivePackets(receiver, 2000));
        ASSERT_EQ(receiver.frames.size(), 2u);
        EXPECT_EQ(receiver.frames[1][14], 2);

        // A refresh keeps the device and its unread record.
        port->RefreshAdapters();
        // The receiver was not cleared, so the waiting frame becomes index 2. It is accepted only
        // if the refresh neither dropped it nor brought an earlier one back.
        receiver.acceptAt = 2;
        EXPECT_TRUE(port->ReceivePackets(receiver, 2000));
        ASSERT_EQ(receiver.frames.size(), 3u);
        EXPECT_EQ(receiver.frames[2][14], 3);
    });
}

TEST_F(RawPortTest, ReceiverThatRefreshesFromItsHandlerLosesNoFrame) {
    VethPair second(near.get(), far.get());
    RawPeer secondPeer(*far, second.FarName());
    const CMACAddress secondMac(second.NearMac());
    InNear([&] {
        PortPtr port = Open(veth->NearName() + " " + second.NearName());
        RefreshingReceiver receiver(*port);
        port->ReceivePackets(receiver, 50); // let the links' own start-up traffic pass
        receiver.frames.clear();
        receiver.adapters.clear();
        std::map<CMACAddress, std::vector<int>> sent;
        for (unsigned char marker = 1; marker <= 8; ++marker) {
            ASSERT_TRUE(peer->Send(Frame(nearMac, farMac, kHomePlugAv, marker)));
            // The high bit marks the second link, so its frames carry 0x81 to 0x88 and cannot be
            // mistaken for 1 to 8 from the first.
            ASSERT_TRUE(secondPeer.Send(Frame(secondMac, farMac, kHomePlugAv, 0x80 | marker)));
            sent[nearMac].push_back(marker);
            sent[secondMac].push_back(0x80 | marker);
        }
        std::this_thread::sleep_for(milliseconds(50)); // all queued: one read per device takes them
        ReceiveUntil(*port, receiver, 16);
        port->ReceivePackets(receiver, 100);
        // Frames are grouped by adapter because the order between two links is not fixed, only the
        // order within each. A lost, repeated or swapped frame changes one of the lists and so
        // fails the comparison.
        std::map<CMACAddress, std::vector<int>> received;
        for (std::size_t i = 0; i < receiver.frames.size(); ++i)
            received[receiver.adapters[i]].push_back(receiver.frames[i][14]);
        EXPECT_EQ(received, sent) << "every frame once, in order per adapter";
    });
}

TEST_F(RawPortTest, InterfaceThatGoesDownStaysListedAndSendsFail) {
    InNear([&] {
        PortPtr port = Open(veth->NearName());
        TestFrame frame(Frame(farMac, nearMac, kHomePlugAv, 1));
        ASSERT_TRUE(port->SendPacket(nearMac, frame));
        veth->NearIp("link set %s down");
        EXPECT_FALSE(port->SendPacket(nearMac, frame)) << "the open device is down";
        RecordingReceiver receiver;
        // Being down does not count as an accepted frame: the call still answers false, and the
        // port stays usable for the refreshes that follow.
        EXPECT_FALSE(port->ReceivePackets(receiver, 100));
        port->RefreshAdapters();
        EXPECT_EQ(port->GetAdapters(), std::set<CMACAddress>{nearMac});
        EXPECT_FALSE(port->SendPacket(nearMac, frame));

        veth->NearIp("link set %s up");
        port->RefreshAdapters();
        EXPECT_TRUE(port->SendPacket(nearMac, frame));
        EXPECT_FALSE(peer->ReceiveType(kHomePlugAv).empty());
    });
}

TEST_F(RawPortTest, NamesSelectExactlyTheNamedWiredAdapters) {
    VethPair second(near.get(), far.get());
    VethPair third(near.get(), far.get());
    const CMACAddress secondMac(second.NearMac()), thirdMac(third.NearMac());
    InNear([&] {
        // Space, tab and newline all separate names. The loopback interface and a name that does
        // not exist are left out of the result without spoiling the two valid names next to them.
        PortPtr two = Open(veth->NearName() + " \t" + third.NearName() + "\nlo nosuchif0");
        EXPECT_EQ(two->GetAdapters(), (std::set<CMACAddress>{nearMac, thirdMac}));
        EXPECT_FALSE(two->SendPacket(secondMac, TestFrame(Frame(farMac, secondMac, kHomePlugAv, 1))));

        // A list with nothing but blanks names no interface and selects every wired one, in
        // contrast to the port above, which refuses to send on the second link.
        PortPtr all = Open("  ");
        EXPECT_EQ(all->GetAdapters(), (std::set<CMACAddress>{nearMac, secondMac, thirdMac}))
            << "loopback is not wired";

        PortPtr byAddress(PacketInterfaceFactory().CreatePacketInterface(secondMac));
        EXPECT_EQ(byAddress->GetAdapters(), std::set<CMACAddress>{secondMac});

        // Two interfaces with one address: the one whose name sorts first is used.
        third.NearIp("link set %s address " + nearMac.ToString(":"));
        all->RefreshAdapters();
        EXPECT_EQ(all->GetAdapters(), (std::set<CMACAddress>{nearMac, secondMac}));
        // Names compare as strings, character by character, so "v10" would sort before "v9". The
        // peer is opened on the far end of whichever link wins, and before the send, since a
        // packet socket sees only frames that pass after it is bound.
        bool vethFirst = veth->NearName() < third.NearName();
        RawPeer firstPeer(*far, vethFirst ? veth->FarName() : third.FarName());
        ASSERT_TRUE(all->SendPacket(nearMac, TestFrame(Frame(farMac, nearMac, kHomePlugAv, 0x42))));
        std::vector<unsigned char> got = firstPeer.ReceiveType(kHomePlugAv);
        ASSERT_GT(got.size(), 14u);
        EXPECT_EQ(got[14], 0x42);
    });
}

TEST_F(RawPortTest, ReceiveRingsAreUnmappedWithTheirDevices) {
    auto second = std::make_unique<VethPair>(near.get(), far.get());
    InNear([&] {
        // A port with two adapters adds two mappings to this number. Removing one interface and
        // refreshing must give back exactly one of them, and destroying the port the other.
        const int before = SocketMappings();
        PortPtr port = Open(veth->NearName() + " " + second->NearName());
        EXPECT_EQ(SocketMappings(), before + 2) << "a ring per adapter";
        second.reset(); // the interface goes
        port->RefreshAdapters();
        EXPECT_EQ(SocketMappings(), before + 1);
        port.reset();
        EXPECT_EQ(SocketMappings(), before);
    });
}

TEST_F(RawPortTest, WithoutARingFramesAreReadThroughTheSocketAndOneLineSaysSo) {
    struct NoRing : platform::CRawEthernet {
        // Setting errno matters here: the text for EPERM is the reason quoted in the expected log
        // line.
        std::unique_ptr<platform::CPacketRing> MapRing(int) override {
            errno = EPERM;
            return nullptr;
        }
    };
    InNear([&] {
        vxtest::CLogCapture log;
        const int before = SocketMappings();
        // The port is built directly and not through the factory, so that the class above can take
        // the place of the normal socket layer. The log capture already exists by then and sees
        // whatever opening the device writes.
        CPacketInterfaceBsd port(std::make_shared<NoRing>(), {veth->NearName()}, {});
        EXPECT_EQ(SocketMappings(), before);
        for (unsigned char marker = 1; marker <= 3; ++marker)
            ASSERT_TRUE(peer->Send(Frame(nearMac, farMac, kHomePlugAv, marker)));
        RecordingReceiver receiver;
        ReceiveUntil(port, receiver, 3);
        ASSERT_EQ(receiver.frames.size(), 3u);
        for (unsigned char marker = 1; marker <= 3; ++marker)
            EXPECT_EQ(receiver.frames[marker - 1], Frame(nearMac, farMac, kHomePlugAv, marker));
        // Comparing the whole text, after three frames have been read, also shows that the line is
        // written once and not again for each frame.
        EXPECT_EQ(log.TextWithoutTimes(),
                  "[pktifc] no receive ring on " + veth->NearName() +
                      " (Operation not permitted): reading frames through the socket\n");
    });
}

// Sends `count` full-size frames, numbered, to the port while it does not read, in parts that
// `witness` (bound on the port's interface before the port) can hold.
void Overflow(const RawPeer& peer, const RawPeer& witness, const std::vector<unsigned char>& frame,
              unsigned count) {
    for (unsigned part = 0; part < count; part += 1000) {
        for (unsigned i = part; i < part + 1000; ++i) {
            std::vector<unsigned char> numbered = frame;
            // The number goes in high byte first, after the marker at byte 14. Frame 999 is
            // 0x03E7, so bytes 15 and 16 become 0x03 and 0xE7. Two bytes are enough for the 12000
            // frames sent at most.
            numbered[15] = static_cast<unsigned char>(i >> 8);
            numbered[16] = static_cast<unsigned char>(i);
            ASSERT_TRUE(peer.Send(numbered));
        }
        // Draining the witness after each thousand keeps its own queue from overflowing. The loop
        // ends at the last frame of the part, numbered 999, 1999 and so on, or when a receive
        // brings back nothing usable. As the witness is shown each frame after the port, the
        // port's side has then been offered the whole part.
        for (std::vector<unsigned char> last; (last = witness.ReceiveType(kHomePlugAv)).size() > 16;)
            if ((last[15] << 8 | last[16]) == static_cast<int>(part + 999))
                break;
    }
}

TEST_F(RawPortTest, FramesTheFullRingLostAreLoggedWithTheirCount) {
    // Bound before the port, the kernel shows it every frame after the port's ring.
    RawPeer witness(*near, veth->NearName());
    InNear([&] {
        // The filter keeps the link's own traffic out of the ring, so that the frames kept and the
        // frames dropped add up to exactly the number sent.
        PortPtr port = OpenFiltered(veth->NearName());
        vxtest::CLogCapture log;
        // Far more full-size frames than the ring holds.
        constexpr unsigned kSent = 4000;
        Overflow(*peer, witness, Frame(nearMac, farMac, kHomePlugAv, 1, 1514), kSent);
        RecordingReceiver receiver;
        ReceiveAll(*port, receiver);
        const std::size_t kept = receiver.frames.size();
        ASSERT_GT(kept, 0u);
        ASSERT_LT(kept, kSent);
        EXPECT_EQ(log.TextWithoutTimes(), "") << "the loss shows in the next block handed over";

        // One more frame after the ring was emptied brings the report: if 1000 of the 4000 were
        // kept, the line must say 3000, and this frame itself must arrive as number 1001.
        ASSERT_TRUE(peer->Send(Frame(nearMac, farMac, kHomePlugAv, 2)));
        ReceiveUntil(*port, receiver, kept + 1);
        EXPECT_EQ(receiver.frames.size(), kept + 1);
        EXPECT_EQ(log.TextWithoutTimes(), "[pktifc] " + veth->NearName() + ": " +
                                              std::to_string(kSent - kept) +
                                              " frames dropped for want of room in the receive ring\n");
        EXPECT_EQ(port->DroppedFrames(nearMac), kSent - kept) << "the count the line gave stays";
    });
}

// The answer to a frame sent while the ring is full finds room: the frames the ring held were
// taken in first, and none of them is lost for it.
TEST_F(RawPortTest, AnAnswerToAFrameSentWhileTheRingIsFullFindsRoom) {
    RawPeer witness(*near, veth->NearName());
    InNear([&] {
        PortPtr port = OpenFiltered(veth->NearName());
        constexpr unsigned kSent = 4000;
        Overflow(*peer, witness, Frame(nearMac, farMac, kHomePlugAv, 1, 1514), kSent);
        // The send is what makes room: before the frame goes out, the port takes in what the ring
        // holds. Without that, the answer sent next would meet a full ring and be dropped.
        ASSERT_TRUE(port->SendPacket(nearMac, TestFrame(Frame(farMac, nearMac, kHomePlugAv, 3))));
        ASSERT_TRUE(peer->Send(Frame(nearMac, farMac, kHomePlugAv, 2)));
        RecordingReceiver receiver;
        ReceiveAll(*port, receiver);
        ASSERT_GE(receiver.frames.size(), 2u);
        EXPECT_EQ(receiver.frames.back()[14], 2) << "the answer, after what the ring held";
        const std::size_t flood = receiver.frames.size() - 1;
        // Numbers have to rise strictly from one frame to the next, which rules out repeats and
        // swaps. Gaps are allowed, since the kernel drops frames once the ring is full.
        for (std::size_t i = 1; i < flood; ++i)
            ASSERT_LT(receiver.frames[i - 1][15] << 8 | receiver.frames[i - 1][16],
                      receiver.frames[i][15] << 8 | receiver.frames[i][16])
                << "in order, each once";
        // Had the port lost any frame it took in, fewer would be recorded than the kernel let
        // through. With 3000 dropped, for example, exactly 1000 must have arrived besides the
        // answer.
        EXPECT_EQ(port->DroppedFrames(nearMac), kSent - flood) << "only the kernel dropped frames";
    });
}

// Frames taken in for a frame that a handler sends on an adapter already passed over are
// offered before the next read, which would otherwise write over them.
TEST_F(RawPortTest, FramesTakenInForASendFromAHandlerAreOfferedBeforeTheNextRead) {
    VethPair second(near.get(), far.get());
    RawPeer secondPeer(*far, second.FarName());
    const CMACAddress secondMac(second.NearMac());
    // The adapter offered first, whose peer sends while the other one's frame is handled.
    const bool nearFirst = nearMac < secondMac;
    const CMACAddress first = nearFirst ? nearMac : secondMac;
    const CMACAddress later = nearFirst ? secondMac : nearMac;
    RawPeer& firstPeer = nearFirst ? *peer : secondPeer;
    RawPeer& laterPeer = nearFirst ? secondPeer : *peer;
    struct SendingReceiver : RecordingReceiver {
        std::function<void()> onLater;
        CMACAddress later = CMACAddress::Null();
        bool PacketIndication(const CMACAddress& adapter, const IPacket& packet) override {
            const bool accepted = RecordingReceiver::PacketIndication(adapter, packet);
            if (adapter == later && onLater)
                std::exchange(onLater, nullptr)();
            return accepted;
        }
    };
    InNear([&] {
        PortPtr port = Open(veth->NearName() + " " + second.NearName());
        SendingReceiver receiver;
        port->ReceivePackets(receiver, 50); // let the links' own start-up traffic pass
        receiver.frames.clear();
        receiver.adapters.clear();
        // Set only after the start-up traffic has passed; until then the null address and the
        // empty function keep the handler quiet.
        receiver.later = later;
        receiver.onLater = [&] {
            for (unsigned char marker = 2; marker <= 3; ++marker)
                ASSERT_TRUE(firstPeer.Send(Frame(first, farMac, kHomePlugAv, marker)));
            std::this_thread::sleep_for(milliseconds(50)); // in the ring, its block handed over
            port->SendPacket(first, TestFrame(Frame(farMac, first, kHomePlugAv, 9)));
        };
        ASSERT_TRUE(firstPeer.Send(Frame(first, farMac, kHomePlugAv, 1)));
        ASSERT_TRUE(laterPeer.Send(Frame(later, farMac, kHomePlugAv, 0x81)));
        std::this_thread::sleep_for(milliseconds(50)); // both queued: one read per device takes them
        // The four are marker 1, then 0x81, whose handler has markers 2 and 3 sent and taken in,
        // then those two. If the next read wrote over them, the list for the first adapter would
        // end after 1.
        ReceiveUntil(*port, receiver, 4);
        port->ReceivePackets(receiver, 100);
        std::vector<int> fromFirst;
        for (std::size_t i = 0; i < receiver.frames.size(); ++i)
            if (receiver.adapters[i] == first)
                fromFirst.push_back(receiver.frames[i][14]);
        EXPECT_EQ(fromFirst, (std::vector<int>{1, 2, 3}));
    });
}

// A socket without a ring counts what its full queue dropped, and the count is logged once read.
TEST_F(RawPortTest, FramesTheFullQueueOfASocketWithoutRingLostAreCounted) {
    struct NoRing : platform::CRawEthernet {
        std::unique_ptr<platform::CPacketRing> MapRing(int) override { return nullptr; }
    };
    RawPeer witness(*near, veth->NearName());
    InNear([&] {
        CPacketInterfaceBsd port(std::make_shared<NoRing>(), {veth->NearName()}, {});
        FilterPtr filter(PacketInterfaceFactory().CreatePacketFilter(PacketFilterIds::KwelFilter));
        ASSERT_TRUE(port.SetPacketFilter(*filter));
        vxtest::CLogCapture log;
        constexpr unsigned kSent =
            12000; // beyond the socket's queue of 4 MiB (twice that in the kernel's count)
        // At 1514 bytes each, 12000 frames come to about 17 MiB, roughly twice even the doubled
        // figure of 8 MiB, so some are certain to be dropped.
        Overflow(*peer, witness, Frame(nearMac, farMac, kHomePlugAv, 1, 1514), kSent);
        RecordingReceiver receiver;
        ReceiveAll(port, receiver);
        const std::size_t kept = receiver.frames.size();
        ASSERT_GT(kept, 0u);
        ASSERT_LT(kept, kSent);
        EXPECT_EQ(port.DroppedFrames(nearMac), kSent - kept);
        // With a limit of zero this adds no wait; it gives the port one more pass in which to
        // write the line before the log is searched.
        port.ReceivePackets(receiver, 0);
        EXPECT_TRUE(log.Has("[pktifc] " + veth->NearName() + ": " + std::to_string(kSent - kept) +
                            " frames dropped for want of room in the receive queue\n"));
    });
}
