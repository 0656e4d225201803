// The tone-map tasks on a fake clock: the simulator core answers in the plain and the
// single-stream V1 format; MIMO tone maps and the faults come from hand-built confirms.

#include "DiagnosticFixtures.h"
#include "SimFrame.h"
#include "TaskBench.h"
#include "tasks/CThunderGetRxToneMaps.h"
#include "tasks/CThunderGetTxToneMaps.h"

#include <gtest/gtest.h>

using namespace HomePlugAvTasks;
using namespace tasktest;

namespace {

// The two addresses repeat the MACs in Network(): living is the adapter that gets the requests,
// attic the peer whose tone maps are asked for.
const CMACAddress kLiving(0x00, 0xB0, 0x52, 0x10, 0x00, 0x01);
const CMACAddress kAttic(0x00, 0xB0, 0x52, 0x10, 0x00, 0x03);
// Each confirm type is its request type plus one, so 0xA070 is answered by 0xA071 and 0xA090 by
// 0xA091.
const uint16_t kTxReq = 0xA070, kRxReq = 0xA090;

// Only living gets a tone-map count and a station line, so the number passed in decides how many
// slots a task must read from it.
std::string Network(unsigned toneMaps) {
    return "adapter living\n family thunder\n mac 00:B0:52:10:00:01\n local\n password HomePlugAV\n"
           " tone-maps " +
           std::to_string(toneMaps) +
           "\n station 00:B0:52:10:00:03 160 150\n"
           "adapter attic\n family panther\n mac 00:B0:52:10:00:03\n password HomePlugAV\n";
}

// Two carriers share a byte and an odd count rounds up: six carriers of code 5 become three bytes
// of 0x55. The code must stay below 16, or the cast would cut it and mix the two halves.
Bytes Packed(size_t carriers, uint8_t code) {
    return Bytes((carriers + 1) / 2, static_cast<uint8_t>(code << 4 | code));
}

// A plain confirm whose carriers all carry `code`; receive: guard interval 3, gain 40.
Bytes PlainConfirm(bool rx, uint8_t status, uint8_t slot, uint8_t count, uint8_t code = 5,
                   const CMACAddress& from = kLiving) {
    Bytes f = sim::HpavVsHeader(kHost, from, rx ? 0xA091 : 0xA071);
    // The frame has its full fixed length whatever it carries. From byte 25 to 603 there are 578
    // bytes, just enough for 1155 carriers at two to a byte; a receive confirm adds two bytes for
    // the guard interval and the gain.
    f.resize(rx ? 605 : 603, 0);
    sim::Put8(f, 20, status);
    sim::Put8(f, 21, slot);
    sim::Put8(f, 22, count);
    // The carrier count says how much of the area counts. Only six carriers are declared, so the
    // zero bytes after the first three must not show up as carriers in a parsed entry.
    sim::Put16(f, 23, 6);
    sim::PutBytes(f, 25, Packed(6, code));
    if (rx) {
        sim::Put8(f, 603, 3);
        sim::Put8(f, 604, 40);
    }
    return f;
}

// Writes the lowest byte first: 1500, which is 0x5DC, goes out as DC 05 00 00.
void Append32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i, v >>= 8)
        b.push_back(static_cast<uint8_t>(v));
}

// A node is its type, the length of its value and the value. The length leaves out the eight bytes
// of type and length themselves.
Bytes Node(uint32_t type, const Bytes& value) {
    Bytes node;
    Append32(node, type);
    Append32(node, static_cast<uint32_t>(value.size()));
    node.insert(node.end(), value.begin(), value.end());
    return node;
}

// A stream node of `carriers` carriers coded `code`, with its average gain.
Bytes StreamNode(uint32_t stream, uint8_t agc, uint32_t carriers, uint8_t code) {
    // Inside the value the gain sits at byte 7, the carrier count at 8, the packed length at 12
    // and the carriers from 16 on. With 1500 carriers that makes 16 + 750 = 766 bytes.
    Bytes value(7, 0);
    value.push_back(agc);
    Append32(value, carriers);
    Append32(value, (carriers + 1) / 2);
    const Bytes packed = Packed(carriers, code);
    value.insert(value.end(), packed.begin(), packed.end());
    return Node(stream, value);
}

// The MIMO chain: streams of 1500 and 1400 carriers, a precoding matrix of six elements.
Bytes MimoChain(uint8_t code) {
    // The matrix value has the same seven leading bytes as a stream; byte 7 holds the grouping and
    // bytes 8 to 11 the element count.
    Bytes matrix(7, 0);
    matrix.push_back(4); // grouping
    Append32(matrix, 6);
    // The elements alternate between the two angles. The MIMO test expects 10, 12, 14 as psi and
    // 11, 13, 15 as theta, so six distinct values show up a wrong split.
    for (uint8_t e : {10, 11, 12, 13, 14, 15})
        matrix.push_back(e);
    // The node type tells the parts apart: 0 and 1 are the streams, 2 is the matrix. The second
    // stream gets another length, gain and code, so that mixed-up streams cannot pass unnoticed.
    Bytes body = StreamNode(0, 21, 1500, code);
    const Bytes second = StreamNode(1, 22, 1400, static_cast<uint8_t>(code + 1));
    const Bytes third = Node(2, matrix);
    body.insert(body.end(), second.begin(), second.end());
    body.insert(body.end(), third.begin(), third.end());
    Bytes chain;
    // The total length comes before the nodes and does not count itself: 774 + 724 + 26 = 1524
    // bytes.
    Append32(chain, static_cast<uint32_t>(body.size()));
    chain.insert(chain.end(), body.begin(), body.end());
    return chain;
}

// A V1 confirm of type 0 (six carriers coded `code`) or 2 (the MIMO chain), split into
// fragments when long; receive: guard interval 3, single-stream gain 40.
std::vector<Bytes> V1Confirm(bool rx, uint8_t status, uint8_t slot, uint8_t count, uint8_t type,
                             uint8_t code = 7) {
    Bytes f = sim::HpavV1VsHeader(kHost, kLiving, rx ? 0xA091 : 0xA071, sim::kIntellonOui);
    // The receive confirm has four more header bytes, which hold the guard interval at 44 and the
    // gain at 46, so its tone-map data starts at 48 instead of 44.
    const size_t area = rx ? 48 : 44;
    f.resize(area, 0);
    sim::Put8(f, 22, status);
    sim::Put8(f, 34, slot);
    sim::Put8(f, 35, type);
    sim::Put8(f, 36, count);
    if (rx) {
        sim::Put8(f, 44, 3);
        sim::Put8(f, 46, 40);
    }
    if (type == 0) {
        // Type 0 gives its carrier count in the header. For type 2 that field stays zero, since
        // each stream node brings its own count.
        sim::Put16(f, 38, 6);
        sim::PutBytes(f, area, Packed(6, code));
    } else {
        sim::PutBytes(f, area, MimoChain(code));
    }
    static uint8_t sequence = 0;
    // The number runs from 1 to 200 and then starts again at 1, never 0. As it is static,
    // successive confirms differ, also across tests, which keeps the fragments of one answer apart
    // from those of the next.
    sequence = static_cast<uint8_t>(sequence % 200 + 1);
    return sim::HpavFragments(f, 1000, sequence);
}

// A scripted adapter: which formats it answers, with which count and delay.
struct ScriptedAdapter {
    // The defaults describe the MIMO test: both formats answered, two tone maps, and the plain
    // answer 10 ms ahead of the V1 answer.
    bool plain = true;
    bool v1 = true;
    uint8_t type = 2;
    uint8_t count = 2;
    uint64_t plainDelay = 10;
    uint64_t v1Delay = 20;

    std::function<std::vector<CTaskBench::Answer>(const Bytes&)> Script() const {
        // The script works on a copy, so it stays valid when the ScriptedAdapter is changed or
        // gone.
        const ScriptedAdapter a = *this;
        return [a](const Bytes& req) {
            std::vector<CTaskBench::Answer> out;
            // Byte 14 of a request is the format version and the type follows at 15. The slot is
            // echoed from byte 26 of a plain request or byte 32 of a V1 request.
            const bool rx = sim::Get16(req, 15) == kRxReq;
            if (req[14] == 0 && a.plain)
                out.push_back({PlainConfirm(rx, 0, req[26], a.count), a.plainDelay});
            if (req[14] == 1 && a.v1)
                for (const Bytes& fragment : V1Confirm(rx, 0, req[32], a.count, a.type))
                    out.push_back({fragment, a.v1Delay});
            return out;
        };
    }
};

// The (version, slot) of every request sent.
std::vector<std::pair<int, int>> Requests(const CTaskBench& bench) {
    // The order is the order of sending, which lets the tests pin down when a task asks in both
    // formats and when in one.
    std::vector<std::pair<int, int>> requests;
    for (const Sent& s : bench.sent)
        requests.emplace_back(s.frame[14], s.frame[14] == 0 ? s.frame[26] : s.frame[32]);
    return requests;
}

typedef std::vector<std::pair<int, int>> RequestList;

} // namespace

TEST(ToneMapTasks, SimulatedAdaptersAreReadInTheFormatTheyAnswer) {
    struct Case {
        unsigned toneMaps;
        bool dropV1; // the adapter answers in the plain format only
        bool v1;
        size_t carriers;
        RequestList requests;
    };
    // With V1 answered, only slot 0 is asked in both formats and the later slots in V1 alone.
    // Without it the task still tries V1 for slot 1, hence four requests for two tone maps. A
    // single tone map ends after slot 0.
    const std::vector<Case> cases = {
        {2, false, true, 2880, {{1, 0}, {0, 0}, {1, 1}}},
        {2, true, false, 1155, {{1, 0}, {0, 0}, {1, 1}, {0, 1}}},
        {1, true, false, 1155, {{1, 0}, {0, 0}}},
        {3, false, true, 2880, {{1, 0}, {0, 0}, {1, 1}, {1, 2}}},
    };
    for (const Case& c : cases) {
        for (bool rx : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << c.toneMaps << (c.dropV1 ? " plain" : " both") << (rx ? " rx" : " tx"));
            CTaskBench bench;
            bench.LoadSim(Network(c.toneMaps));
            // A false return drops the answer, so only frames with version 0 get through to the
            // task.
            if (c.dropV1)
                bench.tamper = [](Bytes& answer) { return answer[14] == 0; };
            std::unique_ptr<CThunderToneMapTask> task;
            if (rx)
                task = std::make_unique<CThunderGetRxToneMaps>(bench, kHost, kLiving, kAttic);
            else
                task = std::make_unique<CThunderGetTxToneMaps>(bench, kHost, kLiving, kAttic);
            // The simulator answers without delay, so even the run over three slots takes no time
            // on the fake clock; any wait for a missing V1 answer would show here.
            EXPECT_EQ(bench.Run(*task), 0u);
            ASSERT_TRUE(task->Successful());
            EXPECT_EQ(task->IsV1ToneMap(), c.v1);
            EXPECT_FALSE(task->IsMimoToneMap());
            EXPECT_EQ(Requests(bench), c.requests);
            for (const Sent& s : bench.sent) {
                EXPECT_EQ(s.Type(), rx ? kRxReq : kTxReq);
                // The peer address stands six bytes before the slot in both formats: 20 and 26 in
                // the plain request, 26 and 32 in V1.
                EXPECT_EQ(sim::GetMac(s.frame, s.frame[14] == 0 ? 20 : 26), kAttic);
            }
            if (rx) {
                const auto& maps = static_cast<CThunderGetRxToneMaps&>(*task).GetToneMapData();
                ASSERT_EQ(maps.size(), c.toneMaps);
                for (const auto& m : maps) {
                    EXPECT_EQ(m.carriersStream0.size(), c.carriers);
                    // Guard interval 2 and gain 30 are the simulator's values; the hand-built
                    // confirms use 3 and 40.
                    EXPECT_EQ(m.guardIntervalLength, 2);
                    EXPECT_EQ(m.averageAgcStream0, 30);
                    EXPECT_TRUE(m.carriersStream1.empty());
                }
            } else {
                const auto& maps = static_cast<CThunderGetTxToneMaps&>(*task).GetToneMapData();
                ASSERT_EQ(maps.size(), c.toneMaps);
                for (const auto& m : maps) {
                    EXPECT_EQ(m.carriersStream0.size(), c.carriers);
                    EXPECT_EQ(static_cast<unsigned char>(m.carriersStream0[0]), 5); // 160 Mbit/s
                    EXPECT_TRUE(m.precodingMatrixPsi.empty());
                }
            }
        }
    }
}

TEST(ToneMapTasks, LogLinesTellTheFormatDecisions) {
    CTaskBench v1;
    v1.LoadSim(Network(2));
    CThunderGetRxToneMaps rx(v1, kHost, kLiving, kAttic);
    v1.Run(rx);
    // The times are stripped so that whole lines can be compared. The search proves that each line
    // is there, not the order in which they came.
    const std::string log = v1.log.TextWithoutTimes();
    for (const char* line :
         {"TX 00B052100001 AV RxToneMapV1 Req (Peer 00B052100003, TmSlot 0)\n",
          "TX 00B052100001 AV RxToneMap Req (Peer 00B052100003, TmSlot 0)\n",
          "RX 00B052100001 AV RxToneMapV1 Cnf (Status 0, TmSlot 0, NumTms 2, GiLen 2, AvAgc 30)\n",
          "-> switching to V1\n", "-> using V1 response for slot 1 (0)\n",
          "RX 00B052100001 AV RxToneMap Cnf (Status 0, TmSlot 0, NumTms 2, GiLen 2, AvAgc 30)\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;

    CTaskBench plain;
    plain.LoadSim(Network(2));
    // With the V1 answers dropped, the log must show slot 0 and slot 1 both taken from plain
    // answers, and the decision to give up on V1.
    plain.tamper = [](Bytes& answer) { return answer[14] == 0; };
    CThunderGetTxToneMaps tx(plain, kHost, kLiving, kAttic);
    plain.Run(tx);
    const std::string text = plain.log.TextWithoutTimes();
    for (const char* line :
         {"TX 00B052100001 AV ToneMapV1 Req (Peer 00B052100003, TmSlot 1)\n",
          "RX 00B052100001 AV ToneMap Cnf (Status 0, TmSlot 1, NumTms 2)\n",
          "-> using non-V1 response for slot 0\n", "-> no V1 response detected, stop trying\n",
          "-> using non-V1 response for slot 1\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(ToneMapTasks, MimoAnswersReplaceAnEarlierPlainEntryAndCarryBothStreams) {
    for (bool rx : {false, true}) {
        CTaskBench bench;
        ScriptedAdapter adapter; // the plain answer comes first, the V1 answer in fragments
        bench.script = adapter.Script();
        std::unique_ptr<CThunderToneMapTask> task;
        if (rx)
            task = std::make_unique<CThunderGetRxToneMaps>(bench, kHost, kLiving, kAttic);
        else
            task = std::make_unique<CThunderGetTxToneMaps>(bench, kHost, kLiving, kAttic);
        // 10 ms: the plain answer for slot 0 is taken, slot 1 asked in both formats; 20 ms:
        // the V1 answer for slot 0 starts over in MIMO, the plain slot-1 answer is ignored,
        // slot 1 is asked in V1 alone; 30 ms: the V1 answer for slot 1 ends the task.
        EXPECT_EQ(bench.Run(*task), 30u);
        ASSERT_TRUE(task->Successful());
        EXPECT_TRUE(task->IsV1ToneMap());
        EXPECT_TRUE(task->IsMimoToneMap());
        // Slot 1 is asked in V1 twice, at 10 ms and again at 20 ms after the restart. The answer
        // to the first of these is due at 30 ms and completes the task; the second would be
        // answered only at 40 ms.
        EXPECT_EQ(Requests(bench), (RequestList{{1, 0}, {0, 0}, {1, 1}, {0, 1}, {1, 1}}));
        EXPECT_NE(bench.log.Text().find("-> using non-V1 response for slot 0\n"),
                  std::string::npos); // taken, then dropped
        EXPECT_NE(bench.log.Text().find("-> using V1 response for slot 0 (2)\n"), std::string::npos);

        // The receive and transmit entries are different types with the same names for these
        // fields, so a generic lambda checks both. Exactly two entries prove that the plain slot-0
        // entry was replaced, not kept beside the MIMO one.
        auto check = [](const auto& maps) {
            ASSERT_EQ(maps.size(), 2u);
            for (const auto& m : maps) {
                ASSERT_EQ(m.carriersStream0.size(), 1500u);
                ASSERT_EQ(m.carriersStream1.size(), 1400u);
                EXPECT_EQ(static_cast<unsigned char>(m.carriersStream0.back()), 7);
                EXPECT_EQ(static_cast<unsigned char>(m.carriersStream1.front()), 8);
                EXPECT_EQ(m.precodingMatrixGrouping, 4);
                EXPECT_EQ(m.precodingMatrixPsi, (std::vector<unsigned char>{10, 12, 14}));
                EXPECT_EQ(m.precodingMatrixTheta, (std::vector<unsigned char>{11, 13, 15}));
            }
        };
        if (rx) {
            const auto& maps = static_cast<CThunderGetRxToneMaps&>(*task).GetToneMapData();
            check(maps);
            EXPECT_EQ(maps[0].guardIntervalLength, 3);
            // The gains come from the stream nodes. The single-stream gain of 40 in the header
            // must not be used for a MIMO answer.
            EXPECT_EQ(maps[0].averageAgcStream0, 21);
            EXPECT_EQ(maps[0].averageAgcStream1, 22);
        } else {
            check(static_cast<CThunderGetTxToneMaps&>(*task).GetToneMapData());
        }
    }
}

TEST(ToneMapTasks, AnswersThatDoNotFitTheCurrentSlotAreNotTaken) {
    struct Case {
        const char* name;
        std::function<std::vector<CTaskBench::Answer>(const Bytes&)> script;
        uint64_t end;
        size_t entries;
    };
    // Wraps a frame maker into a script whose answers arrive after 50 ms. That offset shows in the
    // end time as soon as one answer is taken.
    auto answer = [](std::function<std::vector<Bytes>(const Bytes&)> make) {
        return [make](const Bytes& req) {
            std::vector<CTaskBench::Answer> out;
            for (const Bytes& f : make(req))
                out.push_back({f, 50});
            return out;
        };
    };
    // A task that takes no answer ends at 1500 ms. In the last case the answer at 50 ms is taken
    // and the limit starts again for slot 1, so the end is 50 + 1500 = 1550 ms. A declared count
    // of zero does not finish the task.
    const std::vector<Case> cases = {
        {"silent", nullptr, 1500, 0},
        {"failure status",
         answer([](const Bytes& req) { return std::vector<Bytes>{PlainConfirm(false, 1, req[26], 1)}; }),
         1500, 0},
        {"another adapter", answer([](const Bytes& req) {
             return std::vector<Bytes>{PlainConfirm(false, 0, req[26], 1, 5, kAttic)};
         }),
         1500, 0},
        {"V1 for slot 1 while undecided", answer([](const Bytes& req) {
             return req[14] == 1 ? V1Confirm(false, 0, 1, 2, 0) : std::vector<Bytes>();
         }),
         1500, 0},
        {"zero tone maps declared, slot 1 unanswered", answer([](const Bytes& req) {
             return req[14] == 0 && req[26] == 0 ? std::vector<Bytes>{PlainConfirm(false, 0, 0, 0)}
                                                 : std::vector<Bytes>();
         }),
         1550, 1},
    };
    for (const Case& c : cases) {
        CTaskBench bench;
        bench.script = c.script;
        CThunderGetTxToneMaps task(bench, kHost, kLiving, kAttic);
        EXPECT_EQ(bench.Run(task), c.end) << c.name;
        EXPECT_FALSE(task.Successful()) << c.name;
        // A failed task may still hold entries, as the last case does, so the entries alone do not
        // tell a caller that the set is complete.
        EXPECT_EQ(task.GetToneMapData().size(), c.entries) << c.name;
        EXPECT_FALSE(task.IsV1ToneMap()) << c.name;
    }

    // An answer on another host interface is not taken.
    const CMACAddress otherHost(0x02, 0x00, 0x00, 0x00, 0x00, 0x02);
    CTaskBench bench;
    CThunderGetTxToneMaps task(bench, kHost, kLiving, kAttic);
    // Status, slot and sender all fit the task; only the interface and the destination address
    // differ, so nothing else can explain why it is ignored.
    Bytes elsewhere = PlainConfirm(false, 0, 0, 1);
    sim::PutMac(elsewhere, 0, otherHost);
    Indicate(task, otherHost, elsewhere);
    EXPECT_TRUE(task.GetToneMapData().empty());
    EXPECT_FALSE(task.Complete());
}

TEST(ToneMapTasks, AFinishedTaskKeepsItsEntries) {
    // A single plain tone map finishes the task with the format undecided; a late V1
    // answer for slot 0 must not start it over.
    CTaskBench bench;
    ScriptedAdapter adapter;
    adapter.v1 = false;
    adapter.count = 1;
    bench.script = adapter.Script();
    CThunderGetTxToneMaps task(bench, kHost, kLiving, kAttic);
    EXPECT_EQ(bench.Run(task), 10u);
    ASSERT_TRUE(task.Successful());
    // The late answer is a MIMO one with 1500 carriers in its first stream. If the task took it,
    // the six carriers checked below would be gone.
    for (const Bytes& fragment : V1Confirm(false, 0, 0, 1, 2))
        Indicate(task, kHost, fragment);
    EXPECT_FALSE(task.IsV1ToneMap());
    ASSERT_EQ(task.GetToneMapData().size(), 1u);
    EXPECT_EQ(task.GetToneMapData()[0].carriersStream0.size(), 6u);

    // An adapter that answers every slot and never reaches its count is asked once per
    // slot number, then given up.
    CTaskBench endless;
    endless.script = [](const Bytes& req) {
        if (req[14] != 0)
            return std::vector<CTaskBench::Answer>();
        // The slot is echoed but the declared count is 0, so no answer ever tells the task that it
        // has them all.
        return std::vector<CTaskBench::Answer>{{PlainConfirm(false, 0, req[26], 0), 0}};
    };
    CThunderGetTxToneMaps greedy(endless, kHost, kLiving, kAttic);
    EXPECT_EQ(endless.Run(greedy), 0u);
    EXPECT_FALSE(greedy.Successful());
    // The slot is a single byte, so numbers 0 to 255 give 256 entries. The task must stop there:
    // if it wrapped to slot 0, it would go on forever, as these answers cost no time on the clock.
    EXPECT_EQ(greedy.GetToneMapData().size(), 256u);
}
