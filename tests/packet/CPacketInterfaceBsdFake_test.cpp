// The raw Ethernet port over a scripted operating-system layer: failures that a real
// host does not produce on demand.
#include "packet/CKwelPcapStringFilter.h"
#include "packet/CKwelUnicastBpfInstrFilter.h"
#include "packet/CPacketInterfaceBsd.h"

#include "TestFrames.h"
#include "support/LogCapture.h"

#include <cerrno>
#include <deque>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <utility>

namespace {

const CMACAddress kFirst(0x02, 0, 0, 0, 0, 1);
const CMACAddress kSecond(0x02, 0, 0, 0, 0, 2);

// Stands in for the operating system beneath the port. Tests set the plain fields between calls to
// choose what happens next, and read the recorded filters, waits, sockets and sent sizes
// afterwards. The port shares ownership, so the test's pointer stays usable throughout.
class ScriptedOs : public platform::CRawEthernet {
public:
    std::vector<platform::LinkInterface> interfaces;
    bool socketsFail = false;
    int readErrno = 0;
    // There is one queue for all sockets, and Read removes what it hands out.
    std::deque<std::vector<unsigned char>> frames; // delivered to every device
    std::vector<const platform::BpfInstruction*> attached;
    std::vector<std::vector<int>> waits;
    int opened = 0; // sockets handed out
    std::vector<std::size_t> sent;
    unsigned long dropped = 0; // what the kernel dropped, taken by the next reading of any socket

    bool ListInterfaces(std::vector<platform::LinkInterface>& out) override {
        out = interfaces;
        return true;
    }
    platform::CFileDescriptor OpenSocket() override {
        if (socketsFail) {
            errno = EMFILE;
            return platform::CFileDescriptor();
        }
        ++opened;
        // A real descriptor, so the port can own and close it as usual; the scripted reads and
        // sends ignore its number.
        return platform::CFileDescriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    }
    bool Bind(int, int) override { return true; }
    NonBlockingResult SetNonBlocking(int) override { return NonBlockingResult::Done; }
    bool AttachFilter(int, const platform::BpfInstruction* program, unsigned) override {
        // Only the address is kept, which lets tests tell by identity which program was attached
        // last.
        attached.push_back(program);
        return true;
    }
    void Drain(int) override {}
    long Read(int, unsigned char* buffer, std::size_t length) override {
        if (readErrno) {
            errno = readErrno;
            return -1;
        }
        std::size_t used = 0;
        // Packs as many frames into one read as fit with 32 bytes to spare for the record around
        // each. A frame that does not fit stays queued for the next read.
        while (!frames.empty() && used + frames.front().size() + 32 < length) {
            auto& frame = frames.front();
            used += platform::PacketRecord::Write(buffer + used, frame.data(),
                                                  static_cast<uint32_t>(frame.size()),
                                                  static_cast<uint32_t>(frame.size()));
            frames.pop_front();
        }
        if (used == 0) {
            // What an empty non-blocking socket reports, so the port sees "nothing now" and not a
            // failure.
            errno = EAGAIN;
            return -1;
        }
        return static_cast<long>(used);
    }
    long Send(int, const unsigned char*, std::size_t size) override {
        sent.push_back(size);
        return static_cast<long>(size);
    }
    // Returns at once whatever the timeout, so long waits cost the tests no time. The recorded
    // list shows which descriptors the port was waiting on.
    void Wait(const std::vector<int>& fds, unsigned long) override { waits.push_back(fds); }
    // Hands out the count and resets it, so the same drops are not reported twice.
    unsigned long TakeDropped(int) override { return std::exchange(dropped, 0); }
};

// Leaves "up" at its default; the test of an interface that is down changes it afterwards.
platform::LinkInterface Link(const std::string& name, int index, const CMACAddress& mac) {
    platform::LinkInterface link;
    link.name = name;
    link.index = index;
    for (int i = 0; i < 6; ++i)
        link.address[i] = mac[i];
    return link;
}

// Keeps only the size of each delivered frame, which is enough to count deliveries and tell frames
// apart.
struct Counter : IPacketReceiver {
    bool PacketIndication(const CMACAddress&, const IPacket& packet) override {
        sizes.push_back(packet.Size());
        return false;
    }
    std::vector<unsigned long> sizes;
};

} // namespace

TEST(CPacketInterfaceBsdScripted, WithoutDevicesAdaptersStayListedAndTheFailureIsReported) {
    auto os = std::make_shared<ScriptedOs>();
    os->interfaces = {Link("eth1", 3, kSecond), Link("eth0", 2, kFirst)};
    os->socketsFail = true;
    // Capturing starts before the port is built, because the constructor already tries to open the
    // devices.
    testing::internal::CaptureStderr();
    CPacketInterfaceBsd port(os, {}, {});
    port.RefreshAdapters();
    std::string errors = testing::internal::GetCapturedStderr();
    // Two interfaces times two attempts, one by the constructor and one by RefreshAdapters, make
    // four lines. They name eth0 first although eth1 was listed first.
    EXPECT_EQ(errors, "[pktifc] error: no bpf device available to handle eth0\n"
                      "[pktifc] error: no bpf device available to handle eth1\n"
                      "[pktifc] error: no bpf device available to handle eth0\n"
                      "[pktifc] error: no bpf device available to handle eth1\n");
    EXPECT_EQ(port.GetAdapters(), (std::set<CMACAddress>{kFirst, kSecond}));
    EXPECT_FALSE(port.SendPacket(kFirst, vxtest::TestFrame(kSecond, kFirst, 0x88E1)));
    Counter receiver;
    EXPECT_FALSE(port.ReceivePackets(receiver, 0));

    // The next refresh tries again for adapters that have no device, so a passing shortage of
    // sockets heals without a new port.
    os->socketsFail = false;
    port.RefreshAdapters();
    EXPECT_TRUE(port.SendPacket(kFirst, vxtest::TestFrame(kSecond, kFirst, 0x88E1)));
}

TEST(CPacketInterfaceBsdScripted, AnInterfaceThatIsDownIsListedAndOpenedOnceItIsUp) {
    auto os = std::make_shared<ScriptedOs>();
    os->interfaces = {Link("eth0", 2, kFirst)};
    os->interfaces[0].up = false;
    CPacketInterfaceBsd port(os, {}, {});
    port.RefreshAdapters();
    EXPECT_EQ(port.GetAdapters(), (std::set<CMACAddress>{kFirst}));
    EXPECT_EQ(os->opened, 0) << "no socket for an interface a bind would refuse";
    EXPECT_FALSE(port.SendPacket(kFirst, vxtest::TestFrame(kSecond, kFirst, 0x88E1)));

    // The change alone has no effect; the socket is opened by the refresh that follows.
    os->interfaces[0].up = true;
    port.RefreshAdapters();
    EXPECT_EQ(os->opened, 1);
    EXPECT_TRUE(port.SendPacket(kFirst, vxtest::TestFrame(kSecond, kFirst, 0x88E1)));
}

TEST(CPacketInterfaceBsdScripted, FilterWithoutBpfFormIsRefusedAndTheProgramKept) {
    auto os = std::make_shared<ScriptedOs>();
    os->interfaces = {Link("eth0", 2, kFirst)};
    CPacketInterfaceBsd port(os, {"eth0"}, {});
    // The constructor has already opened the device and attached a filter, before any refresh.
    ASSERT_EQ(os->attached.size(), 1u);
    const platform::BpfInstruction* captureAll = os->attached.back();
    EXPECT_FALSE(port.SetPacketFilter(CKwelPcapStringFilter()));
    port.RefreshAdapters();
    // The refresh attaches whatever program the port has stored, so this shows that the refused
    // filter did not replace it.
    EXPECT_EQ(os->attached.back(), captureAll);
    EXPECT_TRUE(port.SetPacketFilter(CKwelUnicastBpfInstrFilter()));
    EXPECT_EQ(os->attached.back(), CKwelUnicastBpfInstrFilter::Program);
    port.RefreshAdapters();
    EXPECT_EQ(os->attached.back(), CKwelUnicastBpfInstrFilter::Program) << "reused devices get it again";
}

TEST(CPacketInterfaceBsdScripted, FailingDeviceLeavesTheWaitButIsStillRead) {
    auto os = std::make_shared<ScriptedOs>();
    os->interfaces = {Link("eth0", 2, kFirst)};
    CPacketInterfaceBsd port(os, {}, {});
    Counter receiver;
    os->readErrno = EIO;
    testing::internal::CaptureStderr();
    // The read fails with EIO, which marks the device as failed; the wait that follows must leave
    // it out, or a broken descriptor could wake the port again and again.
    port.ReceivePackets(receiver, 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[pktifc] read: "), std::string::npos);
    ASSERT_FALSE(os->waits.empty());
    EXPECT_EQ(os->waits.back().size(), 1u) << "only the wake-up channel";

    os->readErrno = 0;
    os->frames.push_back(vxtest::TestFrame(kFirst, kSecond, 0x88E1, {1, 2, 3}).Bytes());
    port.ReceivePackets(receiver, 0); // reads it: a successful read keeps the flag
    port.ReceivePackets(receiver, 0); // delivers it, then EAGAIN clears the flag
    // The 14-byte header plus 3 bytes of payload.
    EXPECT_EQ(receiver.sizes, std::vector<unsigned long>{17});
    // The wake-up channel and the device, which is waited on again now that its flag is cleared.
    EXPECT_EQ(os->waits.back().size(), 2u);
    // A device with a failed read is replaced by the next refresh.
    os->readErrno = EIO;
    testing::internal::CaptureStderr();
    // Fails the device once more, this time without a good read afterwards, so the flag is still
    // set when the refresh comes.
    port.ReceivePackets(receiver, 0);
    testing::internal::GetCapturedStderr();
    os->readErrno = 0;
    const int opened = os->opened;
    port.RefreshAdapters();
    EXPECT_EQ(port.GetAdapters(), std::set<CMACAddress>{kFirst});
    // Exactly one new socket: the failed device was replaced. The second refresh must add none.
    EXPECT_EQ(os->opened, opened + 1);
    port.RefreshAdapters();
    EXPECT_EQ(os->opened, opened + 1) << "a healthy device is kept";
}

TEST(CPacketInterfaceBsdScripted, StopBeforeReceiveIsSeenAfterTheFirstDeliveredFrame) {
    auto os = std::make_shared<ScriptedOs>();
    os->interfaces = {Link("eth0", 2, kFirst)};
    CPacketInterfaceBsd port(os, {}, {});
    for (unsigned char i = 0; i < 3; ++i)
        os->frames.push_back(vxtest::TestFrame(kFirst, kSecond, 0x88E1, {i}).Bytes());
    Counter receiver;
    // With nothing buffered yet, this call only reads; delivery starts with the next one. That
    // leaves three frames waiting when the stop arrives.
    port.ReceivePackets(receiver, 0); // reads the three frames into the buffer
    EXPECT_TRUE(receiver.sizes.empty());
    port.StopReceiving();
    // The request made beforehand is not lost: this call delivers one frame, notices it and
    // returns.
    EXPECT_FALSE(port.ReceivePackets(receiver, 10000));
    EXPECT_EQ(receiver.sizes.size(), 1u) << "the stop is noticed after the first delivered frame";
    // The stop was used up by the call before, so this one delivers the two remaining frames,
    // making three in all.
    EXPECT_FALSE(port.ReceivePackets(receiver, 0));
    EXPECT_EQ(receiver.sizes.size(), 3u);
}

TEST(CPacketInterfaceBsdScripted, EmptyPacketIsRefusedAndLogged) {
    auto os = std::make_shared<ScriptedOs>();
    os->interfaces = {Link("eth0", 2, kFirst)};
    CPacketInterfaceBsd port(os, {}, {});
    vxtest::CLogCapture log;
    // A request that could not be built has size 0; it must not leave as a padded frame.
    EXPECT_FALSE(port.SendPacket(kFirst, vxtest::TestFrame(std::vector<unsigned char>())));
    EXPECT_TRUE(os->sent.empty());
    EXPECT_EQ(log.TextWithoutTimes(),
              "[pktifc] error: refusing to send an empty frame on adapter 02:00:00:00:00:01\n");

    EXPECT_TRUE(port.SendPacket(kFirst, vxtest::TestFrame(kSecond, kFirst, 0x88E1)));
    // A header without payload is 14 bytes and may be sent. It is the only entry, so the refused
    // packet never reached the socket.
    EXPECT_EQ(os->sent, std::vector<std::size_t>{14});
}

TEST(CPacketInterfaceBsdScripted, FrameStaysReadableWhenItsAdapterVanishesDuringTheHandler) {
    auto os = std::make_shared<ScriptedOs>();
    os->interfaces = {Link("eth0", 2, kFirst)};
    CPacketInterfaceBsd port(os, {}, {});
    const std::vector<unsigned char> frame = vxtest::TestFrame(kFirst, kSecond, 0x88E1, {7, 8, 9}).Bytes();
    os->frames = {frame, frame};
    // A receiver that calls back into the port while its frame is being delivered. The two
    // pointers do not own anything; the port and the scripted system are declared earlier and so
    // outlive it.
    struct Vanishing : IPacketReceiver {
        bool PacketIndication(const CMACAddress&, const IPacket& packet) override {
            os->interfaces.clear();
            port->RefreshAdapters(); // closes the adapter's device
            // Reads the packet only after the refresh, which is the point of the test: the bytes
            // have to outlive the device they came from.
            seen.emplace_back(packet.Data(), packet.Data() + packet.Size());
            return false;
        }
        ScriptedOs* os;
        CPacketInterfaceBsd* port;
        std::vector<std::vector<unsigned char>> seen;
    } receiver;
    receiver.os = os.get();
    receiver.port = &port;
    // Both frames now sit in the device's buffer, so the second is still undelivered when the
    // handler removes the adapter.
    port.ReceivePackets(receiver, 0); // reads both frames
    port.ReceivePackets(receiver, 0);
    EXPECT_EQ(receiver.seen, std::vector<std::vector<unsigned char>>{frame})
        << "the second went with its device";
    EXPECT_TRUE(port.GetAdapters().empty());
}

// Each reading of the kernel's statistics starts its count afresh; the port adds them up per
// adapter into a count that only grows, also across a reopened socket, and logs what was
// dropped since its last line at most once per window.
TEST(CPacketInterfaceBsdScripted, DroppedFramesAddUpPerAdapterAndAreLoggedOncePerWindow) {
    auto os = std::make_shared<ScriptedOs>();
    os->interfaces = {Link("eth0", 2, kFirst)};
    CPacketInterfaceBsd port(os, {}, {});
    vxtest::CLogCapture log;
    Counter receiver;
    EXPECT_EQ(port.DroppedFrames(kFirst), 0u);
    os->dropped = 5;
    // Asking for the count takes a fresh reading and adds it to the total. The second call finds
    // nothing new, and the total stays at 5.
    EXPECT_EQ(port.DroppedFrames(kFirst), 5u);
    EXPECT_EQ(port.DroppedFrames(kFirst), 5u);
    port.ReceivePackets(receiver, 0);
    EXPECT_EQ(log.TextWithoutTimes(),
              "[pktifc] eth0: 5 frames dropped for want of room in the receive queue\n");

    // Name and address are unchanged, so it remains the same adapter and keeps its total, although
    // its socket has to be replaced.
    os->interfaces[0].index = 3; // a new socket for the adapter
    const int opened = os->opened;
    port.RefreshAdapters();
    ASSERT_EQ(os->opened, opened + 1);
    os->dropped = 2;
    // 5 from the old socket plus 2 from the new one.
    EXPECT_EQ(port.DroppedFrames(kFirst), 7u);
    port.ReceivePackets(receiver, 0);
    // The 2 new drops are counted, but the first line opened a window that has not passed, so no
    // second line appears.
    EXPECT_EQ(log.Count("frames dropped"), 1u) << "the next line once the window has passed";
    EXPECT_EQ(port.DroppedFrames(kSecond), 0u) << "no such adapter";

    // Unlike the changed index above, the adapter is missing from the list for one whole refresh,
    // and its total goes with it.
    os->interfaces.clear();
    port.RefreshAdapters();
    os->interfaces = {Link("eth0", 2, kFirst)};
    port.RefreshAdapters();
    EXPECT_EQ(port.DroppedFrames(kFirst), 0u) << "an adapter listed again counts afresh";
}
