/*
 * Checks the byte layout and the acceptance rules of the module read, write-session, chunk,
 * commit, key and factory-reset messages. Requests are built through their constructors and
 * compared with fixed offsets, while confirms are hand-made frames that are tested with the static
 * IsValid and read through a CConfirm. The four module operations share one message type in each
 * direction and differ by operation code, so each of their confirms is also offered to the tests
 * of the other three. Frames are edited in place or copied and then damaged, so the order of the
 * edits matters.
 */
#include "MmeTestFrames.h"
#include "mme/HomePlugAvTools.h"
#include "mme/HomePlugTools.h"
#include "mme/ThunderModuleOperations.h"
#include "tasks/CThunderModuleOperationWrite.h"

#include <gtest/gtest.h>

using namespace HomePlugAvMMEs;
using HomePlugAvTasks::CThunderModuleOperationWrite;
using vxtest::LE;
using vxtest::MmeFrame;

namespace {

// A module-operation confirm: valid shared header, operation code and data length.
MmeFrame ModOpConfirm(size_t size, uint16_t code, uint16_t length) {
    // The length at 31 counts from the operation code at 29 to the end of the frame, so a
    // consistent pair satisfies size = length + 29, for example 147 = 118 + 29. Nothing here
    // enforces that.
    return MmeFrame(MmeFrame::VS, 0xA0B1, size).Bytes(28, {1}).Set16(29, code).Set16(31, length);
}

// In a request the operation code sits at 25, four bytes earlier than in a confirm, and the length
// counts from there to the end. A read request of 43 bytes therefore announces 43 - 25 = 18. The
// word at 20 must be zero and the block count at 24 must be one.
void ExpectRequestHeader(const IPacket& request, uint16_t code, uint16_t length) {
    EXPECT_EQ(LE(request, 15, 2), 0xA0B0u);
    EXPECT_EQ(LE(request, 20, 4), 0u);
    EXPECT_EQ(request.Data()[24], 1);
    EXPECT_EQ(LE(request, 25, 2), code);
    EXPECT_EQ(LE(request, 27, 2), length);
    EXPECT_EQ(request.Size(), length + 25u);
}

} // namespace

TEST(ThunderModuleOperations, ReadRequest) {
    ThunderModuleOperationRead::CRequest memory(vxtest::kDevice, vxtest::kHost, false, 0x7002, 0, 96, 0);
    ASSERT_EQ(memory.Size(), 43u);
    ExpectRequestHeader(memory, 0x0000, 18);
    // Single bytes are checked as well so that the byte order is pinned: 0xA0B0 goes out as B0
    // then A0, and 0x7002 as 02 then 70.
    EXPECT_EQ(memory.Data()[15], 0xB0);
    EXPECT_EQ(memory.Data()[16], 0xA0);
    EXPECT_EQ(memory.Data()[27], 0x12);
    EXPECT_EQ(memory.Data()[33], 0x02);
    EXPECT_EQ(memory.Data()[34], 0x70);
    EXPECT_EQ(memory.Data()[37], 0x60);
    EXPECT_EQ(memory.Data()[38], 0x00);
    // The flag alone switches the operation from 0x0000 to 0x0001. Sub ID and offset are not zero
    // here, so a value written to the wrong place would show.
    ThunderModuleOperationRead::CRequest nvm(vxtest::kDevice, vxtest::kHost, true, 0x7002, 5, 96, 0x10);
    EXPECT_EQ(nvm.Data()[25], 0x01);
    EXPECT_EQ(nvm.Data()[26], 0x00);
    EXPECT_EQ(LE(nvm, 35, 2), 5u);
    EXPECT_EQ(LE(nvm, 39, 4), 0x10u);
}

TEST(ThunderModuleOperations, WriteSessionAnnouncesAtMost123Modules) {
    std::vector<CThunderModuleOperationWrite::Module> modules;
    // An empty range is accepted: the request ends with the module count at 37, which is zero, and
    // no descriptor follows.
    ThunderModuleOperationStartWriteSession::CRequest none(vxtest::kDevice, vxtest::kHost, 7, modules.begin(),
                                                           modules.end());
    ASSERT_EQ(none.Size(), 38u);
    ExpectRequestHeader(none, 0x0010, 13);
    EXPECT_EQ(LE(none, 33, 4), 7u);
    EXPECT_EQ(none.Data()[37], 0);

    modules.emplace_back(0x7002, 0, util::CSecureBytes{1, 2, 3, 4, 5, 6, 7, 8, 9});
    modules.emplace_back(0x0001, 2, util::CSecureBytes{});
    // A descriptor takes 12 bytes: ID, sub ID, length and checksum in 2 + 2 + 4 + 4. Two of them
    // give 38 + 24 = 62, and the second begins at 38 + 12 = 50.
    ThunderModuleOperationStartWriteSession::CRequest two(vxtest::kDevice, vxtest::kHost, 0x11223344,
                                                          modules.begin(), modules.end());
    ASSERT_EQ(two.Size(), 62u);
    ExpectRequestHeader(two, 0x0010, 37);
    EXPECT_EQ(two.Data()[37], 2);
    EXPECT_EQ(LE(two, 38, 2), 0x7002u);
    EXPECT_EQ(LE(two, 40, 2), 0u);
    EXPECT_EQ(LE(two, 42, 4), 9u);
    // The checksum runs over whole 32-bit words, here 9 / 4 = 2 of them, so the ninth byte counts
    // in the length but not in the checksum.
    EXPECT_EQ(LE(two, 46, 4), HomePlugTools::Checksum(modules[0].data.data(), 2));
    EXPECT_EQ(LE(two, 50, 2), 1u);
    EXPECT_EQ(LE(two, 52, 2), 2u);
    EXPECT_EQ(LE(two, 54, 4), 0u);
    EXPECT_EQ(LE(two, 58, 4), 0u) << "an empty module has checksum 0";

    // 123 descriptors end exactly at 38 + 123 * 12 = 1514, the largest Ethernet frame without its
    // check sequence, and one more would need 1526. The count byte must tell the 123 written, not
    // the 130 offered.
    std::vector<CThunderModuleOperationWrite::Module> many(130,
                                                           CThunderModuleOperationWrite::Module(1, 1, {1}));
    ThunderModuleOperationStartWriteSession::CRequest full(vxtest::kDevice, vxtest::kHost, 1, many.begin(),
                                                           many.end());
    EXPECT_EQ(full.Size(), 1514u);
    EXPECT_EQ(full.Data()[37], 123);
}

TEST(ThunderModuleOperations, ModuleDescriptor) {
    // Empty data is a case of its own with checksum 0. The three-byte module below has no whole
    // word either, yet yields 0xFFFFFFFF.
    const ThunderModuleOperationStartWriteSession::ModData empty =
        CThunderModuleOperationWrite::Module(3, 4, {});
    EXPECT_EQ(empty.moduleId.Get(), 3);
    EXPECT_EQ(empty.moduleSubId.Get(), 4);
    EXPECT_EQ(empty.length.Get(), 0u);
    EXPECT_EQ(empty.checksum.Get(), 0u);
    const ThunderModuleOperationStartWriteSession::ModData odd =
        CThunderModuleOperationWrite::Module(3, 4, {1, 2, 3});
    EXPECT_EQ(odd.length.Get(), 3u);
    EXPECT_EQ(odd.checksum.Get(), 0xFFFFFFFFu) << "trailing bytes are not covered";
    // The first four bytes read little-endian as 0x12345678, whose complement is 0xEDCBA987. The
    // fifth byte must leave that result alone.
    const ThunderModuleOperationStartWriteSession::ModData word =
        CThunderModuleOperationWrite::Module(3, 4, {0x78, 0x56, 0x34, 0x12, 0xFF});
    EXPECT_EQ(word.checksum.Get(), 0xEDCBA987u);
}

TEST(ThunderModuleOperations, ChunkAndCommitRequests) {
    // Without data the request ends at 48, where the chunk bytes would begin, so the length is 48
    // - 25 = 23.
    ThunderModuleOperationWriteModule::CRequest empty(vxtest::kDevice, vxtest::kHost, 9, 1, 0x7002, 0, 0,
                                                      ByteString());
    ASSERT_EQ(empty.Size(), 48u);
    ExpectRequestHeader(empty, 0x0011, 23);

    ByteString data(1500, 0xAB);
    // Only 1400 of these 1500 bytes are taken: the frame has 48 + 1400 = 1448 bytes and the length
    // is 23 + 1400 = 1423. A sender has to advance by the bytes sent, not by the bytes offered.
    ThunderModuleOperationWriteModule::CRequest cut(vxtest::kDevice, vxtest::kHost, 9, 1, 0x7002, 3, 0x578,
                                                    data);
    ASSERT_EQ(cut.Size(), 1448u);
    ExpectRequestHeader(cut, 0x0011, 1423);
    EXPECT_EQ(LE(cut, 33, 4), 9u);
    EXPECT_EQ(cut.Data()[37], 1);
    EXPECT_EQ(LE(cut, 38, 2), 0x7002u);
    EXPECT_EQ(LE(cut, 40, 2), 3u);
    EXPECT_EQ(LE(cut, 42, 2), 1400u);
    EXPECT_EQ(LE(cut, 44, 4), 0x578u);
    EXPECT_EQ(cut.Data()[1447], 0xAB);

    // The two 32-bit values end at 41, and 20 zero bytes fill the request up to 61.
    ThunderModuleOperationCommitModules::CRequest commit(vxtest::kDevice, vxtest::kHost, 9, 0x8001);
    ASSERT_EQ(commit.Size(), 61u);
    ExpectRequestHeader(commit, 0x0012, 36);
    EXPECT_EQ(LE(commit, 33, 4), 9u);
    EXPECT_EQ(LE(commit, 37, 4), 0x8001u);
    EXPECT_EQ(ByteString(commit.Data() + 41, 20), ByteString(20, 0));
}

TEST(ThunderModuleOperations, ConfirmsAreToldApartByOperation) {
    // The data starts at 47, so the 100 announced bytes need exactly 47 + 100 = 147.
    MmeFrame read =
        ModOpConfirm(147, 0x0001, 118).Set16(37, 0x7002).Set16(39, 1).Set16(41, 100).Set32(43, 0x20);
    read.Bytes(47, {0x55}).Set16(20, 0);
    // The three statuses stand four bytes apart from 42 on, which makes 42 + 3 * 4 = 54 the
    // shortest valid size.
    MmeFrame start =
        ModOpConfirm(54, 0x0010, 25).Set32(37, 7).Bytes(41, {3}).Set16(42, 0).Set16(46, 5).Set16(50, 6);
    MmeFrame chunk = ModOpConfirm(52, 0x0011, 23)
                         .Set32(37, 7)
                         .Bytes(41, {2})
                         .Set16(42, 0x7002)
                         .Set16(44, 1)
                         .Set16(46, 1400)
                         .Set32(48, 2800);
    MmeFrame commit = ModOpConfirm(46, 0x0012, 17).Set32(37, 7).Set16(20, 0x0102);
    struct Case {
        const char* name;
        const MmeFrame& frame;
        int accepts; // index into the tests below
    } cases[] = {{"read", read, 0}, {"start", start, 1}, {"chunk", chunk, 2}, {"commit", commit, 3}};
    // The order of this table must match the accepts indices above, because a frame may pass only
    // the test at its own index.
    bool (*tests[])(const IPacket&) = {ThunderModuleOperationRead::CConfirm::IsValid,
                                       ThunderModuleOperationStartWriteSession::CConfirm::IsValid,
                                       ThunderModuleOperationWriteModule::CConfirm::IsValid,
                                       ThunderModuleOperationCommitModules::CConfirm::IsValid};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(tests[i](c.frame), i == c.accepts) << i;
        EXPECT_FALSE(tests[c.accepts](c.frame.Shorter()));
        // Bytes writes into the frame it is called on, so the damage goes to a copy and the shared
        // frame stays intact for the checks that follow.
        EXPECT_FALSE(tests[c.accepts](MmeFrame(c.frame).Bytes(24, {1}))) << "reserved field not 0";
        EXPECT_FALSE(tests[c.accepts](MmeFrame(c.frame).Bytes(28, {2}))) << "block count not 1";
    }
    EXPECT_FALSE(ThunderModuleOperationRead::CConfirm::IsValid(MmeFrame(read).Set16(29, 0x0002)));
    // A length of 24 would end at 29 + 24 = 53, one byte beyond the frame of 52.
    EXPECT_FALSE(ThunderModuleOperationWriteModule::CConfirm::IsValid(MmeFrame(chunk).Set16(31, 24)));

    ThunderModuleOperationRead::CConfirm r(read);
    EXPECT_EQ(r.GetStatus(), 0);
    EXPECT_TRUE(r.IsFromNvm());
    EXPECT_EQ(r.GetModuleID(), 0x7002);
    EXPECT_EQ(r.GetModuleSubID(), 1);
    EXPECT_EQ(r.GetLength(), 100);
    EXPECT_EQ(r.GetOffset(), 0x20u);
    EXPECT_EQ(r.GetData().size(), 100u);
    EXPECT_EQ(r.GetData()[0], 0x55);
    EXPECT_EQ(r.GetAddress(), vxtest::kDevice);

    ThunderModuleOperationStartWriteSession::CConfirm s(start);
    EXPECT_EQ(s.GetSessionID(), 7u);
    EXPECT_EQ(s.GetModulesStatus(), (std::vector<unsigned short>{0, 5, 6}));
    EXPECT_FALSE(ThunderModuleOperationStartWriteSession::CConfirm::IsValid(start.Shorter()));

    ThunderModuleOperationWriteModule::CConfirm w(chunk);
    EXPECT_EQ(w.GetSessionID(), 7u);
    EXPECT_EQ(w.GetModuleIdx(), 2);
    EXPECT_EQ(w.GetModuleID(), 0x7002);
    EXPECT_EQ(w.GetModuleSubID(), 1);
    EXPECT_EQ(w.GetLength(), 1400);
    EXPECT_EQ(w.GetOffset(), 2800u);

    ThunderModuleOperationCommitModules::CConfirm c(commit);
    EXPECT_EQ(c.GetStatus(), 0x0102);
    EXPECT_EQ(c.GetSessionID(), 7u);
    // Byte 45 announces further data. Set to 1 it makes 46 bytes too short, while 50 bytes are
    // enough even though the length field still says 17.
    EXPECT_FALSE(ThunderModuleOperationCommitModules::CConfirm::IsValid(MmeFrame(commit).Bytes(45, {1})));
    EXPECT_TRUE(
        ThunderModuleOperationCommitModules::CConfirm::IsValid(MmeFrame(commit).Bytes(45, {1}).Resize(50)));
}

TEST(ThunderModuleOperations, ReadDataIsCappedAt1400) {
    // 1514 - 47 = 1467 is the largest data length that fits. It passes validation, yet GetData
    // returns 1400 bytes, so the check of the frame and the cap on the data are separate limits.
    MmeFrame frame = ModOpConfirm(1514, 0x0000, 1485).Set16(41, 1467);
    ASSERT_TRUE(ThunderModuleOperationRead::CConfirm::IsValid(frame));
    EXPECT_EQ(ThunderModuleOperationRead::CConfirm(frame).GetData().size(), 1400u);
    EXPECT_FALSE(ThunderModuleOperationRead::CConfirm::IsValid(MmeFrame(frame).Set16(41, 1468)));
}

TEST(ThunderModuleOperations, KeyCommitAndFactoryReset) {
    // The request does not carry the text itself. A 16 byte key derived from it fills 22 to 37,
    // which gives the size of 38.
    ThunderWriteModuleDataToNvramPTS::CRequest pts(vxtest::kDevice, vxtest::kHost, 0x12,
                                                   "AAAA-BBBB-CCCC-DDDD");
    ASSERT_EQ(pts.Size(), 38u);
    EXPECT_EQ(LE(pts, 15, 2), 0xA080u);
    EXPECT_EQ(pts.Data()[20], 0x12);
    EXPECT_EQ(pts.Data()[21], 0);
    EXPECT_EQ(HomePlugAvTools::Bytes(pts.Data() + 22, pts.Data() + 38),
              HomePlugAvTools::DeviceAccessKeyFromSecurityID("AAAA-BBBB-CCCC-DDDD"));
    // Status and module ID take one byte each, at 20 and 21, so the confirm needs 22 bytes.
    ThunderWriteModuleDataToNvramPTS::CConfirm ptsCnf(MmeFrame(MmeFrame::VS, 0xA081, 22).Bytes(20, {0, 2}));
    EXPECT_EQ(ptsCnf.GetStatus(), 0);
    EXPECT_EQ(ptsCnf.GetModuleID(), 2);
    EXPECT_FALSE(ThunderWriteModuleDataToNvramPTS::CConfirm::IsValid(MmeFrame(MmeFrame::VS, 0xA081, 21)));

    ThunderResetToFactoryDefaults::CRequest reset(vxtest::kDevice, vxtest::kHost);
    EXPECT_EQ(reset.Size(), 20u);
    EXPECT_EQ(LE(reset, 15, 2), 0xA07Cu);
    // A bare header of 20 bytes has no room for the status at 20, so 21 is the minimum.
    EXPECT_FALSE(ThunderResetToFactoryDefaults::CConfirm::IsValid(MmeFrame(MmeFrame::VS, 0xA07D, 20)));
    MmeFrame resetCnf = MmeFrame(MmeFrame::VS, 0xA07D, 21).Bytes(20, {3});
    ASSERT_TRUE(ThunderResetToFactoryDefaults::CConfirm::IsValid(resetCnf));
    EXPECT_EQ(ThunderResetToFactoryDefaults::CConfirm(resetCnf).GetStatus(), 3);
}
