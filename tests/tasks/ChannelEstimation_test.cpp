// Forced channel estimation: which links are queued from the monitor's device lists, the
// schedule of a test sequence on a fake clock, and the test frames (checked by tshark).

#include "SimFrame.h"
#include "TaskBench.h"
#include "support/TempDir.h"
#include "tasks/CForceChannelEstimationTask.h"

#include <gtest/gtest.h>

using namespace tasktest;

namespace {

typedef CForceChannelEstimationTask::ChannelTestFrame ChannelTestFrame;

const CMACAddress kNic = kHost;
const CMACAddress kLocal(0x00, 0xB0, 0x52, 0x10, 0x00, 0x01);
const CMACAddress kRemote(0x00, 0xB0, 0x52, 0x10, 0x00, 0x03);
const CMACAddress kOther(0x00, 0xB0, 0x52, 0x10, 0x00, 0x05);
const CMACAddress kStranger(0x00, 0xB0, 0x52, 0x10, 0x00, 0x07);
const uint16_t kLoopbackReq = 0xA048, kNetworkInfoReq = 0xA038;

CKwelDataRates Rates(double txCoded) {
    return CKwelDataRates(0, 0, txCoded, 0, "", "");
}

// A remote adapter: the local adapter's coded rate towards it, and its own rates to peers.
CKwelRemoteDevice Remote(const CMACAddress& mac, CKwelDevice::teType type, double txCoded,
                         const CKwelRemoteDevice::RateMap& rates = {}) {
    return CKwelRemoteDevice(mac, type, "", "", "", "", 0, 0, CKwelDevice::EthState(), 0, 0, txCoded, 0, "",
                             "", rates, {});
}

std::list<CKwelLocalDevice> Locals(CKwelDevice::teType type, const std::list<CKwelRemoteDevice>& remotes) {
    return {CKwelLocalDevice(kNic, kLocal, type, "", "", "", "", 0, 0, CKwelDevice::EthState(),
                             CMACAddress::Null(), CKwelLocalDevice::ByteString(), 0, remotes)};
}

// The task on the bench's recording port, beaten on a fake clock.
struct Driver {
    CTaskBench bench;
    CForceChannelEstimationTask task{bench};
    uint64_t next = 0;

    // Beats every beat due up to `until` (ms).
    void RunUntil(uint64_t until) {
        while (next <= until) {
            bench.clock.Set(next);
            next += task.Drumbeat();
        }
    }
    // The send times of the HomePlug AV requests of one type, and of the raw test frames.
    std::vector<uint64_t> Times(uint16_t mmtype) const {
        std::vector<uint64_t> times;
        for (const Sent& s : bench.sent)
            if (sim::Get16Be(s.frame, 12) == 0x88E1 && s.Type() == mmtype)
                times.push_back(s.at);
        return times;
    }
    std::vector<uint64_t> TestFrameTimes() const {
        std::vector<uint64_t> times;
        for (const Sent& s : bench.sent)
            if (sim::Get16Be(s.frame, 12) == 0x0800)
                times.push_back(s.at);
        return times;
    }
    size_t Count(const std::string& line) const {
        const std::string log = bench.log.TextWithoutTimes();
        size_t count = 0;
        for (size_t at = 0; (at = log.find(line, at)) != std::string::npos; at += line.size())
            ++count;
        return count;
    }
};

const char* const kForceL =
    "[channelestimation] force channel estimation for L 020000000001 @ 00B052100001 > ";
const char* const kForceR =
    "[channelestimation] force channel estimation for R 020000000001 @ 00B052100003 > ";

} // namespace

TEST(ChannelEstimation, LinksAreQueuedWhenTheyNewlyDropToZero) {
    Driver d;
    // The remote's links: to the local adapter and to another remote of it at zero, to a
    // station the local adapter does not know at zero (ignored), to itself with a rate.
    const CKwelRemoteDevice::RateMap peers = {
        {kLocal, Rates(0)}, {kOther, Rates(0)}, {kStranger, Rates(0)}, {kRemote, Rates(80)}};
    const auto zero = Locals(CKwelDevice::eTypeThunder, {Remote(kRemote, CKwelDevice::eTypeThunder, 0, peers),
                                                         Remote(kOther, CKwelDevice::eTypeThunder, 50)});
    d.task.OnMonitorUpdate(zero);
    EXPECT_EQ(d.Count(std::string(kForceR) + "00B052100001\n"), 1u);
    EXPECT_EQ(d.Count(std::string(kForceR) + "00B052100005\n"), 1u);
    EXPECT_EQ(d.Count(std::string(kForceL) + "00B052100003\n"), 1u);
    EXPECT_EQ(d.Count("force channel estimation"), 3u);

    d.task.OnMonitorUpdate(zero); // still at zero: nothing new
    EXPECT_EQ(d.Count("force channel estimation"), 3u);

    // A link that regains its rate and drops again while it waits is not queued twice:
    // a station whose rates keep dropping to zero does not grow the queue.
    const auto rate =
        Locals(CKwelDevice::eTypeThunder, {Remote(kRemote, CKwelDevice::eTypeThunder, 90, peers),
                                           Remote(kOther, CKwelDevice::eTypeThunder, 50)});
    for (int i = 0; i < 1000; ++i) {
        d.task.OnMonitorUpdate(rate);
        d.task.OnMonitorUpdate(zero);
    }
    EXPECT_EQ(d.Count(std::string(kForceL) + "00B052100003\n"), 1u);
    EXPECT_EQ(d.Count("force channel estimation"), 3u);
    d.RunUntil(10000);
    EXPECT_EQ(d.Count("AV FrameLoopback Req"), 3u); // one sequence per link

    // The queue is bounded: links beyond it are not queued, which is logged once.
    Driver crowded;
    std::list<CKwelRemoteDevice> many;
    for (unsigned i = 0; i < CForceChannelEstimationTask::cMaxQueue + 50; ++i)
        many.push_back(Remote(CMACAddress(0x00, 0xB0, 0x52, 0x30, i >> 8 & 0xFF, i & 0xFF),
                              CKwelDevice::eTypeThunder, 0));
    crowded.task.OnMonitorUpdate(Locals(CKwelDevice::eTypeThunder, many));
    EXPECT_EQ(crowded.Count("force channel estimation"), CForceChannelEstimationTask::cMaxQueue);
    EXPECT_EQ(crowded.Count("[channelestimation] queue full, further links not queued\n"), 1u);
}

TEST(ChannelEstimation, ZeroMarkAndFamiliesDecideWhichLinksAreExamined) {
    struct Case {
        const char* name;
        CKwelDevice::teType local, remote;
        double rate; // of every link
        size_t localLinks, remoteLinks;
    };
    const std::vector<Case> cases = {
        {"Thunder at 0", CKwelDevice::eTypeThunder, CKwelDevice::eTypeThunder, 0.0, 1, 1},
        {"Thunder at 9", CKwelDevice::eTypeThunder, CKwelDevice::eTypeThunder, 9.0, 0, 0},
        {"Panther at 9", CKwelDevice::eTypePanther, CKwelDevice::eTypePanther, 9.0, 1, 1},
        {"Panther local, Thunder remote at 9", CKwelDevice::eTypePanther, CKwelDevice::eTypeThunder, 9.0, 1,
         0},
        {"Gigle local", CKwelDevice::eTypeGigle, CKwelDevice::eTypeThunder, 0.0, 0, 1},
        {"G.hn remote", CKwelDevice::eTypeThunder, CKwelDevice::eTypeSpirit, 0.0, 1, 0},
    };
    for (const Case& c : cases) {
        Driver d;
        d.task.OnMonitorUpdate(
            Locals(c.local, {Remote(kRemote, c.remote, c.rate, {{kLocal, Rates(c.rate)}})}));
        EXPECT_EQ(d.Count(kForceL), c.localLinks) << c.name;
        EXPECT_EQ(d.Count(kForceR), c.remoteLinks) << c.name;
    }
}

TEST(ChannelEstimation, RemoteAndLocalSequencesFollowTheirSchedule) {
    Driver d;
    d.task.OnMonitorUpdate(Locals(CKwelDevice::eTypeThunder,
                                  {Remote(kRemote, CKwelDevice::eTypeThunder, 0, {{kLocal, Rates(0)}})}));
    d.RunUntil(5300);
    // The remote's link first (in update order): loopback at 0, network information at
    // 1000; then the local link from 1100: loopback, network information at 2100, ten test
    // frames from 2200 to 3100 and network information at 3200; then idle beats.
    EXPECT_EQ(d.Times(kLoopbackReq), (std::vector<uint64_t>{0, 1100}));
    EXPECT_EQ(d.Times(kNetworkInfoReq), (std::vector<uint64_t>{1000, 2100, 3200}));
    EXPECT_EQ(d.TestFrameTimes(),
              (std::vector<uint64_t>{2200, 2300, 2400, 2500, 2600, 2700, 2800, 2900, 3000, 3100}));
    EXPECT_EQ(d.bench.sent.size(), 15u);
    EXPECT_EQ(d.next, 3300u + 3000u); // idle every second from 3300

    const Bytes& remoteLoop = d.bench.sent[0].frame;
    EXPECT_EQ(remoteLoop.size(), 1062u);
    EXPECT_EQ(sim::GetMac(remoteLoop, 0), kRemote);
    EXPECT_EQ(sim::GetMac(remoteLoop, 6), kNic);
    EXPECT_EQ(remoteLoop[20], 1);
    EXPECT_EQ(sim::Get16(remoteLoop, 22), 1038u);
    const ChannelTestFrame inner(kLocal, kRemote, 1024);
    EXPECT_EQ(Bytes(remoteLoop.begin() + 24, remoteLoop.end()),
              Bytes(inner.Data(), inner.Data() + inner.Size())); // fills the frame area exactly
    for (const Sent& s : d.bench.sent) {
        if (sim::Get16Be(s.frame, 12) == 0x0800) {
            EXPECT_EQ(s.frame.size(), 1514u);
            EXPECT_EQ(sim::GetMac(s.frame, 0), kRemote);
            EXPECT_EQ(sim::GetMac(s.frame, 6), kNic);
        } else if (s.Type() == kNetworkInfoReq) {
            EXPECT_EQ(s.frame.size(), 20u);
        }
    }
    EXPECT_EQ(sim::GetMac(d.bench.sent[1].frame, 0), kRemote); // the transmitting adapter is asked
    EXPECT_EQ(sim::GetMac(d.bench.sent[3].frame, 0), kLocal);
    EXPECT_EQ(d.Count("[channelestimation] TX 00B052100003 AV FrameLoopback Req (Peer 00B052100001)\n"), 1u);
    EXPECT_EQ(d.Count("[channelestimation] TX 00B052100001 Thunder NetworkInfo\n"), 2u);
    EXPECT_EQ(d.Count("[channelestimation] TX 00B052100003 ChannelTestFrame\n"), 10u);
}

TEST(ChannelEstimation, OnlyLinksStillAtZeroStartTheirSequence) {
    Driver d;
    const auto bothZero = Locals(CKwelDevice::eTypeThunder,
                                 {Remote(kRemote, CKwelDevice::eTypeThunder, 0, {{kLocal, Rates(0)}})});
    d.task.OnMonitorUpdate(bothZero);
    // Before the first beat the remote's link regains its rate and the local link goes
    // missing: both are dropped in one beat.
    d.task.OnMonitorUpdate(Locals(CKwelDevice::eTypeGigle,
                                  {Remote(kRemote, CKwelDevice::eTypeThunder, 0, {{kLocal, Rates(40)}})}));
    d.RunUntil(0);
    EXPECT_TRUE(d.bench.sent.empty());
    EXPECT_EQ(
        d.Count("[channelestimation] channel estimation for R 020000000001 @ 00B052100003 > 00B052100001 not "
                "needed anymore\n"),
        1u);
    EXPECT_EQ(
        d.Count("[channelestimation] channel estimation for L 020000000001 @ 00B052100001 > 00B052100003 not "
                "needed anymore\n"),
        1u);
    EXPECT_EQ(d.next, 1000u);

    // A link that drops to zero again before its sequence starts runs one sequence; one
    // that regains its rate during its sequence still runs to the end.
    Driver once;
    const auto localZero = Locals(CKwelDevice::eTypeThunder, {Remote(kRemote, CKwelDevice::eTypeThunder, 0)});
    const auto localRate =
        Locals(CKwelDevice::eTypeThunder, {Remote(kRemote, CKwelDevice::eTypeThunder, 70)});
    once.task.OnMonitorUpdate(localZero);
    once.task.OnMonitorUpdate(localRate);
    once.task.OnMonitorUpdate(localZero);
    once.RunUntil(1500);
    once.task.OnMonitorUpdate(localRate);
    once.RunUntil(6000);
    EXPECT_EQ(once.Times(kLoopbackReq), (std::vector<uint64_t>{0}));
    EXPECT_EQ(once.TestFrameTimes().size(), 10u);
    EXPECT_EQ(once.Count("not needed anymore"), 0u);

    // Once its sequence is over, a link that drops to zero again is queued again.
    once.task.OnMonitorUpdate(localZero);
    once.RunUntil(12000);
    EXPECT_EQ(once.Times(kLoopbackReq), (std::vector<uint64_t>{0, 6200}));
    EXPECT_EQ(once.TestFrameTimes().size(), 20u);
}

TEST(ChannelEstimation, TestFramesAreIcmpEchoRequestsWithCorrectChecksums) {
    struct Case {
        size_t size;
        size_t length; // on the wire
    };
    std::vector<Bytes> frames;
    for (const Case& c : {Case{1024, 1038}, Case{1500, 1514}, Case{1600, 1514}, Case{100, 114}}) {
        const ChannelTestFrame frame(kRemote, kLocal, c.size);
        ASSERT_EQ(frame.Size(), c.length) << c.size;
        const Bytes f(frame.Data(), frame.Data() + frame.Size());
        EXPECT_EQ(sim::GetMac(f, 0), kRemote);
        EXPECT_EQ(sim::GetMac(f, 6), kLocal);
        EXPECT_EQ(Bytes(f.begin() + 12, f.begin() + 24),
                  (Bytes{0x08, 0x00, 0x45, 0x20, static_cast<uint8_t>((c.length - 14) >> 8),
                         static_cast<uint8_t>(c.length - 14), 0x01, 0x00, 0x40, 0x00, 255, 1}));
        EXPECT_EQ(Bytes(f.begin() + 26, f.begin() + 42),
                  Bytes({0, 0, 0, 0, 0, 0, 0, 0, 8, 0, f[36], f[37], 0, 0, 0, 0}));
        EXPECT_EQ(std::string(f.begin() + 42, f.begin() + 88),
                  "vorlix Network Service vorlix Network Service ");
        frames.push_back(f);
    }
    // The 1024 frame carries 996 text bytes: 43 whole patterns and 7 more.
    EXPECT_EQ(std::string(frames[0].end() - 8, frames[0].end()), " vorlix ");

    if (vxtest::RunCommand("command -v tshark").empty())
        GTEST_SKIP() << "tshark is not installed";
    Bytes file;
    sim::Put32(file, 0, 0xA1B2C3D4);
    sim::Put16(file, 4, 2);
    sim::Put16(file, 6, 4);
    sim::Put32(file, 16, 65535);
    sim::Put32(file, 20, 1);
    for (size_t i = 0; i < frames.size(); ++i) {
        const size_t at = file.size();
        sim::Put32(file, at, static_cast<uint32_t>(i + 1));
        sim::Put32(file, at + 8, static_cast<uint32_t>(frames[i].size()));
        sim::Put32(file, at + 12, static_cast<uint32_t>(frames[i].size()));
        sim::PutBytes(file, at + 16, frames[i]);
    }
    vxtest::TempDir dir;
    dir.Write("test-frames.pcap", std::string(file.begin(), file.end()));
    const std::string fields =
        vxtest::RunCommand("tshark -o ip.check_checksum:TRUE -r " + dir.File("test-frames.pcap") +
                           " -T fields -E separator=, -e ip.len -e ip.checksum.status -e icmp.type -e "
                           "icmp.checksum.status 2>/dev/null");
    EXPECT_EQ(fields, "1024,1,8,1\n1500,1,8,1\n1500,1,8,1\n100,1,8,1\n");
}
