// The network probe and the link-statistics task on a fake clock: the simulator core for
// what adapters answer, hand-built confirms for the block layouts and the faults.

#include "DiagnosticFixtures.h"
#include "SimFrame.h"
#include "TaskBench.h"
#include "tasks/CThunderLinkStatistics.h"
#include "tasks/CThunderNetworkProbe.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace HomePlugAvTasks;
using namespace tasktest;

namespace {

const CMACAddress kLiving(0x00, 0xB0, 0x52, 0x10, 0x00, 0x01);
const CMACAddress kAttic(0x00, 0xB0, 0x52, 0x10, 0x00, 0x03);
const CMACAddress kCellar(0x00, 0xB0, 0x52, 0x10, 0x00, 0x05);
const CMACAddress kSecondHost(0x02, 0x00, 0x00, 0x00, 0x00, 0x02);
const uint16_t kProbeReq = 0xA0B4, kLinkStatsReq = 0xA030;

// Living reaches Attic at 160/150 Mbit/s and Cellar at the default 100/100.
const char* const kNetwork = R"(
adapter living
  family thunder
  mac 00:B0:52:10:00:01
  local
  password HomePlugAV
  station 00:B0:52:10:00:03 160 150
adapter attic
  family panther
  mac 00:B0:52:10:00:03
  password HomePlugAV
adapter cellar
  family thunder
  mac 00:B0:52:10:00:05
  password HomePlugAV
)";

// A probe confirm of `count` networks whose SNIDs are 1, 2, ...
Bytes ProbeConfirm(const CMACAddress& from, uint8_t assoc, uint8_t snid, size_t count,
                   const CMACAddress& to = kHost) {
    Bytes f = sim::HpavVsHeader(to, from, 0xA0B5);
    // Two networks give 24 + 2 * 29 = 82 bytes, and the resize zero-fills every field not set
    // below. Sizing comes first because the writes that follow reach into the last record.
    f.resize(24 + 29 * count, 0);
    sim::Put8(f, 21, assoc);
    sim::Put8(f, 22, snid);
    sim::Put8(f, 23, static_cast<uint8_t>(count));
    // The SNID sits at byte 7 of its record, so the first two land at bytes 31 and 60 of the
    // frame.
    for (size_t i = 0; i < count; ++i)
        sim::Put8(f, 24 + 29 * i + 7, static_cast<uint8_t>(i + 1));
    return f;
}

// A link-statistics confirm; the transmit counters are 1..5, the receive counters 11..16,
// each interval's counters 100 * its number.
Bytes StatsConfirm(uint8_t direction, uint8_t status = 0, uint8_t intervals = 1,
                   const CMACAddress& from = kLiving, const CMACAddress& to = kHost) {
    Bytes f = sim::HpavVsHeader(to, from, 0xA031);
    // Without a transmit block the receive block moves up to byte 24; with one it starts after the
    // five 8-byte counters, at 24 + 40 = 64.
    const size_t rx = direction == 1 ? 24 : 64;
    // The minimum leaves room for six interval slots even if fewer are used: 24 + 49 + 6 * 33 =
    // 271 and 64 + 49 + 198 = 311. Nine intervals outgrow it, and the frame becomes 64 + 49 + 297
    // = 410 bytes.
    const size_t minimum = direction == 0 ? 64 : direction == 1 ? 271 : 311;
    f.resize(std::max<size_t>(minimum, direction == 0 ? 64 : rx + 49 + 33 * intervals), 0);
    sim::Put8(f, 20, status);
    sim::Put8(f, 21, direction);
    if (direction != 1)
        for (size_t i = 0; i < 5; ++i)
            Put64(f, 24 + 8 * i, i + 1);
    if (direction != 0) {
        for (size_t i = 0; i < 6; ++i)
            Put64(f, rx + 8 * i, 11 + i);
        sim::Put8(f, rx + 48, intervals);
        // An interval takes 33 bytes: one for its number, then 32 for counters, of which only the
        // first eight are filled.
        for (size_t k = 0; k < intervals; ++k) {
            sim::Put8(f, rx + 49 + 33 * k, static_cast<uint8_t>(k + 1));
            Put64(f, rx + 50 + 33 * k, 100 * (k + 1));
        }
    }
    return f;
}

std::function<std::vector<CTaskBench::Answer>(const Bytes&)> AlwaysAnswer(const Bytes& answer,
                                                                          uint64_t delay = 50) {
    // The answer is captured by value, so the returned function stays valid after the temporary
    // frame passed in is gone.
    return [answer, delay](const Bytes&) { return std::vector<CTaskBench::Answer>{{answer, delay}}; };
}

} // namespace

TEST(NetworkProbe, BroadcastsFromEveryHostInterfaceThreeTimesAndNeverSucceeds) {
    for (const std::set<CMACAddress>& hosts :
         {std::set<CMACAddress>{}, std::set<CMACAddress>{kHost}, std::set<CMACAddress>{kHost, kSecondHost}}) {
        CTaskBench bench;
        bench.SetAdapters(hosts);
        CThunderNetworkProbe probe(bench);
        EXPECT_EQ(bench.Run(probe), 1500u);
        EXPECT_FALSE(probe.Successful());
        EXPECT_TRUE(probe.GetResponses().empty());

        std::vector<uint64_t> expected;
        // Each beat adds its time once per interface: two hosts give 0, 0, 500, 500, 1000, 1000,
        // and an empty set gives no entries although the task still runs to 1500 ms.
        for (uint64_t at : {0, 500, 1000})
            expected.insert(expected.end(), hosts.size(), at);
        EXPECT_EQ(bench.Times(kProbeReq), expected);
        for (size_t i = 0; i < bench.sent.size(); ++i) {
            const Bytes& f = bench.sent[i].frame;
            EXPECT_EQ(f.size(), 21u);
            EXPECT_EQ(sim::GetMac(f, 0), CMACAddress::Broadcast());
            // Within a beat the frames follow the order of the set, so frame i belongs to
            // interface i modulo their number. With no interface nothing is sent and the division
            // is not reached.
            EXPECT_EQ(sim::GetMac(f, 6), *std::next(hosts.begin(), static_cast<long>(i % hosts.size())));
            EXPECT_EQ(f[20], 0);
        }
        // The log line is written per beat, not per frame: three are expected with two interfaces
        // and also with none.
        size_t lines = 0;
        for (size_t at = 0;
             (at = bench.log.Text().find("TX broadcast AV NetProbe Req\n", at)) != std::string::npos; ++at)
            ++lines;
        EXPECT_EQ(lines, 3u);
    }
}

TEST(NetworkProbe, CollectsEveryStationThatHearsIt) {
    CTaskBench bench;
    bench.LoadSim(kNetwork);
    CThunderNetworkProbe probe(bench);
    EXPECT_EQ(bench.Run(probe), 1500u);
    const auto& responses = probe.GetResponses();
    // The local adapter answers the broadcast as well, so three stations are expected and not two.
    ASSERT_EQ(responses.size(), 3u);
    for (const CMACAddress& station : {kLiving, kAttic, kCellar}) {
        ASSERT_EQ(responses.count(station), 1u) << station.ToString(":");
        const CThunderNetworkProbe::Response& r = responses.at(station);
        EXPECT_EQ(r.assocState, 1);
        ASSERT_EQ(r.networks.size(), 1u);
        EXPECT_EQ(r.networks.front().GetSNID(), r.snid);
        EXPECT_EQ(r.networks.front().GetCCoAddress(), responses.at(kLiving).networks.front().GetCCoAddress());
    }
    EXPECT_TRUE(bench.log.Has("RX 00B052100003 AV NetProbe Cnf\n"));
}

TEST(NetworkProbe, KeepsTheLastAnswerOfEachStationWhereverItArrives) {
    CTaskBench bench;
    CThunderNetworkProbe probe(bench);
    Indicate(probe, kHost, ProbeConfirm(kAttic, 2, 7, 3));
    // The later answer replaces the whole record: three networks were stored first, and the list
    // must be empty afterwards. It comes in on another host interface, which does not make a
    // second entry.
    Indicate(probe, kSecondHost, ProbeConfirm(kAttic, 1, 9, 0, kSecondHost));
    Indicate(probe, kHost, ProbeConfirm(kCellar, 2, 4, 60)); // more records than a confirm holds
    Bytes shortened = ProbeConfirm(kLiving, 2, 4, 2);
    // One byte is removed while the count still says 2, so 81 bytes arrive where 82 are declared,
    // and Living must not appear in the map.
    shortened.resize(shortened.size() - 1);
    Indicate(probe, kHost, shortened); // shorter than it declares: not a confirm

    const auto& responses = probe.GetResponses();
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses.at(kAttic).assocState, 1);
    EXPECT_EQ(responses.at(kAttic).snid, 9);
    EXPECT_TRUE(responses.at(kAttic).networks.empty());
    const auto& heard = responses.at(kCellar).networks;
    // Of the 60 records sent, the first 50 are kept in order, as the SNIDs 1 and 50 at the ends
    // show.
    ASSERT_EQ(heard.size(), 50u);
    EXPECT_EQ(heard.front().GetSNID(), 1);
    EXPECT_EQ(heard.back().GetSNID(), 50);

    // A flood of invented senders is cut at the cap, logged once.
    for (unsigned i = 0; i < CThunderNetworkProbe::cMaxStations + 10; ++i)
        Indicate(probe, kHost, ProbeConfirm(CMACAddress(0x02, 0xAA, 0, 0, i >> 8 & 0xFF, i & 0xFF), 0, 0, 0));
    // Attic and Cellar already hold two places, so 12 of the invented senders are turned away.
    // `responses` is a reference and shows the map as it now stands.
    EXPECT_EQ(responses.size(), CThunderNetworkProbe::cMaxStations);
    const std::string log = bench.log.Text();
    EXPECT_EQ(log.find("further ones dropped"), log.rfind("further ones dropped"));
    Indicate(probe, kHost, ProbeConfirm(kAttic, 2, 3, 1)); // a known station is still updated
    EXPECT_EQ(responses.at(kAttic).snid, 3);
}

TEST(LinkStatistics, ReadsOnePeerOrAllPeersFromTheSimulatedAdapter) {
    struct Case {
        CMACAddress peer;
        uint8_t selector;
        const char* line;
        uint64_t tx, rx; // the rates the simulator builds its counters from
    };
    // The rates for all peers are sums over the stations: 160 + 100 = 260 for transmit and 150 +
    // 100 = 250 for receive. The null address selects this form, and the selector byte changes
    // with it.
    for (const Case& c :
         {Case{kAttic, 0xF8, "TX 00B052100001 AV LinkStats Req (00B052100003)\n", 160, 150},
          Case{CMACAddress::Null(), 0xFC, "TX 00B052100001 AV LinkStats Req (all)\n", 260, 250}}) {
        CTaskBench bench;
        bench.LoadSim(kNetwork);
        CThunderLinkStatistics stats(bench, kHost, kLiving, c.peer);
        EXPECT_EQ(bench.Run(stats), 0u);
        ASSERT_TRUE(stats.Successful()) << c.line;

        ASSERT_EQ(bench.sent.size(), 1u);
        const Bytes& req = bench.sent[0].frame;
        EXPECT_EQ(sim::Get16(req, 15), kLinkStatsReq);
        EXPECT_EQ(sim::GetMac(req, 0), kLiving);
        EXPECT_EQ(sim::GetMac(req, 6), kHost);
        EXPECT_EQ(Bytes(req.begin() + 20, req.begin() + 23), (Bytes{0, 2, c.selector}));
        EXPECT_EQ(sim::GetMac(req, 23), c.peer);
        EXPECT_TRUE(bench.log.Has(c.line));
        EXPECT_TRUE(bench.log.Has("RX 00B052100001 AV LinkStats Cnf (0)\n"));

        const CThunderLinkStatistics::Results& r = stats.GetResults();
        EXPECT_EQ(r.tx.t[3].Get(), 98000 + c.tx);
        EXPECT_EQ(r.rx.r[2].Get(), 99000 + c.rx);
        EXPECT_EQ(r.rx.intervalCount, 1);
        // The rate is bad blocks over good plus bad. For Attic t[3] holds 98160 and the bad count
        // is 2000, which gives 2000 / 100160; for receive it is 1000 / (99150 + 1000).
        EXPECT_DOUBLE_EQ(r.txPBErrorRate, 2000.0 / (100000 + c.tx));
        EXPECT_DOUBLE_EQ(r.rxPBErrorRate, 1000.0 / (100000 + c.rx));
        EXPECT_DOUBLE_EQ(r.turboBERErrorRate, 1e6 / (1e9 + 1e6));
    }
}

TEST(LinkStatistics, WithoutAGoodConfirmThreeRequestsThenFailureWithAZeroResult) {
    // Silent, a failure status each time, and confirms from the wrong device.
    for (auto script : {std::function<std::vector<CTaskBench::Answer>(const Bytes&)>(),
                        AlwaysAnswer(StatsConfirm(2, 1)), AlwaysAnswer(StatsConfirm(2, 0, 1, kAttic))}) {
        CTaskBench bench;
        bench.script = script;
        CThunderLinkStatistics stats(bench, kHost, kLiving);
        // A refused confirm neither ends the task nor shifts the schedule: the answers come at 50,
        // 550 and 1050 ms, and the requests stay 500 ms apart.
        EXPECT_EQ(bench.Run(stats), 1500u);
        EXPECT_FALSE(stats.Successful());
        EXPECT_EQ(bench.Times(kLinkStatsReq), (std::vector<uint64_t>{0, 500, 1000}));
        // The refused confirms do carry counters, 4 in t[3] and 13 in r[2], so a zero here shows
        // that nothing was taken from them.
        EXPECT_EQ(stats.GetResults().tx.t[3].Get(), 0u);
        EXPECT_EQ(stats.GetResults().rx.r[2].Get(), 0u);
    }
    CTaskBench bench;
    bench.script = AlwaysAnswer(StatsConfirm(2, 1));
    CThunderLinkStatistics stats(bench, kHost, kLiving);
    bench.Run(stats);
    EXPECT_TRUE(bench.log.Has("RX 00B052100001 AV LinkStats Cnf (1)\n"));

    // The right device on another host interface is not taken either.
    CTaskBench other;
    CThunderLinkStatistics elsewhere(other, kHost, kLiving);
    Indicate(elsewhere, kSecondHost, StatsConfirm(2, 0, 1, kLiving, kSecondHost));
    // Only the interface was wrong in that frame, and the task stays open for another answer.
    EXPECT_FALSE(elsewhere.Complete());
    EXPECT_EQ(elsewhere.GetResults().tx.t[3].Get(), 0u);
}

TEST(LinkStatistics, TakesTheBlocksTheConfirmCarries) {
    struct Case {
        Bytes confirm;
        uint64_t t3, r2;
        uint8_t intervals;
    };
    const std::vector<Case> cases = {
        {StatsConfirm(0), 4, 0, 0},  // transmit block only
        {StatsConfirm(1), 0, 13, 1}, // receive block only
        {StatsConfirm(2), 4, 13, 1},
        {StatsConfirm(2, 0, 9), 4, 13, 6}, // more intervals than the record holds
    };
    for (const Case& c : cases) {
        CTaskBench bench;
        bench.script = AlwaysAnswer(c.confirm);
        CThunderLinkStatistics stats(bench, kHost, kLiving, kAttic);
        EXPECT_EQ(bench.Run(stats), 50u);
        ASSERT_TRUE(stats.Successful());
        EXPECT_EQ(bench.sent.size(), 1u);
        const CThunderLinkStatistics::Results& r = stats.GetResults();
        EXPECT_EQ(r.tx.t[3].Get(), c.t3);
        EXPECT_EQ(r.rx.r[2].Get(), c.r2);
        EXPECT_EQ(r.rx.intervalCount, c.intervals);
        // A missing block gives a rate of 0 and not a division by zero. With both present, t[3] =
        // 4 and t[4] = 5 make 5 / 9, and r[2] = 13 with r[3] = 14 makes 14 / 27.
        EXPECT_DOUBLE_EQ(r.txPBErrorRate, c.t3 ? 5.0 / 9 : 0.0);
        EXPECT_DOUBLE_EQ(r.rxPBErrorRate, c.r2 ? 14.0 / 27 : 0.0);
        if (c.intervals == 6) {
            EXPECT_EQ(r.rx.intervals[5].counters[0].Get(), 600u);
        }
    }

    // Error rates at the edges: nothing bad is 0, nothing good is 1.
    Bytes edges = StatsConfirm(2);
    // Offsets 48 and 56 are t[3] and t[4]; 80 and 88 are r[2] and r[3]. Transmit becomes 0 good
    // and 0 bad, which must give 0; receive becomes 0 good and 5 bad, so 5 / 5 = 1.
    Put64(edges, 48, 0);
    Put64(edges, 56, 0);
    Put64(edges, 64 + 16, 0);
    Put64(edges, 64 + 24, 5);
    CTaskBench bench;
    bench.script = AlwaysAnswer(edges);
    CThunderLinkStatistics stats(bench, kHost, kLiving);
    bench.Run(stats);
    EXPECT_EQ(stats.GetResults().txPBErrorRate, 0.0);
    EXPECT_EQ(stats.GetResults().rxPBErrorRate, 1.0);
}
