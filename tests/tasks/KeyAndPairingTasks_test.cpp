// Key and pairing tasks on a fake clock: scripted answers for the schedules, the
// simulator core for the pairing itself.

#include "PibFixtures.h"
#include "SimFrame.h"
#include "TaskBench.h"
#include "tasks/CGigleSetKey.h"
#include "tasks/CGigleSetRemoteKey.h"
#include "tasks/CPantherAddRemote.h"
#include "tasks/CThunderAddRemote.h"
#include "tasks/CThunderSetKey.h"

#include <gtest/gtest.h>

using namespace HomePlugAvTasks;
using namespace tasktest;

namespace {

// The answers scripted below follow the request numbers: 0xA051 confirms 0xA050, 0xA019 confirms
// 0xA018 and 0xA011 confirms 0xA010.
const uint16_t kSetKeyReq = 0xA050, kGigleSetKeyReq = 0xA018, kAuthorizeReq = 0xA010;

// The three passwords differ, so the remote starts with another network key than either local
// adapter and equal keys after a run prove the pairing. The security-id must match the one given
// to the pairing tasks, because the remote's device key is derived from it.
const char* const kPairing = R"(
adapter local-thunder
  family thunder
  mac 00:B0:52:10:00:01
  local
  password Upstairs
adapter local-panther
  family panther
  mac 00:B0:52:20:00:01
  local
  password Downstairs
adapter remote
  family thunder
  mac 00:B0:52:10:00:09
  password Somebody else
  security-id QQQQ-RRRR-SSSS-TTTT
)";

// A confirm of the Thunder/Panther family whose status byte is at 20.
Bytes VendorConfirm(uint16_t mmtype, uint8_t status, const CMACAddress& from = kThunder) {
    Bytes f = sim::HpavVsHeader(kHost, from, mmtype);
    // The zero fill gives the frame room for the status byte at offset 20 and leaves the remaining
    // fields at zero.
    f.resize(60, 0);
    sim::Put8(f, 20, status);
    return f;
}

// A script that answers the n-th request (from 1) with answers[n-1], nothing after.
std::function<std::vector<CTaskBench::Answer>(const Bytes&)>
Answers(std::vector<CTaskBench::Answer> answers) {
    // Shared through a pointer so that copies of the returned function keep one common count.
    auto count = std::make_shared<size_t>(0);
    return [answers, count](const Bytes&) {
        std::vector<CTaskBench::Answer> now;
        // An entry with an empty frame stands for a request that gets no answer, which lets a
        // script leave a gap in the middle.
        if (*count < answers.size() && !answers[*count].frame.empty())
            now.push_back(answers[*count]);
        // Unanswered requests are counted too; otherwise the entries after a gap would slide onto
        // the wrong request.
        ++*count;
        return now;
    };
}

} // namespace

TEST(KeyTasks, ThunderSetKeyScheduleWithoutAnswersAndWithSmallTotals) {
    struct Case {
        unsigned long total;
        size_t requests;
        uint64_t done;
    };
    // The total is divided by the 1000 ms interval and rounded down: 5000 gives requests at 0 to
    // 4000 ms and an end at 5000, while 999 gives no try at all, so the task ends at 0 without
    // sending.
    for (Case c : {Case{60000, 60, 60000}, Case{5000, 5, 5000}, Case{999, 0, 0}, Case{0, 0, 0}}) {
        CTaskBench bench;
        const Bytes nmk = Key(1), dak = Key(2);
        CThunderSetKey task(bench, kHost, kThunder, nmk.data(), dak.data(), c.total);
        EXPECT_EQ(bench.Run(task), c.done) << c.total;
        EXPECT_FALSE(task.Successful());
        auto times = bench.Times(kSetKeyReq);
        ASSERT_EQ(times.size(), c.requests);
        for (size_t i = 0; i < times.size(); ++i)
            EXPECT_EQ(times[i], 1000 * i);
    }
}

TEST(KeyTasks, ThunderSetKeyRequestAndAnswers) {
    // A failure status is logged and changes nothing; a success between two beats ends the
    // task at once, without another request.
    CTaskBench bench;
    // The delays count from the request being answered. The failure arrives at 100 ms and the
    // success at 1000 + 300 = 1300 ms, before the beat at 2000 could send a third request.
    bench.script = Answers({{VendorConfirm(0xA051, 1), 100}, {VendorConfirm(0xA051, 0), 300}});
    const Bytes nmk = Key(1), dak = Key(2);
    CThunderSetKey task(bench, kHost, kThunder, nmk.data(), dak.data(), 60000);
    EXPECT_EQ(bench.Run(task), 1300u);
    EXPECT_TRUE(task.Successful());
    EXPECT_EQ(bench.Times(kSetKeyReq), (std::vector<uint64_t>{0, 1000}));

    // The network key fills bytes 21 to 36, the target address 38 to 43 and the device key 44 to
    // 59. Different fill values for the two keys make a swap visible.
    const Bytes& request = bench.sent[0].frame;
    EXPECT_EQ(sim::Get8(request, 20), 1u) << "key type";
    EXPECT_EQ(sim::GetRange(request, 21, 16), nmk);
    EXPECT_EQ(sim::GetMac(request, 38), CMACAddress::Broadcast());
    EXPECT_EQ(sim::GetRange(request, 44, 16), dak);
    const std::string log = bench.log.TextWithoutTimes();
    EXPECT_NE(log.find("TX 00B052100001 AV SetKey Req for FFFFFFFFFFFF\n"), std::string::npos) << log;
    EXPECT_NE(log.find("RX 00B052100001 AV SetKey Cnf (Status 1)\n"), std::string::npos) << log;
}

TEST(KeyTasks, GigleSetKeyTakesEveryStatusButOne) {
    struct Case {
        uint8_t status;
        bool success;
    };
    // Status 2 counts as success just like 0. After status 1 the task goes on, and as the script
    // has no further answers it uses up all 5 tries of its 5000 ms.
    for (Case c : {Case{0, true}, Case{2, true}, Case{1, false}}) {
        CTaskBench bench;
        bench.script = Answers({{GigleConfirm(0xA019, c.status), 10}});
        CGigleSetKey task(bench, kHost, kGigle, std::string("HomePlugAV"), 5000);
        bench.Run(task);
        EXPECT_EQ(task.Successful(), c.success) << int(c.status);
        EXPECT_EQ(bench.Times(kGigleSetKeyReq).size(), c.success ? 1u : 5u);
        // The password constructor must send the derived 16-byte key and not the text itself.
        EXPECT_EQ(sim::GetRange(bench.sent[0].frame, 23, 16), sim::NmkFromPassword("HomePlugAV"));
    }
    // The constructor taking raw bytes has to put them into the same field unchanged. Nothing
    // answers here, but the first request is enough for the comparison.
    CTaskBench bench;
    const Bytes key = Key(3);
    CGigleSetKey raw(bench, kHost, kGigle, key.data(), 5000);
    bench.Run(raw);
    EXPECT_EQ(sim::GetRange(bench.sent[0].frame, 23, 16), key);
}

TEST(KeyTasks, GigleAuthorizeBusyPausesAndAnIndicationSucceeds) {
    CTaskBench bench;
    // The empty second entry leaves the request at 16000 ms unanswered. The third, at 17000 ms, is
    // answered 200 ms later by a 0xA012 message instead of the 0xA011 confirm, which gives the end
    // at 17200.
    bench.script = Answers({{GigleConfirm(0xA011, 3), 100}, {}, {GigleConfirm(0xA012, 0), 200}});
    CGigleSetRemoteKey task(bench, kHost, kGigle, "AAAA-BBBB-CCCC-DDDD", 60000);
    EXPECT_EQ(bench.Run(task), 17200u);
    EXPECT_TRUE(task.Successful());
    // The beat at 1000 ms is a silent pause of 15 s; it counts as a try.
    EXPECT_EQ(bench.Times(kAuthorizeReq), (std::vector<uint64_t>{0, 16000, 17000}));
    const Bytes& request = bench.sent[0].frame;
    EXPECT_EQ(sim::GetRange(request, 23, 16), sim::DakFromSecurityId("AAAA-BBBB-CCCC-DDDD"));
    EXPECT_EQ(sim::GetMac(request, 39), CMACAddress::Broadcast());

    // A total of 4000 ms means four tries: a request at 0, a pause from 1000 to 16000, a request
    // at 16000 and a pause from 17000 to 32000. Pauses use up tries but stretch the run far beyond
    // the nominal total.
    CTaskBench busy;
    busy.script = [](const Bytes&) { return std::vector<CTaskBench::Answer>{{GigleConfirm(0xA011, 3), 10}}; };
    CGigleSetRemoteKey never(busy, kHost, kGigle, "AAAA-BBBB-CCCC-DDDD", 4000);
    EXPECT_EQ(busy.Run(never), 32000u) << "two requests and two pauses use the four tries";
    EXPECT_FALSE(never.Successful());
}

TEST(PairingTasks, RemoteJoinsTheLocalNetworkThroughThunderAndPanther) {
    for (const char* local : {"local-thunder", "local-panther"}) {
        CTaskBench bench;
        bench.LoadSim(kPairing);
        // Held by reference so that the key compared after the run is the adapter's current one.
        const sim::CSimAdapter& adapter = *bench.sim.Find(local);
        std::unique_ptr<IPacketTask> pairing;
        if (adapter.family == sim::Family::Thunder)
            pairing =
                std::make_unique<CThunderAddRemote>(bench, kHost, adapter.mac, "QQQQ-RRRR-SSSS-TTTT", 60000);
        else
            pairing =
                std::make_unique<CPantherAddRemote>(bench, kHost, adapter.mac, "QQQQ-RRRR-SSSS-TTTT", 60000);
        bench.Run(*pairing);
        EXPECT_TRUE(pairing->Successful()) << local;
        EXPECT_EQ(bench.sim.Find("remote")->Nmk(), adapter.Nmk()) << local;
        auto keys = bench.Frames(kSetKeyReq);
        ASSERT_EQ(keys.size(), 1u);
        // The key message must carry the remote's device key, in the same field at 44 that the
        // Thunder SetKey test checks.
        EXPECT_EQ(sim::GetRange(keys[0].frame, 44, 16), sim::DakFromSecurityId("QQQQ-RRRR-SSSS-TTTT"));
    }
    // The Thunder pairing reads only the 16 key bytes of the parameter block.
    CTaskBench bench;
    bench.LoadSim(kPairing);
    CThunderAddRemote pairing(bench, kHost, kThunder, "QQQQ-RRRR-SSSS-TTTT", 60000);
    bench.Run(pairing);
    auto reads = bench.Frames(0xA024);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(sim::Get16(reads[0].frame, 22), 16u);
    EXPECT_EQ(sim::Get32(reads[0].frame, 24), 100u);
}

TEST(PairingTasks, FailedReadOrUnexpectedChainSendsNoKey) {
    // An image is a type number with its data; these two are the building blocks for the chains
    // below.
    sim::CSimNvmChain::Image config{1, Bytes(512, 1)};
    sim::CSimNvmChain::Image pib{15, PantherBlock(Key(1))};
    // The chains have, in turn, no config image, one image too many, type 16 where 15 belongs, and
    // a block of just 200 bytes.
    for (const Bytes& chain : {sim::CSimNvmChain::Build({pib}), sim::CSimNvmChain::Build({config, pib, pib}),
                               sim::CSimNvmChain::Build({config, {16, PantherBlock(Key(1))}}),
                               sim::CSimNvmChain::Build({config, {15, Bytes(200, 0)}})}) {
        CTaskBench bench;
        bench.LoadSim(kPairing);
        // Replaced before the task starts, so the read itself works and the refusal comes from
        // what was read.
        bench.sim.Find("local-panther")->active = chain;
        CPantherAddRemote pairing(bench, kHost, bench.sim.Find("local-panther")->mac, "QQQQ-RRRR-SSSS-TTTT",
                                  60000);
        bench.Run(pairing);
        // A chain that does not fit ends the task as failed; it must not stay pending, and above
        // all no key may go out.
        EXPECT_TRUE(pairing.Complete());
        EXPECT_FALSE(pairing.Successful());
        EXPECT_TRUE(bench.Frames(kSetKeyReq).empty());
    }
    CTaskBench silent;
    silent.LoadSim(kPairing);
    silent.sim.Control("adapter local-thunder\nsilent on\n");
    CThunderAddRemote pairing(silent, kHost, kThunder, "QQQQ-RRRR-SSSS-TTTT", 60000);
    // The failed read ends the pairing after 6000 ms, well before the 60000 ms passed to the
    // constructor.
    EXPECT_EQ(silent.Run(pairing), 6000u);
    EXPECT_FALSE(pairing.Successful());
    EXPECT_TRUE(silent.Frames(kSetKeyReq).empty());
}
