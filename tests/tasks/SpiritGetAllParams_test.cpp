// The G.hn parameter dump on a fake clock: the simulator core for whole reads, scripted
// confirms for answers spread over several confirms, sequence gaps and faults.

#include "CSimulator.h"
#include "SimGhn.h"
#include "SimKeys.h"
#include "TaskBench.h"
#include "tasks/CSpiritGetAllParams.h"

#include <gtest/gtest.h>

using namespace tasktest;
using GhnTasks::CSpiritGetAllParams;
using sim::CSimGhn;

namespace {

// Exercises the three stages of the parameter dump: a read of the sequence number, a read of the
// names, then reads of the values in chunks. Answers come from the simulator loaded with
// Adapter(), or from a ScriptedGhn plugged into the bench's script. In a script, Asked classifies
// the request, Names or Values make the entries, Confirm packs them into frames and After gives
// them a delay. Asked and Confirm both work under kKeyBytes, so a task that is to talk to a script
// has to be given kKey. The expected times follow from 10 ms per scripted answer and 500 ms per
// unanswered request.
const CMACAddress kGhn(0x00, 0x13, 0x9D, 0x00, 0x00, 0x01);
const CMACAddress kOtherGhn(0x00, 0x13, 0x9D, 0x00, 0x00, 0x02);
const GhnTools::CfgLayerKey kKey("secret");
const Bytes kKeyBytes(kKey.Bytes().begin(), kKey.Bytes().end()); // as the simulator's code takes it

// The extra lines are appended to the same adapter, so each has to end with a line break. The
// address matches kGhn and the password matches kKey. The parameter marked "fail" lets a test see
// how a failed value is reported.
std::string Adapter(const std::string& extra = "") {
    return "adapter ghn\n family ghn\n mac 00:13:9D:00:00:01\n local\n user-name Study\n ghn-password "
           "secret\n"
           " ghn-param PAIRING.GENERAL.ENABLED bool on\n ghn-param DIDMNG.GENERAL.ACTUAL_TX_BPS fail\n" +
           extra;
}

// The kinds also serve as keys for the request counts in ScriptedGhn. A request that is too short
// or that cannot be read under the key counts as eUnknownRead.
enum Kind { eSeqNumRead, eNamesRead, eValuesRead, eUnknownRead };

// What a request of the task asks for, read under the key.
Kind Asked(const Bytes& req, std::vector<std::string>* names = nullptr) {
    // The length has 12 bits: byte 14 holds the low eight and the lower half of byte 15 the high
    // four. Bytes 0x34 and 0xA1 give 0x134, or 308, which leaves 297 bytes of list after the 11
    // taken off below.
    const size_t length = sim::Get8(req, 14) | (sim::Get8(req, 15) & 0x0F) << 8;
    std::vector<CSimGhn::Entry> entries;
    // The check for 11 has to come first, because the length is unsigned and a smaller one would
    // wrap round in the subtraction. The list starts at 33, behind its size at 29 and the
    // transaction id at 31, in the same order as Confirm lays them out.
    if (length < 11 ||
        !CSimGhn::ReadList(sim::GetRange(req, 33, length - 11), sim::Get16(req, 29), kKeyBytes, entries))
        return eUnknownRead;
    // A names read returns before the loop below, so the caller's list stays untouched for it.
    if (entries.size() == 1 && entries[0].type == 0x27)
        return eNamesRead;
    // Names are appended without clearing the list first, so callers pass an empty one, or none
    // when just the kind matters.
    for (auto& e : entries)
        if (names)
            names->push_back(e.name);
    // This single name marks the sequence number read. A scripted name list must therefore not
    // consist of this name alone, or its values read would be counted as the wrong kind.
    if (entries.size() == 1 && entries[0].name == "SYSTEM.GENERAL.FW_VERSION")
        return eSeqNumRead;
    return eValuesRead;
}

// A read confirm (its segments) carrying the entries, closed by an end entry when `end`.
std::vector<Bytes> Confirm(uint16_t sequence, std::vector<CSimGhn::Entry> entries, bool end = true,
                           uint16_t transaction = 0x2911, const CMACAddress& from = kGhn) {
    // The entries were passed by value, so the end entry does not reach the caller's vector. A
    // confirm without it tells the task that more follows, which the log shows as "(continued)".
    if (end)
        entries.push_back(CSimGhn::Entry{0x26, "", 0, 0, {}});
    const Bytes list = CSimGhn::BuildList(entries, kKeyBytes);
    Bytes payload;
    sim::Put8(payload, 0, 3);
    // The size field takes the length of the list built without a key, while the list sent is the
    // one built with it. Asked hands the matching field of a request to ReadList in the same way.
    sim::Put16(payload, 1, static_cast<uint16_t>(CSimGhn::BuildList(entries, Bytes()).size()));
    sim::Put16(payload, 3, transaction);
    sim::PutBytes(payload, 5, list);
    return CSimGhn::Frames(kHost, from, 0x161, sequence, payload);
}

// Entries of a names answer carry a name and no value; Values uses another entry type for answers
// with content.
std::vector<CSimGhn::Entry> Names(const std::vector<std::string>& names) {
    std::vector<CSimGhn::Entry> entries;
    for (auto& n : names)
        entries.push_back(CSimGhn::Entry{0x25, n, 0, 0, {}});
    return entries;
}

// Each name's value is its text with "=" in front.
std::vector<CSimGhn::Entry> Values(const std::vector<std::string>& names) {
    std::vector<CSimGhn::Entry> entries;
    for (auto& n : names) {
        entries.push_back(CSimGhn::Entry{0x24, n, 0, 10, sim::Bytes(1, '=')});
        entries.back().value.insert(entries.back().value.end(), n.begin(), n.end());
    }
    return entries;
}

// Flattens the confirms into single frames that all share one delay. The bench hands them over in
// list order within one pass, so an answer of several confirms costs no more time than a single
// one.
std::vector<CTaskBench::Answer> After(uint64_t delay, const std::vector<std::vector<Bytes>>& confirms) {
    std::vector<CTaskBench::Answer> answers;
    for (auto& segments : confirms)
        for (auto& f : segments)
            answers.push_back({f, delay});
    return answers;
}

// An adapter whose every answer carries the next sequence number from 0x0100; names and
// values are answered by the given functions (with the names asked for).
struct ScriptedGhn {
    // There is no default here: a script whose names read is reached must set this first, since
    // calling an empty std::function throws.
    std::function<std::vector<std::vector<Bytes>>(uint16_t& sequence)> names;
    // The sequence number comes by reference and the function advances it itself. That lets a test
    // repeat or skip numbers; this default adds one per confirm and answers all names asked for.
    std::function<std::vector<std::vector<Bytes>>(uint16_t& sequence, const std::vector<std::string>& asked)>
        values = [](uint16_t& sequence, const std::vector<std::string>& asked) {
            return std::vector<std::vector<Bytes>>{Confirm(++sequence, Values(asked))};
        };
    uint16_t sequence = 0x0100;
    std::map<Kind, int> asked;

    // The returned function refers to this object, so the object has to outlive its use by the
    // bench, and the counts can be read from it afterwards.
    std::function<std::vector<CTaskBench::Answer>(const Bytes&)> Script() {
        return [this](const Bytes& req) {
            std::vector<std::string> list;
            const Kind kind = Asked(req, &list);
            // Counted before the answer is chosen, so repeated requests count as well.
            ++asked[kind];
            if (kind == eSeqNumRead)
                return After(10, {Confirm(++sequence, Values(list))});
            if (kind == eNamesRead)
                return After(10, names(sequence));
            return After(10, values(sequence, list));
        };
    }
};

// Numbers start at 0: a count of 3 gives NODE.TEST.P0 to NODE.TEST.P2 with the default prefix.
std::vector<std::string> Numbered(size_t count, const std::string& prefix = "NODE.TEST.P") {
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i)
        names.push_back(prefix + std::to_string(i));
    return names;
}

} // namespace

TEST(SpiritGetAllParams, ReadsEverySimulatedParameterInChunks) {
    // Short names fit one request; 150 long ones need several.
    std::string many;
    for (const std::string& name : Numbered(150, "VENDOR.DIAGNOSTICS.COUNTER_WITH_A_LONG_DESCRIPTIVE_NAME_"))
        many += " ghn-param " + name + " u32 7\n";
    struct Case {
        std::string config;
        GhnTools::CfgLayerKey key;
        size_t chunks;
    };
    // The second case turns encryption off on both sides, at the adapter and with an empty key in
    // the task. The third makes the name list too long for one request and needs seven for the
    // values, so nine frames are sent in all.
    for (const Case& c :
         {Case{Adapter(), kKey, 1}, Case{Adapter(" ghn-key none\n"), GhnTools::CfgLayerKey(), 1},
          Case{Adapter(many), kKey, 7}}) {
        CTaskBench bench;
        bench.LoadSim(c.config);
        CSpiritGetAllParams task(bench, kHost, kGhn, c.key);
        // The simulator's answers are due at once, so the whole read passes without the fake clock
        // moving.
        EXPECT_EQ(bench.Run(task), 0u);
        ASSERT_TRUE(task.Successful());
        const sim::CSimAdapter& adapter = *bench.sim.Find("ghn");
        ASSERT_EQ(task.GetParams().size(), adapter.ghnParams.size());
        for (auto& configured : adapter.ghnParams) {
            const auto read = task.GetParams().find(configured.first);
            ASSERT_NE(read, task.GetParams().end()) << configured.first;
            EXPECT_EQ(Bytes(read->second.bytes().begin(), read->second.bytes().end()),
                      configured.second.value)
                << configured.first;
            // A parameter that the device fails to read is still part of the result, with its
            // status set, and so counts in the size compared above.
            EXPECT_EQ(read->second.status(), configured.second.failed) << configured.first;
        }
        EXPECT_EQ(task.GetParams().at("NODE.GENERAL.DEVICE_NAME").to_string(), "Study");
        // One read of the sequence number, one of the names, then the chunks; every read
        // carries the task's transaction id.
        ASSERT_EQ(bench.sent.size(), 2 + c.chunks);
        for (const Sent& s : bench.sent) {
            EXPECT_EQ(sim::Get16(s.frame, 31), 0x2911);
            EXPECT_EQ(sim::GetMac(s.frame, 0), kGhn);
        }
        const std::string log = bench.log.TextWithoutTimes();
        EXPECT_NE(log.find("[kwel] TX Spirit LCMP ReadCfgLayerReq GetAllParams:eSeqNum 00139D000001\n"),
                  std::string::npos);
        EXPECT_NE(log.find("[kwel] RX Spirit LCMP ReadCfgLayerCnf GetAllParams:eSeqNum 00139D000001 0000\n"),
                  std::string::npos);
        EXPECT_NE(log.find("[kwel] RX Spirit LCMP ReadCfgLayerCnf GetAllParams:eGetNames 00139D000001 0001 " +
                           std::to_string(adapter.ghnParams.size()) + " (complete)\n"),
                  std::string::npos);
        // The log line of a values request names the first parameter of its chunk and stands for
        // the rest with dots.
        EXPECT_NE(log.find("[kwel] TX Spirit LCMP ReadCfgLayerReq GetAllParams:eGetParams 00139D000001 "
                           "DIDMNG.GENERAL.ACTUAL_TX_BPS...\n"),
                  std::string::npos);
    }
}

TEST(SpiritGetAllParams, AWrongKeyReadsNothing) {
    CTaskBench bench;
    bench.LoadSim(Adapter());
    CSpiritGetAllParams task(bench, kHost, kGhn, GhnTools::CfgLayerKey("guess"));
    // Three requests with 500 ms of waiting for each make 1500 ms. The names are not asked for,
    // because the first stage never got an answer.
    EXPECT_EQ(bench.Run(task), 1500u);
    EXPECT_FALSE(task.Successful());
    EXPECT_TRUE(task.GetParams().empty());
    EXPECT_EQ(bench.sent.size(), 3u); // the sequence-number read, three times
    EXPECT_EQ(bench.log.Text().find("RX Spirit"), std::string::npos);
}

TEST(SpiritGetAllParams, AnswersSpreadOverSeveralConfirmsAreJoined) {
    ScriptedGhn ghn;
    const auto all = Numbered(5);
    // The sequence read was answered with 0x0101. The bogus confirm repeats that number, and the
    // others carry 0x0102 to 0x0104. Elements of a braced list are evaluated from left to right,
    // so the increments take effect in the order written.
    ghn.names = [&](uint16_t& sequence) {
        return std::vector<std::vector<Bytes>>{
            Confirm(sequence, Names({"BOGUS.DUPLICATE"}), false), // d = 0: ignored
            Confirm(++sequence, Names({all[0], all[1]}), false), Confirm(++sequence, Names({all[2]}), false),
            Confirm(++sequence, Names({all[3], all[4]}))};
    };
    // The first two values come in one confirm and the rest in a second that closes the list, with
    // 0x0105 and 0x0106. At least two names have to be asked for.
    ghn.values = [](uint16_t& sequence, const std::vector<std::string>& asked) {
        return std::vector<std::vector<Bytes>>{
            Confirm(++sequence, Values({asked[0], asked[1]}), false),
            Confirm(++sequence, Values(std::vector<std::string>(asked.begin() + 2, asked.end())))};
    };
    CTaskBench bench;
    bench.script = ghn.Script();
    CSpiritGetAllParams task(bench, kHost, kGhn, kKey);
    // Three reads at 10 ms each; the extra confirms arrive together with the first of their
    // answer.
    EXPECT_EQ(bench.Run(task), 30u);
    ASSERT_TRUE(task.Successful());
    EXPECT_EQ(ghn.asked[eValuesRead], 1);
    EXPECT_EQ(ghn.asked[eNamesRead], 1);
    ASSERT_EQ(task.GetParams().size(), 5u);
    EXPECT_EQ(task.GetParams().at("NODE.TEST.P3").to_string(), "=NODE.TEST.P3");
    const std::string log = bench.log.TextWithoutTimes();
    for (const char* line :
         {"GetAllParams:eSeqNum 00139D000001 0101\n", "eGetNames 00139D000001 0102 2 (continued)\n",
          "eGetNames 00139D000001 0103 3 (continued)\n", "eGetNames 00139D000001 0104 5 (complete)\n",
          "eGetParams 00139D000001 NODE.TEST.P0...\n", "eGetParams 00139D000001 0105 2 (continued)\n",
          "eGetParams 00139D000001 0106 5 (complete)\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST(SpiritGetAllParams, SequenceGapsRestartTheReadAtMostTenTimes) {
    // Every names answer skips a number: ten restarts, then failure at the eleventh gap.
    ScriptedGhn gaps;
    gaps.names = [](uint16_t& sequence) {
        // Two steps instead of one leave a hole: after 0x0101 for the sequence read, the names
        // come with 0x0103, the number in the first log line expected below.
        sequence = static_cast<uint16_t>(sequence + 2);
        return std::vector<std::vector<Bytes>>{Confirm(sequence, Names({"A.B.C"}))};
    };
    CTaskBench bench;
    bench.script = gaps.Script();
    CSpiritGetAllParams task(bench, kHost, kGhn, kKey);
    bench.Run(task);
    EXPECT_FALSE(task.Successful());
    EXPECT_TRUE(task.Complete());
    // Eleven reads are the first one and ten restarts. The log counts from 0, so "restart (10)"
    // belongs to the eleventh gap, the one that ends the task.
    EXPECT_EQ(gaps.asked[eSeqNumRead], 11);
    EXPECT_EQ(gaps.asked[eNamesRead], 11);
    const std::string log = bench.log.TextWithoutTimes();
    EXPECT_NE(log.find("GetAllParams UNEXPECTED SEQNUM 00139D000001 0103, restart (0)\n"), std::string::npos);
    EXPECT_NE(log.find(", restart (10)\n"), std::string::npos);
    EXPECT_EQ(log.find(", restart (11)\n"), std::string::npos);

    // One gap in the values: the read starts over from the sequence number and succeeds.
    ScriptedGhn once;
    once.names = [](uint16_t& sequence) {
        return std::vector<std::vector<Bytes>>{Confirm(++sequence, Names({"A.B"}))};
    };
    bool skipped = false;
    once.values = [&](uint16_t& sequence, const std::vector<std::string>& asked) {
        // The first values answer skips a number and later ones do not, so the second attempt runs
        // through.
        sequence = static_cast<uint16_t>(sequence + (skipped ? 1 : 2));
        skipped = true;
        return std::vector<std::vector<Bytes>>{Confirm(sequence, Values(asked))};
    };
    CTaskBench again;
    again.script = once.Script();
    CSpiritGetAllParams restarted(again, kHost, kGhn, kKey);
    // 30 ms: the gap in the values, the restart beat at once; 530 ms: the sequence number
    // read again, and from there the whole read, 10 ms per answer.
    EXPECT_EQ(again.Run(restarted), 560u);
    EXPECT_TRUE(restarted.Successful());
    EXPECT_EQ(once.asked[eSeqNumRead], 2);
    EXPECT_EQ(restarted.GetParams().size(), 1u);
}

TEST(SpiritGetAllParams, UnusableAnswersEndTheReadWithoutSuccess) {
    // A null names function suits cases that never get as far as the names read, and a null
    // seqNumAnswer leaves the good answer of ScriptedGhn in place. The end is the time in ms at
    // which the task has to be complete.
    struct Case {
        const char* name;
        std::function<std::vector<std::vector<Bytes>>(uint16_t&)> names;
        std::function<std::vector<CTaskBench::Answer>(const Bytes&)> seqNumAnswer; // replaces the good one
        uint64_t end;
    };
    // The confirm is captured by value because the returned function outlives this call. Each
    // repeated read gets the same answer again.
    auto seqNumOnly = [](std::vector<Bytes> confirm) {
        return [confirm](const Bytes&) { return After(10, {confirm}); };
    };
    const std::string longName(1500, 'X');
    // Answers that do not fit are ignored, so the first three cases run out after 1500 ms. In the
    // wrap case 0xFFFF is accepted at 10 ms, 0x0000 is not taken as its successor, and the names
    // read runs out at 1510 ms. The overlong name arrives properly at 20 ms and ends the task
    // there and then.
    const std::vector<Case> cases = {
        {"two values for the sequence number", nullptr, seqNumOnly(Confirm(1, Values({"A.B", "C.D"}))), 1500},
        {"another device", nullptr, seqNumOnly(Confirm(1, Values({"A.B"}), true, 0x2911, kOtherGhn)), 1500},
        {"another transaction", nullptr, seqNumOnly(Confirm(1, Values({"A.B"}), true, 0x2912)), 1500},
        {"sequence wraps",
         [](uint16_t&) { return std::vector<std::vector<Bytes>>{Confirm(0x0000, Names({"A.B"}))}; },
         seqNumOnly(Confirm(0xFFFF, Values({"A.B"}))), 1510},
        {"a name no request can hold",
         [&](uint16_t& sequence) {
             return std::vector<std::vector<Bytes>>{Confirm(++sequence, Names({longName}))};
         },
         nullptr, 20},
    };
    for (const Case& c : cases) {
        ScriptedGhn ghn;
        ghn.names = c.names;
        CTaskBench bench;
        auto script = ghn.Script();
        // Sequence reads answered here bypass the script and are missing from its counts; other
        // requests go through to it.
        bench.script = [&](const Bytes& req) {
            if (c.seqNumAnswer && Asked(req) == eSeqNumRead)
                return c.seqNumAnswer(req);
            return script(req);
        };
        CSpiritGetAllParams task(bench, kHost, kGhn, kKey);
        EXPECT_EQ(bench.Run(task), c.end) << c.name;
        EXPECT_FALSE(task.Successful()) << c.name;
        EXPECT_EQ(ghn.asked[eValuesRead], 0) << c.name;
    }

    // A key that is neither empty nor 32 bytes builds no request: nothing is sent.
    CTaskBench bench;
    const unsigned char shortKey[5] = {1, 2, 3, 4, 5};
    CSpiritGetAllParams task(bench, kHost, kGhn, GhnTools::CfgLayerKey(shortKey, sizeof shortKey));
    // The failure comes at the first beat, before any time has passed, and not after a round of
    // waiting.
    EXPECT_EQ(bench.Run(task), 0u);
    EXPECT_FALSE(task.Successful());
    EXPECT_TRUE(bench.sent.empty());
    EXPECT_TRUE(bench.log.Has("request cannot be built"));
}

TEST(SpiritGetAllParams, AnEmptyNameListSucceedsAtOnceAndAnEndlessOneIsCut) {
    ScriptedGhn empty;
    // The confirm holds just the end entry: a complete list of no names. The task has nothing to
    // ask values for and is done after two answers, at 20 ms.
    empty.names = [](uint16_t& sequence) { return std::vector<std::vector<Bytes>>{Confirm(++sequence, {})}; };
    CTaskBench bench;
    bench.script = empty.Script();
    CSpiritGetAllParams task(bench, kHost, kGhn, kKey);
    EXPECT_EQ(bench.Run(task), 20u);
    EXPECT_TRUE(task.Successful());
    EXPECT_TRUE(task.GetParams().empty());
    EXPECT_EQ(empty.asked[eValuesRead], 0);

    // Listings beyond the cap end the task.
    ScriptedGhn endless;
    // Twenty confirms of 1000 names make 20000. The prefix differs per confirm, from "N0." to
    // "N19.", so no name repeats, and the numbers rise without a gap, which leaves the count as
    // the reason to stop.
    endless.names = [](uint16_t& sequence) {
        std::vector<std::vector<Bytes>> confirms;
        for (size_t k = 0; k < 20; ++k)
            confirms.push_back(
                Confirm(++sequence, Names(Numbered(1000, "N" + std::to_string(k) + ".")), false));
        return confirms;
    };
    CTaskBench flood;
    flood.script = endless.Script();
    CSpiritGetAllParams cut(flood, kHost, kGhn, kKey);
    // All twenty confirms are due at 20 ms, so the task ends in the pass that delivers them,
    // without waiting for an end entry.
    EXPECT_EQ(flood.Run(cut), 20u);
    EXPECT_FALSE(cut.Successful());
    EXPECT_TRUE(flood.log.Has("too many names"));
}
