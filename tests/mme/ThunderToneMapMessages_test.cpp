/*
 * Tests the tone-map messages in both header versions and both directions, from raw frame bytes to
 * lists of carrier values. Small builders assemble a chain of typed nodes, which V1Confirm places
 * into a frame, and the tests then damage a total, a node or a count. A broken chain makes the
 * whole confirm invalid, whereas a node with inconsistent counts leaves the confirm valid and
 * empties only its own part. The last test sends a large confirm through the reassembling
 * dispatcher in three fragments and reads it in the callback.
 */
#include "MmeTestFrames.h"
#include "mme/ThunderToneMapMessages.h"

#include <gtest/gtest.h>

using namespace HomePlugAvMMEs;
using namespace HomePlugAvMMEs::ThunderToneMapCharacteristicsCommon;
using vxtest::LE;
using vxtest::MmeFrame;

namespace {

const CMACAddress kPeer(0x00, 0xB0, 0x52, 0x0A, 0x0B, 0x0C);

typedef std::vector<unsigned char> Bytes;

// Writes the low 32 bits, lowest byte first, and ignores the rest. The 64-bit parameter takes a
// size() as well as extreme counts without a cast. As an example, 1200 becomes B0 04 00 00.
void Put32(Bytes& out, uint64_t v) {
    for (int i = 0; i < 4; ++i, v >>= 8)
        out.push_back(static_cast<unsigned char>(v));
}

// A node is a header of 8 bytes, type and then value length, followed by the value. The length
// leaves out the header, so an empty value still makes a node of 8 bytes.
Bytes Node(uint32_t type, const Bytes& value) {
    Bytes node;
    Put32(node, type);
    Put32(node, value.size());
    node.insert(node.end(), value.begin(), value.end());
    return node;
}

// The value of a stream node: AGC gain, carrier count C, carrier byte count B, carriers.
Bytes StreamValue(unsigned char agc, uint64_t carriers, uint64_t bytes, const Bytes& packed) {
    // Seven leading zero bytes put the gain at 7, the counts at 8 and 12 and the carriers at 16.
    // The counts are written as given and not derived from packed, so a test can make them
    // disagree with the data.
    Bytes value(7, 0);
    value.push_back(agc);
    Put32(value, carriers);
    Put32(value, bytes);
    value.insert(value.end(), packed.begin(), packed.end());
    return value;
}

// The value of a precoding node: grouping, element count E, elements.
Bytes MatrixValue(unsigned char grouping, uint64_t count, const Bytes& elements) {
    // The lead is the same as in a stream, but there is only one count, so the elements begin at
    // 12 instead of 16.
    Bytes value(7, 0);
    value.push_back(grouping);
    Put32(value, count);
    value.insert(value.end(), elements.begin(), elements.end());
    return value;
}

// The leading total covers the nodes but not its own four bytes. totalAdjust falsifies the total
// and leaves the nodes alone, and the signed sum lets it be negative: a body of 70 bytes with -1
// announces 69.
Bytes Chain(const std::vector<Bytes>& nodes, int64_t totalAdjust = 0) {
    Bytes body;
    for (const Bytes& node : nodes)
        body.insert(body.end(), node.begin(), node.end());
    Bytes chain;
    Put32(chain, static_cast<uint64_t>(static_cast<int64_t>(body.size()) + totalAdjust));
    chain.insert(chain.end(), body.begin(), body.end());
    return chain;
}

// Two stream nodes of 8 + 16 + 2 = 26 bytes and a matrix node of 8 + 12 + 5 = 25 make a body of 77
// and a chain of 81 bytes. Stream 0 has an odd count, so the high half of its last byte is unused.
Bytes GoodChain() {
    return Chain({Node(0, StreamValue(0x11, 3, 2, {0x21, 0x03})),
                  Node(1, StreamValue(0x22, 4, 2, {0x54, 0x76})),
                  Node(2, MatrixValue(7, 5, {10, 11, 12, 13, 14}))});
}

// A version-1 confirm of the given type with the chain or carriers at `area`, at least
// `size` bytes long.
MmeFrame V1Confirm(uint16_t mmtype, size_t area, unsigned char type, const Bytes& data, size_t size = 0) {
    // With size left at 0 the frame first holds just the bytes before the area and grows as the
    // data is written, so it ends with the last data byte. Shortening such a frame therefore cuts
    // into the data.
    MmeFrame frame(MmeFrame::V1VS, mmtype, std::max(size, area));
    // The slot at 34 is 5 and the tone-map count at 36 is 2. Type 0 between them means a single
    // stream and type 2 a chain.
    frame.Bytes(34, {5, type, 2});
    for (size_t i = 0; i < data.size(); ++i)
        frame.Bytes(area + i, {data[i]});
    return frame;
}

// Plain integers can be compared with literal lists and are printed readably when a test fails.
std::vector<int> Values(const std::vector<Carrier>& carriers) {
    return std::vector<int>(carriers.begin(), carriers.end());
}

} // namespace

TEST(ThunderToneMapMessages, Requests) {
    ThunderToneMapCharacteristics::CRequest tx(vxtest::kDevice, vxtest::kHost, kPeer, 3);
    ThunderRxToneMapCharacteristics::CRequest rx(vxtest::kDevice, vxtest::kHost, kPeer, 4);
    // The casts give both requests one element type, so the fields they share can be checked in a
    // single loop.
    for (const IPacket* request : {static_cast<const IPacket*>(&tx), static_cast<const IPacket*>(&rx)}) {
        ASSERT_EQ(request->Size(), 27u);
        EXPECT_EQ(request->Data()[14], 0);
        EXPECT_EQ(CMACAddress(request->Data() + 20), kPeer);
    }
    EXPECT_EQ(LE(tx, 15, 2), 0xA070u);
    EXPECT_EQ(LE(rx, 15, 2), 0xA090u);
    EXPECT_EQ(tx.Data()[26], 3);
    EXPECT_EQ(rx.Data()[26], 4);

    ThunderToneMapCharacteristicsV1::CRequest tx1(vxtest::kDevice, vxtest::kHost, kPeer, 5);
    ThunderRxToneMapCharacteristicsV1::CRequest rx1(vxtest::kDevice, vxtest::kHost, kPeer, 6);
    for (const IPacket* request : {static_cast<const IPacket*>(&tx1), static_cast<const IPacket*>(&rx1)}) {
        ASSERT_EQ(request->Size(), 34u);
        EXPECT_EQ(request->Data()[14], 1);
        EXPECT_EQ(LE(*request, 17, 2), 0u);
        EXPECT_EQ(request->Data()[19], 0x00);
        EXPECT_EQ(request->Data()[20], 0xB0);
        // Four zero bytes follow the vendor identifier. Together with the two fragmentation bytes
        // they move the peer address from 20 in version 0 to 26.
        EXPECT_EQ(LE(*request, 22, 4), 0u);
        EXPECT_EQ(CMACAddress(request->Data() + 26), kPeer);
        EXPECT_EQ(request->Data()[33], 0);
    }
    EXPECT_EQ(LE(tx1, 15, 2), 0xA070u);
    EXPECT_EQ(LE(rx1, 15, 2), 0xA090u);
    EXPECT_EQ(tx1.Data()[32], 5);
    EXPECT_EQ(rx1.Data()[32], 6);
}

TEST(ThunderToneMapMessages, Version0Confirms) {
    // Version 0 needs the full carrier area of 578 bytes, 25 + 578 = 603, even when only three
    // carriers are active.
    MmeFrame tx(MmeFrame::VS, 0xA071, 603);
    // Two carriers share a byte, low half first, so 0x21 0x43 holds 1, 2, 3 and 4. The count of 3
    // leaves the last one out.
    tx.Bytes(20, {0, 2, 4}).Set16(23, 3).Bytes(25, {0x21, 0x43});
    ASSERT_TRUE(ThunderToneMapCharacteristics::CConfirm::IsValid(tx));
    EXPECT_FALSE(ThunderToneMapCharacteristics::CConfirm::IsValid(tx.Shorter()));
    const ThunderToneMapCharacteristics::CConfirm txConfirm(tx);
    EXPECT_EQ(txConfirm.GetToneMapSlot(), 2);
    EXPECT_EQ(txConfirm.GetToneMapCount(), 4);
    EXPECT_EQ(Values(txConfirm.GetCarriers()), (std::vector<int>{1, 2, 3}));

    // The count of 2000 is limited to 1155. Index 1154 is even, so it is the low half of byte 25 +
    // 577 = 602, and the F of 0xF7 must not come back as a carrier.
    tx.Set16(23, 2000).Bytes(602, {0xF7});
    const ThunderToneMapCharacteristics::CConfirm many(tx);
    EXPECT_EQ(many.GetActiveCarrierCount(), 1155);
    const std::vector<Carrier> carriers = many.GetCarriers();
    ASSERT_EQ(carriers.size(), 1155u);
    EXPECT_EQ(carriers[1154], 7) << "the last carrier is the low half of the last byte";

    MmeFrame rx(MmeFrame::VS, 0xA091, 605);
    // The receive form appends the guard interval length at 603 and the average gain at 604 to the
    // same carrier area, which raises the minimum to 605.
    rx.Bytes(20, {1}).Set16(23, 1).Bytes(25, {0x0C}).Bytes(603, {9, 0x33});
    EXPECT_FALSE(ThunderRxToneMapCharacteristics::CConfirm::IsValid(rx.Shorter()));
    EXPECT_FALSE(ThunderToneMapCharacteristics::CConfirm::IsValid(rx)) << "other MMTYPE";
    ASSERT_TRUE(ThunderRxToneMapCharacteristics::CConfirm::IsValid(rx));
    const ThunderRxToneMapCharacteristics::CConfirm rxConfirm(rx);
    EXPECT_EQ(rxConfirm.GetStatus(), 1);
    EXPECT_EQ(Values(rxConfirm.GetCarriers()), std::vector<int>{12});
    EXPECT_EQ(rxConfirm.GetGuardIntervalLength(), 9);
    EXPECT_EQ(rxConfirm.GetAverageAGC(), 0x33);
}

TEST(ThunderToneMapMessages, Version1SingleStream) {
    // In version 1 the needed size follows the carrier count at 38: 100 carriers take 50 bytes, so
    // 44 + 50 = 94 is the shortest valid frame.
    MmeFrame frame = V1Confirm(0xA071, 44, 0, {0x21, 0x43}, 94);
    frame.Set16(38, 100);
    EXPECT_TRUE(ThunderToneMapCharacteristicsV1::CConfirm::IsValid(frame));
    EXPECT_FALSE(ThunderToneMapCharacteristicsV1::CConfirm::IsValid(frame.Shorter()));
    EXPECT_FALSE(ThunderToneMapCharacteristics::CConfirm::IsValid(frame)) << "version 0 test";
    const ThunderToneMapCharacteristicsV1::CConfirm confirm(frame);
    EXPECT_EQ(confirm.GetToneMapSlot(), 5);
    EXPECT_EQ(confirm.GetToneMapType(), 0);
    EXPECT_EQ(confirm.GetToneMapCount(), 2);
    EXPECT_EQ(confirm.GetActiveCarrierCount(0), 100);
    // Type 0 has one stream and no matrix. Asking for the second stream or the matrix gives zero
    // or an empty list instead of failing.
    EXPECT_EQ(confirm.GetActiveCarrierCount(1), 0);
    const std::vector<Carrier> carriers = confirm.GetCarriers(0);
    ASSERT_EQ(carriers.size(), 100u);
    EXPECT_EQ(Values(std::vector<Carrier>(carriers.begin(), carriers.begin() + 4)),
              (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(confirm.GetCarriers(1).empty());
    EXPECT_TRUE(confirm.GetPrecodingMatrixPsi().empty());
    EXPECT_EQ(confirm.GetPrecodingMatrixGrouping(), 0);

    // 3000 carriers take 1500 bytes, so the frame is long enough and passes, but the getters stop
    // at 2880. The count and the list have to use the same limit, or a loop over one would run
    // past the other.
    MmeFrame wide = V1Confirm(0xA071, 44, 0, {}, 44 + 1500);
    wide.Set16(38, 3000);
    ASSERT_TRUE(ThunderToneMapCharacteristicsV1::CConfirm::IsValid(wide));
    EXPECT_EQ(ThunderToneMapCharacteristicsV1::CConfirm(wide).GetActiveCarrierCount(0), 2880);
    EXPECT_EQ(ThunderToneMapCharacteristicsV1::CConfirm(wide).GetCarriers(0).size(), 2880u);

    // Too short whatever the type says; unknown types fail.
    for (unsigned char type : {0, 1, 2, 3}) {
        SCOPED_TRACE(type);
        EXPECT_FALSE(
            ThunderToneMapCharacteristicsV1::CConfirm::IsValid(V1Confirm(0xA071, 44, type, {}).Resize(40)));
    }
    // 200 bytes reach well past the start of the data area, so it is type 1 itself that is
    // refused.
    EXPECT_FALSE(ThunderToneMapCharacteristicsV1::CConfirm::IsValid(V1Confirm(0xA071, 200, 1, {})));

    // The receive form: data area at 48, GIL and AGC before it.
    MmeFrame rx = V1Confirm(0xA091, 48, 0, {0x65, 0x87});
    // Byte 44 is the guard interval length and byte 46 the gain. Four carriers then need two bytes
    // from 48 on.
    rx.Set16(38, 4).Bytes(44, {3, 0, 0x40});
    EXPECT_FALSE(ThunderRxToneMapCharacteristicsV1::CConfirm::IsValid(rx.Shorter()));
    ASSERT_TRUE(ThunderRxToneMapCharacteristicsV1::CConfirm::IsValid(rx));
    const ThunderRxToneMapCharacteristicsV1::CConfirm rxConfirm(rx);
    EXPECT_EQ(Values(rxConfirm.GetCarriers(0)), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(rxConfirm.GetGuardIntervalLength(), 3);
    EXPECT_EQ(rxConfirm.GetAverageAGC(0), 0x40);
    EXPECT_EQ(rxConfirm.GetAverageAGC(1), 0);
}

TEST(ThunderToneMapMessages, MimoChain) {
    const Bytes chain = GoodChain();
    MimoTlvNodes nodes;
    ASSERT_TRUE(ParseMimoTlvChain(chain.data(), chain.size(), &nodes));
    // The nodes point into the chain itself, at the start of each header, and node 0 follows the
    // total of four bytes. The pointers hold only while chain is neither changed nor destroyed.
    // The first byte of a header is the low byte of its type, hence 1 and 2 below.
    EXPECT_EQ(nodes.node[0], chain.data() + 4);
    EXPECT_EQ(nodes.node[1][0], 1);
    EXPECT_EQ(nodes.node[2][0], 2);
    // With a null output the call is a pure check of the chain.
    EXPECT_TRUE(ParseMimoTlvChain(chain.data(), chain.size(), nullptr));
    // Streams are numbered 0 and 1. Index 2 does exist as the matrix node, so it must be refused
    // here rather than returned as a stream.
    EXPECT_EQ(GetMimoChainTonmap(chain.data(), chain.size(), 2), nullptr);
    EXPECT_EQ(GetMimoChainTonmap(chain.data(), chain.size(), -1), nullptr);

    for (uint16_t mmtype : {0xA071, 0xA091}) {
        SCOPED_TRACE(mmtype);
        // The receive form places guard interval length and gain before the data, so its chain
        // starts four bytes later.
        const size_t area = mmtype == 0xA071 ? 44 : 48;
        const MmeFrame frame = V1Confirm(mmtype, area, 2, chain);
        const bool valid = mmtype == 0xA071 ? ThunderToneMapCharacteristicsV1::CConfirm::IsValid(frame)
                                            : ThunderRxToneMapCharacteristicsV1::CConfirm::IsValid(frame);
        ASSERT_TRUE(valid);
        // The cut removes the last matrix byte, so the chain total reaches beyond the frame.
        EXPECT_FALSE(ThunderToneMapCharacteristicsV1::CConfirm::IsValid(frame.Shorter()) ||
                     ThunderRxToneMapCharacteristicsV1::CConfirm::IsValid(frame.Shorter()));
    }
    const ThunderRxToneMapCharacteristicsV1::CConfirm rx(V1Confirm(0xA091, 48, 2, chain));
    EXPECT_EQ(rx.GetActiveCarrierCount(0), 3);
    EXPECT_EQ(rx.GetActiveCarrierCount(1), 4);
    EXPECT_EQ(rx.GetActiveCarrierCount(2), 0);
    EXPECT_EQ(Values(rx.GetCarriers(0)), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Values(rx.GetCarriers(1)), (std::vector<int>{4, 5, 6, 7}));
    // With a chain the gain comes from the node of each stream, not from the byte at 46 that the
    // single-stream form uses.
    EXPECT_EQ(rx.GetAverageAGC(0), 0x11);
    EXPECT_EQ(rx.GetAverageAGC(1), 0x22);
    EXPECT_EQ(rx.GetPrecodingMatrixGrouping(), 7);
    // Elements alternate, even positions for psi and odd ones for theta, so 10 to 14 splits into
    // three and two values.
    EXPECT_EQ(rx.GetPrecodingMatrixPsi(), (Bytes{10, 12, 14}));
    EXPECT_EQ(rx.GetPrecodingMatrixTheta(), (Bytes{11, 13}));

    const ThunderToneMapCharacteristicsV1::CConfirm tx(V1Confirm(0xA071, 44, 2, chain));
    EXPECT_EQ(Values(tx.GetCarriers(1)), (std::vector<int>{4, 5, 6, 7}));
    EXPECT_EQ(tx.GetPrecodingMatrixTheta(), (Bytes{11, 13}));
}

TEST(ThunderToneMapMessages, BrokenChainsDoNotParse) {
    // These three nodes are well formed by themselves, so the cases below break only the chain.
    // They have 25, 25 and 20 bytes, 70 together.
    const Bytes s0 = Node(0, StreamValue(0, 2, 1, {0x11}));
    const Bytes s1 = Node(1, StreamValue(0, 2, 1, {0x22}));
    const Bytes m = Node(2, MatrixValue(0, 0, {}));
    Bytes shortTotal = Chain({s0, s1, m});
    shortTotal.pop_back();
    // Eight zero bytes look like a fourth node of type 0 with an empty value, and the total
    // includes them. They must be refused because the chain has to end with node 2.
    Bytes leftOver = Chain({s0, s1, m, Bytes(8, 0)});
    Bytes huge = Chain({s0, s1, m});
    // Adding the four bytes of the total to 0xFFFFFFFF wraps to 3 in 32 bits, which would look as
    // if the chain fitted.
    huge[0] = huge[1] = huge[2] = huge[3] = 0xFF;
    Bytes hugeValue = Chain({s0, s1, m});
    // Offset 8 is the length field of node 0, after four bytes of total and four bytes of type.
    for (int i = 0; i < 4; ++i)
        hugeValue[8 + i] = 0xFF; // node 0 claims a value of 4 GiB
    struct Case {
        const char* name;
        Bytes chain;
    } cases[] = {
        {"total beyond the bytes", shortTotal},
        {"total of 4 GiB", huge},
        {"node value of 4 GiB", hugeValue},
        {"order 1, 0, 2", Chain({s1, s0, m})},
        {"two nodes", Chain({s0, s1})},
        {"bytes after node 2", leftOver},
        {"total one byte short of node 2", Chain({s0, s1, m}, -1)},
        {"fewer than four bytes", Bytes{0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parser is tried alone first and then through both confirms, so a confirm that
        // ignored the parser's answer would show up.
        EXPECT_FALSE(ParseMimoTlvChain(c.chain.data(), c.chain.size(), nullptr));
        EXPECT_FALSE(ThunderToneMapCharacteristicsV1::CConfirm::IsValid(V1Confirm(0xA071, 44, 2, c.chain)));
        EXPECT_FALSE(ThunderRxToneMapCharacteristicsV1::CConfirm::IsValid(V1Confirm(0xA091, 48, 2, c.chain)));
    }
}

TEST(ThunderToneMapMessages, InconsistentNodesYieldNothing) {
    const Bytes matrix = Node(2, MatrixValue(1, 2, {1, 2}));
    const Bytes good1 = Node(1, StreamValue(0, 2, 1, {0x21}));
    // The carriers field is the count expected for stream 0. C carriers need (C + 1) / 2 bytes, so
    // 11 need 6 and five are too few. The extreme values aim at 32-bit arithmetic: 0xFFFFFFFF + 1
    // and 0xFFFFFFF0 + 16 both wrap to 0 and would then seem to fit.
    struct Case {
        const char* name;
        Bytes stream0;
        size_t carriers;
    } cases[] = {
        {"C = 11 with B = 6", Node(0, StreamValue(0, 11, 6, Bytes(6, 0x11))), 11},
        {"C = 11 with B = 5", Node(0, StreamValue(0, 11, 5, Bytes(5, 0x11))), 0},
        {"B beyond the value", Node(0, StreamValue(0, 2, 4, Bytes(1, 0x11))), 0},
        {"C of 4 G carriers", Node(0, StreamValue(0, 0xFFFFFFFF, 1, {0x11})), 0},
        {"B of 4 GiB", Node(0, StreamValue(0, 2, 0xFFFFFFF0, {0x11})), 0},
        {"value too short for the counts", Node(0, Bytes(10, 0)), 0},
        {"empty value", Node(0, Bytes()), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes chain = Chain({c.stream0, good1, matrix});
        const MmeFrame frame = V1Confirm(0xA071, 44, 2, chain);
        // Parsing the chain checks the headers and their order, not the counts inside a value. A
        // valid confirm may therefore still have a stream without carriers.
        ASSERT_TRUE(ThunderToneMapCharacteristicsV1::CConfirm::IsValid(frame)) << "the chain itself parses";
        const ThunderToneMapCharacteristicsV1::CConfirm confirm(frame);
        EXPECT_EQ(confirm.GetActiveCarrierCount(0), c.carriers);
        EXPECT_EQ(confirm.GetCarriers(0).size(), c.carriers);
        EXPECT_EQ(confirm.GetCarriers(1).size(), 2u) << "the other stream is unaffected";
    }

    // Matrix elements beyond the node: no matrix, no grouping.
    for (uint64_t count : {uint64_t{3}, uint64_t{0xFFFFFFFF}}) {
        const Bytes chain =
            Chain({Node(0, StreamValue(0, 2, 1, {0x21})), good1, Node(2, MatrixValue(9, count, {1, 2}))});
        const ThunderToneMapCharacteristicsV1::CConfirm confirm(V1Confirm(0xA071, 44, 2, chain));
        EXPECT_TRUE(confirm.GetPrecodingMatrixPsi().empty());
        EXPECT_TRUE(confirm.GetPrecodingMatrixTheta().empty());
        // The node does store a grouping of 9, but it is withheld together with the elements it
        // belongs to.
        EXPECT_EQ(confirm.GetPrecodingMatrixGrouping(), 0);
        EXPECT_EQ(GetMimoPrecodingMatrix(chain.data(), chain.size()), nullptr);
    }
    const Bytes elements = {0, 1, 2, 3, 4};
    // With an odd number of elements psi gets one more than theta.
    EXPECT_EQ(MimoPrecodingMatrixByType(5, elements.data(), ePsi), (Bytes{0, 2, 4}));
    EXPECT_EQ(MimoPrecodingMatrixByType(5, elements.data(), eTheta), (Bytes{1, 3}));
    EXPECT_TRUE(MimoPrecodingMatrixByType(0, elements.data(), ePsi).empty());
}

TEST(ThunderToneMapMessages, CarrierIterator) {
    const unsigned char packed[] = {0x21, 0x43, 0x65};
    // The second argument counts carriers, not bytes. Index 1 is the high half of 0x21, and the
    // next step moves on to the low half of 0x43.
    ModCarrierIter it(packed, 1);
    EXPECT_EQ(static_cast<int>(*it), 2);
    ++it;
    EXPECT_EQ(static_cast<int>(*it), 3);
    // Inequality compares positions, so an iterator built with the carrier count serves as the
    // end.
    EXPECT_TRUE(it != ModCarrierIter(packed, 3));
    it++;
    EXPECT_FALSE(it != ModCarrierIter(packed, 3));
    // Five carriers take two and a half bytes, so the 6 in the high half of the last byte is left
    // out.
    EXPECT_EQ(Values(CarrierVector(packed, 5)), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(CarrierVector(packed, 0).empty());
}

#include "mme/HomePlugAvReassemblingDispatcher.h"

namespace {

// Keeps the carriers of the receive tone maps it is given.
class ToneMapReader : public CReassemblingDispatcher {
public:
    // Receives two entries for each confirm, stream 0 and then stream 1, even if a stream is
    // empty. Its size therefore also tells how often the callback ran.
    std::vector<std::vector<int>> streams;

private:
    // Runs once the dispatcher has a complete confirm. The values are copied out as integers, so
    // nothing kept here refers to r after the return.
    void OnThunderRxToneMapCharacteristicsV1Confirm(
        const CMACAddress&, const ThunderRxToneMapCharacteristicsV1::CConfirm& r) override {
        streams.push_back(Values(r.GetCarriers(0)));
        streams.push_back(Values(r.GetCarriers(1)));
    }
};

} // namespace

TEST(ThunderToneMapMessages, FragmentedMimoConfirmIsRebuilt) {
    // Node 0 takes 8 + 16 + 600 = 624 bytes and the whole frame 724. The carriers of stream 0 run
    // from 76 to 675, so both cuts fall inside them and stream 1 arrives entirely in the last
    // fragment.
    const Bytes packed(600, 0x21);
    const Bytes chain =
        Chain({Node(0, StreamValue(1, 1200, 600, packed)), Node(1, StreamValue(2, 3, 2, {0x54, 0x06})),
               Node(2, MatrixValue(0, 2, {1, 2}))});
    const MmeFrame whole = V1Confirm(0xA091, 48, 2, chain);
    ASSERT_TRUE(ThunderRxToneMapCharacteristicsV1::CConfirm::IsValid(whole));

    // Three fragments: the first keeps the header, the others carry bytes from 19 on.
    const size_t cut1 = 400, cut2 = 500;
    // The reference bytes points into copy, so copy has to live as long as the lambda below is
    // used.
    MmeFrame copy(whole);
    const std::vector<unsigned char>& bytes = copy.Raw();
    auto fragment = [&](unsigned char index, size_t from, size_t to) {
        MmeFrame frame(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 19));
        // The low half of byte 18 is the index of the fragment, and the high half is 2, the index
        // of the last one. Byte 17 is the same in all three.
        frame.Bytes(17, {0x33, static_cast<unsigned char>(0x20 | index)});
        // The slices adjoin and the first begins at 19, right after the repeated header, so no
        // payload byte is lost or sent twice.
        frame.Raw().insert(frame.Raw().end(), bytes.begin() + from, bytes.begin() + to);
        return frame;
    };
    ToneMapReader reader;
    // A fragment that completes nothing still returns true. The result does not show that a
    // message was delivered, which is why the list is checked to be empty after the second one.
    EXPECT_TRUE(reader.Dispatch(vxtest::kHost, fragment(0, 19, cut1)));
    EXPECT_TRUE(reader.Dispatch(vxtest::kHost, fragment(1, cut1, cut2)));
    EXPECT_TRUE(reader.streams.empty());
    EXPECT_TRUE(reader.Dispatch(vxtest::kHost, fragment(2, cut2, bytes.size())));
    ASSERT_EQ(reader.streams.size(), 2u);
    EXPECT_EQ(reader.streams[0].size(), 1200u);
    // Index 1199 is odd, so it is the high half of the last 0x21, a byte that came with the third
    // fragment.
    EXPECT_EQ(reader.streams[0][1199], 2);
    EXPECT_EQ(reader.streams[1], (std::vector<int>{4, 5, 6}));
}
