// The G.hn configuration-layer tasks (the four writes, the pairing password and the probe)
// on a fake clock, against the simulator core and against scripted adapters.

#include "GhnFixtures.h"
#include "tasks/CSpiritIdentifyDevice.h"
#include "tasks/CSpiritLeaveDomain.h"
#include "tasks/CSpiritResetToFactory.h"
#include "tasks/CSpiritSetDeviceName.h"
#include "tasks/CSpiritSetPairingPassword.h"
#include "tasks/CSpiritTryConfigLayerGet.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>

using namespace GhnTasks;
using namespace tasktest;

namespace {

// This must equal the ghn-password line in kConfig, because SimKey and Key both derive from it;
// with a different password on the adapter the writes go unanswered, as the timeout test shows.
const std::string kPassword = "Cellar door";
// The mac line has to stay equal to kGhn, the address the tasks are pointed at, and the section
// name "ghn" is what the Control and Find calls use to pick the adapter.
const char* const kConfig = R"(
adapter ghn
  family ghn
  mac 02:47:48:00:00:01
  local
  ghn-password Cellar door
  reboot-ms 1000
)";
const char* const kProductClass = "SYSTEM.PRODUCTION.PRODUCT_CLASS";
const char* const kDeviceName = "NODE.GENERAL.DEVICE_NAME";

// The simulator's own derivation of the key, used to decipher captured requests and to build
// confirms. Since the tasks get theirs from Key(), a request that reads correctly here also shows
// that the two derivations agree.
Bytes SimKey() {
    return sim::GhnKeyFromPassword(kPassword);
}
GhnTools::CfgLayerKey Key() {
    return GhnTools::CfgLayerKey(kPassword);
}
Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Constructing a task needs its packet interface, and the bench playing that part is created anew
// for each case, so the case table stores factories instead of finished tasks.
typedef std::function<std::unique_ptr<IPacketTask>(IPacketInterface&, const GhnTools::CfgLayerKey&)> MakeTask;

// The name is captured by value because the returned function runs long after the argument of this
// call is gone.
MakeTask Rename(const std::string& name) {
    return [name](IPacketInterface& port, const GhnTools::CfgLayerKey& key) {
        return std::make_unique<CSpiritSetDeviceName>(port, kHost, kGhn, key, name);
    };
}

// The order matters: the pairing test compares the written entries with this list index by index,
// and the confirm test drops the last name and fails the one at index 2.
const std::vector<std::string> kPairingNames = {"PAIRING.GENERAL.PASSWORD", "NODE.GENERAL.DOMAIN_NAME",
                                                "PAIRING.GENERAL.SECURED", "PAIRING.GENERAL.COMPLETED",
                                                "SYSTEM.GENERAL.HW_RESET"};

// Answers the first request with `first` and every later one with `later` (no answer when
// empty).
std::function<std::vector<CTaskBench::Answer>(const Bytes&)> Answers(const Bytes& first, const Bytes& later) {
    // The counter lives on the heap because std::function may copy the closure, and all copies
    // have to count the same requests. A captured int could not be incremented in this non-mutable
    // lambda either.
    auto count = std::make_shared<int>(0);
    return [=](const Bytes&) {
        // The old count is compared, so request 1 sees 0 and gets `first`, while requests 2, 3 and
        // so on get `later`.
        const Bytes& frame = (*count)++ == 0 ? first : later;
        return frame.empty() ? std::vector<CTaskBench::Answer>()
                             : std::vector<CTaskBench::Answer>{{frame, 0}};
    };
}

} // namespace

// Runs each single-parameter write against the simulator and then deciphers the captured request,
// so both the task's outcome and the exact name, type and value on the wire are checked.
TEST(GhnTasks, EachWriteSetsItsOneParameter) {
    struct Case {
        const char* word;
        MakeTask make;
        std::string name;
        uint8_t type;
        Bytes value;
    };
    // Flags travel as one byte with type 7 and names as their plain characters with type 10. An
    // empty name is still written, as a type 10 entry without value bytes, and IdentifyDevice's
    // last argument becomes the byte 1 or 0.
    const std::vector<Case> cases = {
        {"LeaveDomain",
         [](IPacketInterface& p, const GhnTools::CfgLayerKey& k) {
             return std::make_unique<CSpiritLeaveDomain>(p, kHost, kGhn, k);
         },
         "PAIRING.GENERAL.LEAVE_SECURE_DOMAIN",
         7,
         {1}},
        {"ForceReset",
         [](IPacketInterface& p, const GhnTools::CfgLayerKey& k) {
             return std::make_unique<CSpiritResetToFactory>(p, kHost, kGhn, k);
         },
         "FACTORYRESET.GENERAL.FORCE_RESET",
         7,
         {1}},
        {"SetDevName", Rename("Loft"), kDeviceName, 10, Text("Loft")},
        {"SetDevName", Rename(""), kDeviceName, 10, {}},
        {"IdentifyDev",
         [](IPacketInterface& p, const GhnTools::CfgLayerKey& k) {
             return std::make_unique<CSpiritIdentifyDevice>(p, kHost, kGhn, k, true);
         },
         "CONNECTIVITYFB.GENERAL.IDENTIFY_DEVICE",
         7,
         {1}},
        {"IdentifyDev",
         [](IPacketInterface& p, const GhnTools::CfgLayerKey& k) {
             return std::make_unique<CSpiritIdentifyDevice>(p, kHost, kGhn, k, false);
         },
         "CONNECTIVITYFB.GENERAL.IDENTIFY_DEVICE",
         7,
         {0}},
    };
    for (const Case& c : cases) {
        // A new bench per case keeps the frame count and the log checks below from seeing an
        // earlier case. It is declared before the task that is handed it, so it is also destroyed
        // after it.
        CTaskBench bench;
        bench.LoadSim(kConfig);
        auto task = c.make(bench, Key());
        EXPECT_EQ(bench.Run(*task), 0u) << c.word << ": the confirm ends the task at once";
        EXPECT_TRUE(task->Successful()) << c.word;
        const auto writes = GhnFrames(bench, kWriteRequest);
        // This has to be an ASSERT because writes[0] is read next. It leaves the whole test, so a
        // failure here also skips the remaining cases.
        ASSERT_EQ(writes.size(), 1u) << c.word;
        EXPECT_EQ(sim::GetMac(writes[0].frame, 0), kGhn);
        EXPECT_EQ(sim::Get16(writes[0].frame, 31), 0xBEEF) << "writes carry the fixed transaction id";
        // RequestEntries gives an empty list when the request does not decipher, so the size check
        // that follows also catches a wrong key.
        const auto entries = RequestEntries(writes[0].frame, SimKey());
        ASSERT_EQ(entries.size(), 1u) << c.word;
        EXPECT_EQ(entries[0].name, c.name);
        EXPECT_EQ(entries[0].valueType, c.type) << c.word;
        EXPECT_EQ(entries[0].value, c.value) << c.word;
        EXPECT_TRUE(bench.log.Has(std::string("[kwel] TX Spirit LCMP WriteCfgLayerReq ") + c.word +
                                  " 024748000001\n"));
        EXPECT_TRUE(bench.log.Has(std::string("[kwel] RX Spirit LCMP WriteCfgLayerCnf ") + c.word +
                                  " 024748000001: OK\n"));
    }
}

// A mute adapter and one with another password look the same to the task. Writes leave at 0, 500
// and 1000 ms, and the last one gets its own 500 ms of waiting, which makes 1500 ms.
TEST(GhnTasks, UnansweredWriteGoesOutThreeTimesAndFailsAfter1500ms) {
    for (const char* fault : {"silent on", "ghn-password another one"}) {
        CTaskBench bench;
        bench.LoadSim(kConfig);
        // Control takes the same line format as the configuration: the adapter line selects the
        // section and the next line changes one setting in it.
        bench.sim.Control(std::string("adapter ghn\n") + fault + "\n");
        CSpiritLeaveDomain task(bench, kHost, kGhn, Key());
        EXPECT_EQ(bench.Run(task), 1500u) << fault;
        EXPECT_FALSE(task.Successful()) << fault;
        EXPECT_EQ(GhnTimes(bench, kWriteRequest), (std::vector<uint64_t>{0, 500, 1000})) << fault;
        EXPECT_FALSE(bench.log.Has("WriteCfgLayerCnf")) << "a failure is not logged by the task";
    }
}

TEST(GhnTasks, OnlyAConfirmOfExactlyTheWrittenParametersIsAccepted) {
    const Bytes key = SimKey();
    const Bytes good = GhnConfirm(kGhn, kWriteConfirm, 0xBEEF, {WriteStatus(kDeviceName), End()}, key);
    // Each confirm differs from `good` in one respect, so a case that gets accepted points
    // directly at the check that did not work.
    const std::vector<std::pair<const char*, Bytes>> refused = {
        {"failed status", GhnConfirm(kGhn, kWriteConfirm, 0xBEEF, {WriteStatus(kDeviceName, 1), End()}, key)},
        {"two entries", GhnConfirm(kGhn, kWriteConfirm, 0xBEEF,
                                   {WriteStatus(kDeviceName), WriteStatus("NODE.X"), End()}, key)},
        {"another name", GhnConfirm(kGhn, kWriteConfirm, 0xBEEF, {WriteStatus("NODE.X"), End()}, key)},
        {"another device",
         GhnConfirm(kGhnRemote, kWriteConfirm, 0xBEEF, {WriteStatus(kDeviceName), End()}, key)},
        {"another key", GhnConfirm(kGhn, kWriteConfirm, 0xBEEF, {WriteStatus(kDeviceName), End()},
                                   sim::GhnKeyFromPassword("other"))},
    };
    for (const auto& c : refused) {
        CTaskBench bench;
        // The refused confirm answers the write at 0 ms and the good one the repeat at 500 ms.
        // Accepting the first would end the run at 0 with one write, and treating it as final
        // would leave the task unsuccessful, so 500 ms with two writes shows it was ignored.
        bench.script = Answers(c.second, good);
        CSpiritSetDeviceName task(bench, kHost, kGhn, Key(), "Loft");
        EXPECT_EQ(bench.Run(task), 500u) << c.first << ": taken only with the second write's confirm";
        EXPECT_TRUE(task.Successful()) << c.first;
        EXPECT_EQ(GhnTimes(bench, kWriteRequest).size(), 2u) << c.first;
    }

    // The pairing write needs all five names, each successful.
    std::vector<GhnEntry> all;
    for (const std::string& name : kPairingNames)
        all.push_back(WriteStatus(name));
    // The copies must be taken before End() is appended to `all`. Taken afterwards, `end() - 1`
    // would strip the end entry and leave all five names in `four`.
    std::vector<GhnEntry> four(all.begin(), all.end() - 1), oneFailed = all;
    // Four entries still report success here, so this case passes only if the status is checked
    // beyond the first entry.
    oneFailed[2] = WriteStatus(kPairingNames[2], 1);
    all.push_back(End());
    four.push_back(End());
    oneFailed.push_back(End());
    for (const auto& first : {four, oneFailed}) {
        CTaskBench bench;
        bench.script = Answers(GhnConfirm(kGhn, kWriteConfirm, 0xBEEF, first, key),
                               GhnConfirm(kGhn, kWriteConfirm, 0xBEEF, all, key));
        CSpiritSetPairingPassword task(bench, kHost, kGhn, Key(), "new password");
        EXPECT_EQ(bench.Run(task), 500u);
        EXPECT_TRUE(task.Successful());
    }
}

// Hands frames straight to the tasks without running the clock, because the interface a frame
// arrives on is the one thing that varies.
TEST(GhnTasks, ConfirmsCountOnlyOnTheHostInterface) {
    const Bytes key = SimKey();
    const CMACAddress otherHost(0x02, 0x00, 0x00, 0x00, 0x00, 0x02);
    // Both confirms are addressed to kHost and valid in every other way, so the refusal on
    // otherHost can come only from the interface address passed to Indicate.
    const sim::Bytes write = GhnConfirm(kGhn, kWriteConfirm, 0xBEEF, {WriteStatus(kDeviceName), End()}, key);
    const sim::Bytes read = GhnConfirm(kGhn, kReadConfirm, CSpiritTryConfigLayerGet::cTransactionId,
                                       {GhnEntry{0x24, kProductClass, 0, 10, Text("PLC")}, End()}, key);
    CTaskBench bench;
    CSpiritSetDeviceName rename(bench, kHost, kGhn, Key(), "Loft");
    CSpiritTryConfigLayerGet probe(bench, kHost, kGhn, Key(), 1000);
    for (auto [task, confirm] :
         {std::make_pair<IPacketTask*>(&rename, &write), std::make_pair<IPacketTask*>(&probe, &read)}) {
        // The first beat sends the request; the tasks are then waiting for a confirm when the
        // frames are indicated.
        task->Drumbeat();
        EXPECT_FALSE(Indicate(*task, otherHost, *confirm));
        EXPECT_FALSE(task->Complete());
        // The very frame refused a moment ago is accepted now, which also shows that the refusal
        // left the task waiting and undisturbed.
        EXPECT_TRUE(Indicate(*task, kHost, *confirm));
        EXPECT_TRUE(task->Complete());
        EXPECT_TRUE(task->Successful());
    }
    EXPECT_EQ(probe.GetDeviceStatus(), CSpiritTryConfigLayerGet::eOK);
}

// Covers the two ways building can fail: a key of 5 bytes, and a name of 1500 bytes that does not
// fit the frame. The task then ends at 0 ms, since repeating the attempt would fail the same way.
TEST(GhnTasks, RequestThatCannotBeBuiltIsNeverSent) {
    const unsigned char shortKey[5] = {1, 2, 3, 4, 5};
    struct Case {
        const char* what;
        GhnTools::CfgLayerKey key;
        std::string name;
    };
    for (const Case& c : {Case{"short key", GhnTools::CfgLayerKey(shortKey, 5), "Loft"},
                          Case{"name over the frame", Key(), std::string(1500, 'n')}}) {
        CTaskBench bench;
        bench.LoadSim(kConfig);
        CSpiritSetDeviceName rename(bench, kHost, kGhn, c.key, c.name);
        CSpiritTryConfigLayerGet probe(bench, kHost, kGhn, c.key, 1000);
        EXPECT_EQ(bench.Run(rename), 0u) << c.what;
        EXPECT_FALSE(rename.Successful()) << c.what;
        // The probe does not carry the name, so with the long name and a good key it could send
        // its request and upset the check for no frames below. It is therefore run for the short
        // key alone.
        if (c.name.size() < 100) {
            EXPECT_EQ(bench.Run(probe), 0u) << c.what;
            EXPECT_FALSE(probe.Successful());
        }
        EXPECT_TRUE(bench.sent.empty()) << c.what;
        EXPECT_TRUE(bench.log.Has("[kwel] Spirit LCMP WriteCfgLayerReq SetDevName 024748000001 not sent"));
    }
}

TEST(GhnTasks, PairingPasswordWritesFiveParametersAndTheDomainName) {
    struct Case {
        std::string password;
        std::string written;
    };
    // The written password is cut to 12 characters: the 20 letters and the 15-character entry both
    // end up as "abcdefghijkl". They are chosen to collide there, so their domain names can differ
    // only if the uncut password was used.
    const std::vector<Case> cases = {{"", ""},
                                     {"HomePlugAV", "HomePlugAV"},
                                     {"abcdefghijklmnopqrst", "abcdefghijkl"},
                                     {"abcdefghijklXYZ", "abcdefghijkl"}};
    std::set<std::string> domains;
    for (const Case& c : cases) {
        const std::string domain = CSpiritSetPairingPassword::CalcDomainName(c.password);
        // The expected name is rebuilt independently: the first 5 bytes of the SHA-256 digest give
        // 10 lower-case hex digits, and with the 7-character prefix that makes the 17 checked
        // below.
        const Bytes digest = sim::Sha256(Text(c.password));
        std::string hex = sim::ToHex(Bytes(digest.begin(), digest.begin() + 5));
        // The parameter is unsigned char because std::tolower is undefined for negative values
        // other than EOF.
        std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char x) { return std::tolower(x); });
        EXPECT_EQ(domain, "vorlix-" + hex);
        EXPECT_EQ(domain.size(), 17u);
        domains.insert(domain);

        CTaskBench bench;
        bench.LoadSim(kConfig);
        CSpiritSetPairingPassword task(bench, kHost, kGhn, Key(), c.password);
        EXPECT_EQ(bench.Run(task), 0u);
        EXPECT_TRUE(task.Successful()) << c.password;
        const auto writes = GhnFrames(bench, kWriteRequest);
        ASSERT_EQ(writes.size(), 1u);
        const auto entries = RequestEntries(writes[0].frame, SimKey());
        ASSERT_EQ(entries.size(), 5u);
        for (size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(entries[i].name, kPairingNames[i]) << "written in this order";
        EXPECT_EQ(entries[0].value, Text(c.written));
        EXPECT_EQ(entries[0].valueType, 10);
        EXPECT_EQ(entries[1].value, Text(domain));
        EXPECT_EQ(entries[2].value, Bytes{1});
        EXPECT_EQ(entries[3].value, Bytes{1});
        // Unlike the one-byte flags before it, the reset parameter is two bytes wide and has type
        // 4.
        EXPECT_EQ(entries[4].value, (Bytes{1, 0}));
        EXPECT_EQ(entries[4].valueType, 4);
        // Reads the result back from the simulated adapter, so the write is known to have taken
        // effect and not just to have been confirmed.
        EXPECT_EQ(bench.sim.Find("ghn")->network, domain);
        EXPECT_TRUE(bench.log.Has("[kwel] RX Spirit LCMP WriteCfgLayerCnf PairingPW 024748000001: OK\n"));
        // An empty search text would be found in any log, so the case without a password looks for
        // a control character instead.
        EXPECT_FALSE(bench.log.Has(c.written.empty() ? "\x01" : c.written)) << "the password is not logged";
    }
    EXPECT_EQ(domains.size(), cases.size()) << "the domain name covers the whole password";
}

TEST(GhnTasks, ProbeTellsHowTheAdapterAnswered) {
    struct Case {
        const char* setting;
        int status;
        const char* log;
    };
    // The status separates the answers, while Successful() is true for all of them; a caller has
    // to read GetDeviceStatus to learn whether the value was really there. A null setting selects
    // the scripted confirm in place of the simulator's.
    const std::vector<Case> cases = {
        {"ghn-param SYSTEM.PRODUCTION.PRODUCT_CLASS text PLC", CSpiritTryConfigLayerGet::eOK, "(1 params)"},
        {"ghn-param SYSTEM.PRODUCTION.OTHER text PLC", CSpiritTryConfigLayerGet::eValueMissing,
         "(cfglayer value missing)"},
        {"ghn-param SYSTEM.PRODUCTION.PRODUCT_CLASS fail", CSpiritTryConfigLayerGet::eReadFailed,
         "(cfglayer get failed)"},
        // A list enciphered under another key (an adapter that cannot read the request
        // answers an empty list under its own key, which reads as "value missing").
        {nullptr, CSpiritTryConfigLayerGet::eWrongKey, "(wrong key)"},
    };
    for (const Case& c : cases) {
        CTaskBench bench;
        bench.LoadSim(kConfig);
        if (c.setting) {
            // Checking the reply makes a mistyped setting fail here instead of showing up as a
            // puzzling probe status.
            ASSERT_EQ(bench.sim.Control(std::string("adapter ghn\n") + c.setting + "\n"), "ok\n");
        } else {
            // The simulator is muted so that its own readable answer cannot compete with the
            // scripted one under the foreign key.
            bench.sim.Control("adapter ghn\nsilent on\n");
            bench.script = Answers(GhnConfirm(kGhn, kReadConfirm, 0x1407,
                                              {GhnEntry{0x24, kProductClass, 0, 10, Text("PLC")}, End()},
                                              sim::GhnKeyFromPassword("not this one")),
                                   Bytes());
        }
        CSpiritTryConfigLayerGet probe(bench, kHost, kGhn, Key(), 1000);
        EXPECT_EQ(bench.Run(probe), 0u) << c.log;
        EXPECT_TRUE(probe.Successful()) << "any answer ends the probe successfully";
        EXPECT_EQ(probe.GetDeviceStatus(), c.status) << c.log;
        EXPECT_TRUE(bench.log.Has(
            std::string("[kwel] RX Spirit LCMP ReadCfgLayerCnf TryCfgLayerGet 024748000001 ") + c.log + "\n"))
            << bench.log.Text();
        const auto reads = GhnFrames(bench, kReadRequest);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(sim::Get16(reads[0].frame, 31), CSpiritTryConfigLayerGet::cTransactionId);
    }

    // Silence: reads at 0 and 500 ms, the end at 1000 ms with status 0.
    CTaskBench bench;
    bench.LoadSim(kConfig);
    bench.sim.Control("adapter ghn\nsilent on\n");
    CSpiritTryConfigLayerGet probe(bench, kHost, kGhn, Key(), 1000);
    // The beat at 1000 ms ends the probe without a third read, so a total of 1000 ms allows two
    // reads.
    EXPECT_EQ(bench.Run(probe), 1000u);
    EXPECT_FALSE(probe.Successful());
    EXPECT_EQ(probe.GetDeviceStatus(), CSpiritTryConfigLayerGet::eNoAnswer);
    EXPECT_EQ(GhnTimes(bench, kReadRequest), (std::vector<uint64_t>{0, 500}));
}

TEST(GhnTasks, ProbeTakesOnlyItsOwnTransactionAndAZeroStatusAsAValue) {
    const Bytes key = SimKey();
    // The entry has the status form that WriteStatus also uses, with status 0. The probe must
    // count it as a present value, whereas a failed read is reported as eReadFailed.
    const GhnEntry zeroStatus{0x24, kProductClass, 2, 5, Bytes{0, 0, 0, 0}};
    CTaskBench bench;
    // The two confirms differ only in the transaction id. The one for 0x0912 arrives at 0 ms and
    // is passed over, so the probe ends with the answer to its second read at 500 ms.
    bench.script = Answers(GhnConfirm(kGhn, kReadConfirm, 0x0912, {zeroStatus, End()}, key),
                           GhnConfirm(kGhn, kReadConfirm, 0x1407, {zeroStatus, End()}, key));
    CSpiritTryConfigLayerGet probe(bench, kHost, kGhn, Key(), 1000);
    EXPECT_EQ(bench.Run(probe), 500u) << "the monitor's transaction is not the probe's";
    EXPECT_TRUE(probe.Successful());
    EXPECT_EQ(probe.GetDeviceStatus(), CSpiritTryConfigLayerGet::eOK);
}
