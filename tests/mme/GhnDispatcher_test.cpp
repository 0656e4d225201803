/*
 * Feeds hand-built G.hn frames to the dispatchers and checks which handler each one reaches, which
 * frames are refused, and how segmented messages are joined. A recorder overrides the handlers and
 * notes their names, so a test compares what ran with what it expected. The reassembling
 * dispatcher keeps unfinished messages between calls, so the order of the Dispatch calls within
 * its tests matters. The last tests cover the coexistence announcement, which travels over the
 * HomePlug AV dispatcher, and a request task that is completed by a received confirm.
 */
#include "GhnTestFrames.h"
#include "mme/GhnHpavCoexDiscover.h"
#include "mme/GhnRequestResponseHelper.h"
#include "mme/HomePlugAvDispatcher.h"
#include "support/LogCapture.h"

#include <cstdio>
#include <gtest/gtest.h>

using namespace GhnMMs;
using vxtest::ByteVector;
using vxtest::kGhnDevice;
using vxtest::kHost;
using vxtest::MmeFrame;

namespace {

// Records which handler saw which frame.
template <class Base>
class Recorder : public Base {
public:
    // Names in call order; comparing the whole list also shows that no second handler ran for the
    // same frame.
    std::vector<std::string> calls;
    std::vector<ByteVector> confirms; // the raw record of each configuration-layer confirm
    // Filled by the configuration-layer read handler, so that a test can count the parameters that
    // survived reassembly.
    LCMP::ParamMap params;

    void OnLCMPReadTopoTableConfirm(const CMACAddress&, const LCMP::ReadTopoTable::CConfirm&) override {
        calls.push_back("ReadTopoTable");
    }
    void OnLCMPReadCfgLayerConfirm(const CMACAddress& adapter,
                                   const LCMP::ReadCfgLayer::CConfirm& c) override {
        calls.push_back("ReadCfgLayer");
        EXPECT_EQ(adapter, kHost);
        const unsigned char* data = reinterpret_cast<const unsigned char*>(&c.Data());
        // Copies the 22 header bytes and the complete payload length from the start of the record,
        // which requires header and payload to lie in one contiguous block.
        confirms.emplace_back(data, data + 22 + c.Data().hdr.completeLen());
        c.GetParams({}, params);
    }
    void OnLCMPWriteCfgLayerConfirm(const CMACAddress&, const LCMP::WriteCfgLayer::CConfirm&) override {
        calls.push_back("WriteCfgLayer");
    }
    void OnSpiritMacDiscoverResponse(const CMACAddress&, const SpiritMacDiscover::CResponse&) override {
        calls.push_back("MacDiscover");
    }
    void OnSpiritFirmwareServerInvitation(const CMACAddress&,
                                          const SpiritFirmwareServer::CInvitation&) override {
        calls.push_back("Invitation");
    }
    void OnSpiritFirmwareServerClientReady(const CMACAddress&,
                                           const SpiritFirmwareServer::CClientReady&) override {
        calls.push_back("ClientReady");
    }
    void OnSpiritFirmwareServerDataAck(const CMACAddress&, const SpiritFirmwareServer::CDataAck&) override {
        calls.push_back("DataAck");
    }
    void OnSpiritFirmwareServerEndTxOk(const CMACAddress&, const SpiritFirmwareServer::CEndTxOk&) override {
        calls.push_back("EndTxOk");
    }
    void OnUnknownMme(const CMACAddress&, const IPacket&) override { calls.push_back("Unknown"); }
};

// Builds an 802.3 frame with a length instead of an Ethernet type: 60 bytes give 46 in byte 13.
// Byte 12 stays 0, so `size` must lie between 22 and 269. The LLC/SNAP header with the OUI 00 13
// 9D follows, then the message class at byte 20 and the id at byte 21; the rest is zero.
MmeFrame Snap(unsigned char messageClass, unsigned char id, size_t size) {
    MmeFrame frame(ByteVector(size, 0));
    frame.Put(0, kHost).Put(6, kGhnDevice).Bytes(12, {0x00, static_cast<unsigned char>(size - 14)});
    frame.Bytes(14, {0xAA, 0xAA, 0x03, 0x00, 0x13, 0x9D, messageClass, id});
    return frame;
}

ByteVector Payload(size_t size, unsigned char fill) {
    return ByteVector(size, fill);
}

} // namespace

// Pairs each frame with the handler it must reach. Near misses are included: a nonzero field at
// byte 28, one byte too few, or a changed last OUI byte at 19 turn a known message into an unknown
// one.
TEST(GhnDispatcher, EachMessageReachesItsHandler) {
    ByteVector list = vxtest::List({});
    ByteVector topo = {0x10, 3, 0, 0x1E, 0, 0};
    struct Case {
        const char* handler;
        MmeFrame frame;
    } cases[] = {
        {"ReadTopoTable", vxtest::LcmpFrame(0x161, vxtest::ConfirmPayload(2, topo, topo.size()))},
        {"ReadCfgLayer", vxtest::CfgConfirm(0x161, list)},
        {"WriteCfgLayer", vxtest::CfgConfirm(0x163, list)},
        {"Unknown", vxtest::CfgConfirm(0x165, list)},
        {"Unknown", vxtest::LcmpFrame(0x161, {}, 0x01)}, // a lone segment
        {"MacDiscover", Snap(12, 2, 60)},
        {"Invitation", Snap(11, 0, 32)},
        {"Unknown", Snap(11, 0, 32).Bytes(28, {0, 0, 1, 0})},
        {"ClientReady", Snap(11, 2, 32)},
        {"DataAck", Snap(11, 4, 40)},
        {"EndTxOk", Snap(11, 7, 32)},
        {"Unknown", Snap(11, 7, 31)},
        {"Unknown", Snap(11, 7, 32).Bytes(19, {0x9E})},
    };
    for (const Case& c : cases) {
        // A new recorder for each case keeps `calls` down to that one frame.
        Recorder<CDispatcher> dispatcher;
        // Dispatch returns true for the unknown ones as well: the result says that the frame
        // belongs to this protocol, not that it was decoded.
        EXPECT_TRUE(dispatcher.Dispatch(kHost, c.frame)) << c.handler;
        EXPECT_EQ(dispatcher.calls, std::vector<std::string>{c.handler});
    }
}

// A refused frame returns false and reaches no handler, not even the one for unknown messages, so
// that another dispatcher can be offered it. Broadcast frames are accepted like those addressed to
// the host.
TEST(GhnDispatcher, ForeignFramesAreNotClaimed) {
    Recorder<CDispatcher> dispatcher;
    MmeFrame toOther = vxtest::CfgConfirm(0x161, vxtest::List({}));
    toOther.Put(0, vxtest::kOther);
    MmeFrame broadcast = vxtest::CfgConfirm(0x161, vxtest::List({}));
    broadcast.Put(0, CMACAddress::Broadcast());
    MmeFrame otherType = vxtest::CfgConfirm(0x161, vxtest::List({}));
    // 0x88E1 is the HomePlug AV Ethernet type, so this frame belongs to another dispatcher
    // although the rest of it is unchanged.
    otherType.Bytes(12, {0x88, 0xE1});
    MmeFrame snapToOther = Snap(11, 2, 32).Put(0, vxtest::kOther);
    MmeFrame lengthTooBig = Snap(11, 2, 32).Bytes(12, {0x00, 0x13}); // 19 bytes announced, 18 present

    EXPECT_FALSE(dispatcher.Dispatch(kHost, toOther));
    EXPECT_FALSE(dispatcher.Dispatch(kHost, otherType));
    EXPECT_FALSE(dispatcher.Dispatch(kHost, snapToOther));
    EXPECT_FALSE(dispatcher.Dispatch(kHost, lengthTooBig));
    // An Ethernet header takes 14 bytes, so 13 cannot hold even the type field.
    EXPECT_FALSE(dispatcher.Dispatch(kHost, MmeFrame(ByteVector(13, 0))));
    EXPECT_TRUE(dispatcher.calls.empty());
    EXPECT_TRUE(dispatcher.Dispatch(kHost, broadcast));
    EXPECT_EQ(dispatcher.calls, std::vector<std::string>{"ReadCfgLayer"});
}

TEST(GhnDispatcher, PaddedFrameIsValidButASegmentIsNot) {
    // 22 header bytes and 20 payload bytes make 42; filling up to 60 gives the padding a short
    // Ethernet frame gets on the wire, and it must not make the message invalid.
    MmeFrame frame = vxtest::LcmpFrame(0x161, Payload(20, 0));
    frame.Resize(60);
    EXPECT_TRUE(MMH::IsValid(frame, 0x161));
    EXPECT_FALSE(MMH::IsValid(frame, 0x163));
    // Byte 18 holds the segment index in its high four bits and the last index in its low four.
    // 0x01 means the first of two segments, which is not a message by itself.
    frame.Bytes(18, {0x01});
    EXPECT_FALSE(MMH::IsValid(frame, 0x161));
    // A reassembled message carries exactly its complete length.
    MmeFrame whole = vxtest::LcmpFrame(0x161, Payload(20, 0), 0x10);
    // With a last index of 0 the high four bits of byte 18 extend the 12-bit length instead of
    // naming a segment: 0x10 adds 1 * 4096 to the 20 bytes.
    EXPECT_EQ(MMH::CompleteLen(whole), 4096u + 20);
    whole.Resize(22 + 4096 + 20);
    EXPECT_TRUE(MMH::IsValid(whole, 0x161));
    // One byte more is refused here, while the short frame above could carry padding.
    whole.Resize(whole.Size() + 1);
    EXPECT_FALSE(MMH::IsValid(whole, 0x161));
}

// Splits one confirm into three frames, checks that nothing is delivered before the last one, then
// compares the rebuilt record with the original payload byte by byte.
TEST(GhnDispatcher, SegmentsAreJoinedInOrder) {
    // Three segments of one read confirm: the list split across them.
    ByteVector entries;
    for (int i = 0; i < 40; ++i)
        entries = vxtest::Concat({entries, vxtest::ParamEntry(0x24, "NODE.PARAM." + std::to_string(i), 0, 10,
                                                              std::string(40, 'a' + i % 26))});
    ByteVector payload = vxtest::ConfirmPayload(3, vxtest::List(entries), vxtest::List(entries).size());
    ASSERT_GT(payload.size(), 2000u);
    // The division rounds down, so the last part takes the remainder. The cuts ignore entry
    // boundaries, which means a parameter may be split between two segments.
    size_t third = payload.size() / 3;
    ByteVector parts[3] = {ByteVector(payload.begin(), payload.begin() + static_cast<long>(third)),
                           ByteVector(payload.begin() + static_cast<long>(third),
                                      payload.begin() + static_cast<long>(2 * third)),
                           ByteVector(payload.begin() + static_cast<long>(2 * third), payload.end())};
    vxtest::CLogCapture log;
    Recorder<CReassemblingDispatcher> dispatcher;
    // 0x02, 0x12 and 0x22 are segments 0, 1 and 2 with last index 2. The shared sequence number
    // 0x0105 ties them to one message.
    EXPECT_TRUE(dispatcher.Dispatch(kHost, vxtest::LcmpFrame(0x161, parts[0], 0x02, 0x0105)));
    EXPECT_TRUE(dispatcher.Dispatch(kHost, vxtest::LcmpFrame(0x161, parts[1], 0x12, 0x0105)));
    // Counts messages, not segments: two segments have arrived for one unfinished message.
    EXPECT_EQ(dispatcher.PendingCount(), 1u);
    EXPECT_TRUE(dispatcher.calls.empty());
    EXPECT_TRUE(dispatcher.Dispatch(kHost, vxtest::LcmpFrame(0x161, parts[2], 0x22, 0x0105)));
    EXPECT_EQ(dispatcher.PendingCount(), 0u);
    ASSERT_EQ(dispatcher.calls, std::vector<std::string>{"ReadCfgLayer"});
    // The names differ by their number, so 40 entries in the map mean that none was lost or
    // overwrote another.
    EXPECT_EQ(dispatcher.params.size(), 40u);
    // The rebuilt message: the first header with the whole length, then all payloads.
    const ByteVector& whole = dispatcher.confirms[0];
    EXPECT_EQ(whole.size(), 22 + payload.size());
    EXPECT_EQ(ByteVector(whole.begin() + 22, whole.end()), payload);
    // Twelve bits of length are compared, so this holds while the payload stays below 4096 bytes;
    // a longer list would need the high bits of byte 18 as well.
    EXPECT_EQ(whole[14] | (whole[15] & 0x0F) << 8, static_cast<int>(payload.size()));
    // Index and last index are cleared, which makes the rebuilt message look like one that was
    // never segmented.
    EXPECT_EQ(whole[18], 0);
    char expected[512];
    // The totals grow with each segment: one third, two thirds, then the whole payload including
    // the remainder.
    std::snprintf(expected, sizeof expected,
                  "[mmh] 020000000001 02139D000007 0161 0105 0 2 first segment %zu bytes total\n"
                  "[mmh] 020000000001 02139D000007 0161 0105 1 2 next segment %zu bytes total\n"
                  "[mmh] 020000000001 02139D000007 0161 0105 2 2 next segment %zu bytes total\n",
                  third, 2 * third, payload.size());
    EXPECT_EQ(log.TextWithoutTimes(), expected);
}

// Segments that do not continue a pending message are still claimed, so Dispatch returns true
// throughout and the outcome shows in the log and the pending count.
TEST(GhnDispatcher, SegmentErrorsAreLoggedAndDropped) {
    vxtest::CLogCapture log;
    Recorder<CReassemblingDispatcher> dispatcher;
    EXPECT_TRUE(dispatcher.Dispatch(kHost, vxtest::LcmpFrame(0x161, Payload(10, 1), 0x12))); // no first
    EXPECT_TRUE(dispatcher.Dispatch(kHost, vxtest::LcmpFrame(0x161, Payload(10, 1), 0x02))); // first
    EXPECT_TRUE(dispatcher.Dispatch(kHost, vxtest::LcmpFrame(0x161, Payload(10, 1), 0x22))); // gap
    // Index 2 after index 0 discards the whole message, including the first segment that was
    // already stored.
    EXPECT_EQ(dispatcher.PendingCount(), 0u);
    EXPECT_TRUE(dispatcher.Dispatch(kHost, vxtest::LcmpFrame(0x161, Payload(10, 1), 0x02))); // first
    // A repeated first segment replaces the pending one: the log counts 12 bytes, not 10 + 12.
    EXPECT_TRUE(dispatcher.Dispatch(kHost, vxtest::LcmpFrame(0x161, Payload(12, 1), 0x02))); // restarts
    // Index 1 would be next, but the last index is 3 where the first segment said 2, so the
    // message is dropped.
    EXPECT_TRUE(dispatcher.Dispatch(kHost, vxtest::LcmpFrame(0x161, Payload(10, 1), 0x13))); // other count
    EXPECT_TRUE(
        dispatcher.Dispatch(kHost, vxtest::LcmpFrame(0x161, Payload(10, 1), 0x01, 1))); // first, seq 1
    EXPECT_TRUE(
        dispatcher.Dispatch(kHost, vxtest::LcmpFrame(0x161, Payload(10, 1), 0x01, 2))); // first, seq 2
    // The messages with sequence numbers 1 and 2 are kept apart although all else in their headers
    // is equal; the one with sequence 0 was flushed before.
    EXPECT_EQ(dispatcher.PendingCount(), 2u);
    EXPECT_TRUE(dispatcher.calls.empty());
    EXPECT_EQ(log.TextWithoutTimes(),
              "[mmh] 020000000001 02139D000007 0161 0000 1 2 unknown non-first segment, ignoring\n"
              "[mmh] 020000000001 02139D000007 0161 0000 0 2 first segment 10 bytes total\n"
              "[mmh] 020000000001 02139D000007 0161 0000 2 2 unexpected segment, flush pending segments\n"
              "[mmh] 020000000001 02139D000007 0161 0000 0 2 first segment 10 bytes total\n"
              "[mmh] 020000000001 02139D000007 0161 0000 0 2 first segment 12 bytes total\n"
              "[mmh] 020000000001 02139D000007 0161 0000 1 3 unexpected segment, flush pending segments\n"
              "[mmh] 020000000001 02139D000007 0161 0001 0 1 first segment 10 bytes total\n"
              "[mmh] 020000000001 02139D000007 0161 0002 0 1 first segment 10 bytes total\n");
    // Unsegmented frames pass straight to the decoders, without log.
    EXPECT_TRUE(dispatcher.Dispatch(kHost, vxtest::CfgConfirm(0x163, vxtest::List({}))));
    EXPECT_EQ(dispatcher.calls, std::vector<std::string>{"WriteCfgLayer"});
}

// Unfinished messages could otherwise pile up without end, and one message could grow past its
// record; both limits are checked here.
TEST(GhnDispatcher, ReassemblyIsBounded) {
    vxtest::CLogCapture log;
    Recorder<CReassemblingDispatcher> dispatcher;
    // Each frame is the first of two segments whose second never arrives, so nothing but the limit
    // keeps the count down.
    for (unsigned short sequence = 0; sequence < 100; ++sequence)
        dispatcher.Dispatch(kHost, vxtest::LcmpFrame(0x161, Payload(8, 0), 0x01, sequence));
    EXPECT_EQ(dispatcher.PendingCount(), CReassemblingDispatcher::cMaxPending);
    // Sixteen segments of 4095 bytes would outgrow the confirm record: dropped.
    for (unsigned index = 0; index < 16; ++index)
        dispatcher.Dispatch(kHost, vxtest::LcmpFrame(0x161, Payload(4095, 0),
                                                     static_cast<unsigned char>(index << 4 | 15), 999));
    // Indices 0 to 15 are the most that four bits can name: 16 * 4095 = 65520 bytes in total. The
    // message is dropped before completion, so no handler sees it.
    EXPECT_TRUE(dispatcher.calls.empty());
    EXPECT_NE(log.TextWithoutTimes().find("message too long, flush pending segments\n"), std::string::npos);
}

// Falling sequence numbers make age and key order disagree. Dropping the lowest key would remove
// 101 when 100 arrives, whereas the oldest message is the one with the highest number.
TEST(GhnDispatcher, ReassemblyDropsTheOldestMessageNotTheLowestKey) {
    vxtest::CLogCapture log;
    Recorder<CReassemblingDispatcher> dispatcher;
    // One message more than the limit, with falling sequence numbers: the first one started
    // has the highest key.
    const unsigned short newest = 100;
    const unsigned short oldest = newest + CReassemblingDispatcher::cMaxPending;
    // The first segment already carries a complete confirm, so an empty second segment is enough
    // to finish the message later.
    const ByteVector kEmptyConfirm = vxtest::ConfirmPayload(3, vxtest::List({}), vxtest::List({}).size());
    // Starts one message more than the limit. The counter is unsigned, so `newest` must stay above
    // 0: with 0 the condition would hold forever.
    for (unsigned short sequence = oldest; sequence >= newest; --sequence)
        dispatcher.Dispatch(kHost, vxtest::LcmpFrame(0x161, kEmptyConfirm, 0x01, sequence));
    EXPECT_EQ(dispatcher.PendingCount(), CReassemblingDispatcher::cMaxPending);
    EXPECT_NE(log.TextWithoutTimes().find("[mmh] too many pending segmented messages, dropping the oldest\n"),
              std::string::npos);

    // Every message but the oldest can still be completed.
    for (unsigned short sequence : {newest, static_cast<unsigned short>(newest + 1), oldest})
        dispatcher.Dispatch(kHost, vxtest::LcmpFrame(0x161, {}, 0x11, sequence));
    EXPECT_EQ(dispatcher.calls, (std::vector<std::string>{"ReadCfgLayer", "ReadCfgLayer"}));
    // 0x0074 is 116, that is 100 plus a limit of 16, so this text has to change together with
    // cMaxPending.
    EXPECT_NE(log.TextWithoutTimes().find(" 0161 0074 1 1 unknown non-first segment, ignoring\n"),
              std::string::npos)
        << log.TextWithoutTimes();
}

TEST(GhnDispatcher, CoexistenceAnnouncement) {
    SpiritHpavCoexDiscover::CRequest built(kGhnDevice);
    ASSERT_EQ(built.Size(), 24u);
    ByteVector bytes(built.Data(), built.Data() + built.Size());
    // After the Ethernet type come version 0, the message type 0xA000 lowest byte first, three OUI
    // bytes and a four-byte tag. The changed copies below alter the last OUI byte at 19 and the
    // first tag byte at 20.
    EXPECT_EQ(ByteVector(bytes.begin() + 12, bytes.end()),
              (ByteVector{0x88, 0xE1, 0x00, 0x00, 0xA0, 0x00, 0x00, 0x00, 0x16, 0xE8, 0x06, 0x00}));
    EXPECT_TRUE(SpiritHpavCoexDiscover::CRequest::IsValid(built));
    // The cast selects the constructor that reads a received packet; without it the copy
    // constructor would run and the parsing would go untested.
    EXPECT_EQ(SpiritHpavCoexDiscover::CRequest(static_cast<const IPacket&>(built)).GetAddress(), kGhnDevice);

    MmeFrame unicast(bytes);
    unicast.Put(0, kHost);
    MmeFrame otherTag(bytes);
    otherTag.Bytes(20, {0x17});
    MmeFrame otherOui(bytes);
    otherOui.Bytes(19, {0x01});
    // The announcement is valid with its own destination but not when addressed to a single host,
    // even if all other bytes agree.
    EXPECT_FALSE(SpiritHpavCoexDiscover::CRequest::IsValid(unicast));
    EXPECT_FALSE(SpiritHpavCoexDiscover::CRequest::IsValid(otherTag));
    EXPECT_FALSE(SpiritHpavCoexDiscover::CRequest::IsValid(otherOui));
    EXPECT_FALSE(SpiritHpavCoexDiscover::CRequest::IsValid(MmeFrame(bytes).Shorter()));

    // The HomePlug AV dispatcher hands it to its own handler.
    struct AvRecorder : HomePlugAvMMEs::CDispatcher {
        std::vector<CMACAddress> announced;
        int unknown = 0;
        void OnSpiritHpavCoexDiscoverRequest(const CMACAddress&,
                                             const SpiritHpavCoexDiscover::CRequest& r) override {
            announced.push_back(r.GetAddress());
        }
        void OnUnknownMme(const CMACAddress&, const IPacket&) override { ++unknown; }
    } av;
    EXPECT_TRUE(av.Dispatch(kHost, built));
    EXPECT_TRUE(av.Dispatch(kHost, unicast));
    EXPECT_TRUE(av.Dispatch(kHost, otherTag));
    EXPECT_EQ(av.announced, std::vector<CMACAddress>{kGhnDevice});
    // The unicast copy and the one with another tag are claimed by the HomePlug AV dispatcher, yet
    // both end in the handler for unknown messages.
    EXPECT_EQ(av.unknown, 2);
}

namespace {

// A configuration-layer write task: succeeds when every written name comes back with a
// success status.
class WriteTask : public CRequestResponseTask {
public:
    // The second argument is the drumbeat, which the test reads back as 500.
    WriteTask() : CRequestResponseTask(1500, 500) {}
    int sent = 0;

private:
    // Counts instead of sending. The base class makes this call after construction, since a
    // virtual call from its constructor would not reach this override.
    void SendRequest() override { ++sent; }
    void OnLCMPWriteCfgLayerConfirm(const CMACAddress& adapter,
                                    const LCMP::WriteCfgLayer::CConfirm& c) override {
        // Returning without a result leaves the task waiting, so a confirm from another device
        // neither completes nor fails it.
        if (adapter != kHost || c.GetAddress() != kGhnDevice)
            return;
        LCMP::ParamMap statuses = c.GetParams({});
        auto found = statuses.find("NODE.GENERAL.DEVICE_NAME");
        // A confirm that lacks the written name is passed over like a foreign one; a name that
        // comes back with a bad status does end the task, as a failure.
        if (found == statuses.end())
            return;
        ResponseReceived(found->second.success() ? eSuccess : eFailure);
    }
};

} // namespace

TEST(GhnDispatcher, RequestResponseTaskOverTheGhnDispatcher) {
    WriteTask task;
    EXPECT_EQ(task.Drumbeat(), 500u);
    MmeFrame other = vxtest::CfgConfirm(0x161, vxtest::List({}));
    // A read confirm reaches no handler that reports a result, so the receiver returns false and
    // the waiting side is not woken.
    EXPECT_FALSE(task.GetReceiver().PacketIndication(kHost, other)); // another message: no wake-up
    // Type 5 with four zero bytes is a form that success() accepts. The count is given explicitly
    // because a literal would end at its first zero byte.
    MmeFrame confirm = vxtest::CfgConfirm(
        0x163,
        vxtest::List(vxtest::ParamEntry(0x22, "NODE.GENERAL.DEVICE_NAME", 2, 5, std::string(4, '\0'))));
    EXPECT_TRUE(task.GetReceiver().PacketIndication(kHost, confirm));
    EXPECT_TRUE(task.Complete());
    EXPECT_TRUE(task.Successful());
    // One request was enough: the confirm arrived before a repeat was sent.
    EXPECT_EQ(task.sent, 1);
}
