/*
 * Checks the device messages in both directions: requests are constructed and read back at fixed
 * offsets, and confirms are parsed from frames built by hand. In these frames the message type is
 * at byte 15, the OUI at 17 to 19, and the message's own fields start at 20. The confirm tests
 * cover the shortest accepted frame, and lengths inside a frame that disagree with the data really
 * there. Variants are mostly made from a copy of a base frame, because the setters change the
 * frame they are called on.
 */
#include "MmeTestFrames.h"
#include "mme/HomePlugTools.h"
#include "mme/ThunderDeviceMessages.h"

#include <functional>
#include <gtest/gtest.h>

using namespace HomePlugAvMMEs;
using vxtest::LE;
using vxtest::MmeFrame;

namespace {

struct SizeCase {
    const char* name;
    uint16_t mmtype;
    // Length of the whole frame, with the 14 bytes of Ethernet header included.
    size_t minimum;
    std::function<bool(const IPacket&)> isValid;
};

} // namespace

TEST(ThunderDeviceMessages, ConfirmsNeedTheirMinimumLength) {
    const SizeCase cases[] = {
        {"GetVersion", 0xA001, 87, ThunderGetVersion::CConfirm::IsValid},
        {"ResetDevice", 0xA01D, 21, ThunderResetDevice::CConfirm::IsValid},
        {"WriteModuleData", 0xA021, 29, ThunderWriteModuleData::CConfirm::IsValid},
        {"ReadModuleData", 0xA025, 36, ThunderReadModuleData::CConfirm::IsValid},
        {"WriteModuleDataToNvram", 0xA029, 22, ThunderWriteModuleDataToNvram::CConfirm::IsValid},
        {"WriteMacMemory", 0xA005, 29, ThunderWriteMacMemory::CConfirm::IsValid},
        {"StartMAC", 0xA00D, 22, ThunderStartMAC::CConfirm::IsValid},
        {"GetNVMParams", 0xA011, 37, ThunderGetNVMParams::CConfirm::IsValid},
        {"ReadConfigurationBlock", 0xA059, 22, ThunderReadConfigurationBlock::CConfirm::IsValid},
        {"SetSDRAMConfig", 0xA05D, 21, ThunderSetSDRAMConfig::CConfirm::IsValid},
        {"EmbeddedHostActionRequested", 0xA062, 21, ThunderEmbeddedHostActionRequested::CIndication::IsValid},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        MmeFrame frame(MmeFrame::VS, c.mmtype, c.minimum);
        EXPECT_TRUE(c.isValid(frame));
        // The minimum is exact: a single byte less must be refused.
        EXPECT_FALSE(c.isValid(frame.Shorter()));
        // Works on a copy, so the base frame keeps its OUI. One differing byte of the three is
        // enough for a refusal.
        EXPECT_FALSE(c.isValid(MmeFrame(frame).Bytes(19, {0x53})));               // other OUI
        // The type must match exactly: for GetVersion, 0xA000 is refused where 0xA001 is accepted.
        // The length is the same, so it cannot be the cause.
        EXPECT_FALSE(c.isValid(MmeFrame(MmeFrame::VS, c.mmtype - 1, c.minimum))); // the request type
    }
}

TEST(ThunderDeviceMessages, RequestLayouts) {
    // Four different bytes, so that a value stored in the wrong byte order would show at offset
    // 20.
    ThunderGetVersion::CRequest version(vxtest::kDevice, vxtest::kHost, 0x01020304);
    ASSERT_EQ(version.Size(), 24u);
    EXPECT_EQ(LE(version, 15, 2), 0xA000u);
    EXPECT_EQ(version.Data()[14], 0);
    EXPECT_EQ(version.Data()[17], 0x00);
    EXPECT_EQ(version.Data()[18], 0xB0);
    EXPECT_EQ(version.Data()[19], 0x52);
    EXPECT_EQ(LE(version, 20, 4), 0x01020304u);

    ThunderResetDevice::CRequest reset(vxtest::kDevice, vxtest::kHost);
    EXPECT_EQ(reset.Size(), 20u);
    EXPECT_EQ(LE(reset, 15, 2), 0xA01Cu);

    // Module 2 at byte 20, a zero byte, then the length in two bytes and the offset in four, which
    // makes 28 bytes.
    ThunderReadModuleData::CRequest read(vxtest::kDevice, vxtest::kHost, 2, 1024, 0x400);
    ASSERT_EQ(read.Size(), 28u);
    EXPECT_EQ(LE(read, 15, 2), 0xA024u);
    EXPECT_EQ(read.Data()[20], 2);
    EXPECT_EQ(read.Data()[21], 0);
    EXPECT_EQ(LE(read, 22, 2), 1024u);
    EXPECT_EQ(LE(read, 24, 4), 0x400u);

    // The two values differ, so the test would notice them being swapped.
    ThunderWriteModuleDataToNvram::CRequest commit(vxtest::kDevice, vxtest::kHost, 0x12, 0x34);
    ASSERT_EQ(commit.Size(), 22u);
    EXPECT_EQ(LE(commit, 15, 2), 0xA028u);
    EXPECT_EQ(commit.Data()[20], 0x12);
    EXPECT_EQ(commit.Data()[21], 0x34);
}

// The request carries at most 1024 data bytes behind a 32-byte header, so 1030 bytes give a frame
// of 1056. The checksum covers whole 4-byte words: of 10 bytes all 10 are sent, but just the first
// 2 words, 8 bytes, are summed.
TEST(ThunderDeviceMessages, ModuleWriteCutsAndChecksums) {
    struct Case {
        size_t dataSize;
        size_t wireSize;
        size_t words;
    } cases[] = {{1030, 1056, 256}, {10, 42, 2}, {0, 32, 0}, {1024, 1056, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataSize);
        ByteString data;
        // Neighbouring bytes differ and the pattern repeats after 256 bytes, so data shifted by a
        // few bytes would be noticed.
        for (size_t i = 0; i < c.dataSize; ++i)
            data.push_back(static_cast<unsigned char>(i * 7 + 1));
        ThunderWriteModuleData::CRequest request(vxtest::kDevice, vxtest::kHost, 2, 0x1000, data);
        ASSERT_EQ(request.Size(), c.wireSize);
        // The data bytes that must be on the wire, after any cut. The length field has to announce
        // this number and not the size handed in.
        const size_t n = c.wireSize - 32;
        EXPECT_EQ(LE(request, 15, 2), 0xA020u);
        EXPECT_EQ(request.Data()[20], 2);
        EXPECT_EQ(LE(request, 22, 2), n);
        EXPECT_EQ(LE(request, 24, 4), 0x1000u);
        EXPECT_EQ(LE(request, 28, 4), HomePlugTools::Checksum(data.data(), c.words));
        EXPECT_EQ(ByteString(request.Data() + 32, n), data.substr(0, n));
    }
    // With no words to sum, the checksum field is all ones and not zero.
    ThunderWriteModuleData::CRequest empty(vxtest::kDevice, vxtest::kHost, 2, 0, ByteString());
    EXPECT_EQ(LE(empty, 28, 4), 0xFFFFFFFFu);
}

TEST(ThunderDeviceMessages, VersionText) {
    // Status 0, device ID 3 and text length 5 at bytes 20 to 22, with the text from byte 23.
    MmeFrame frame = MmeFrame(MmeFrame::VS, 0xA001, 87).Bytes(20, {0, 3, 5}).Text(23, "1.2.3");
    ThunderGetVersion::CConfirm plain(frame);
    EXPECT_EQ(plain.GetVersion(), "1.2.3");
    EXPECT_EQ(plain.GetStatus(), 0);
    EXPECT_EQ(plain.GetDeviceID(), 3);
    EXPECT_EQ(plain.GetAddress(), vxtest::kDevice);
    // The text ends at the first zero byte even though the length byte says 10, so "cd" is not
    // part of it.
    EXPECT_EQ(ThunderGetVersion::CConfirm(MmeFrame(frame).Bytes(22, {10}).Bytes(23, {'a', 'b', 0, 'c', 'd'}))
                  .GetVersion(),
              "ab");
    // The text is still in the frame; the length 0 alone makes the result empty.
    EXPECT_EQ(ThunderGetVersion::CConfirm(MmeFrame(frame).Bytes(22, {0})).GetVersion(), "");
    // A length beyond the frame reads zeros, never beyond the record.
    EXPECT_EQ(ThunderGetVersion::CConfirm(MmeFrame(frame).Bytes(22, {255})).GetVersion(), "1.2.3");
}

TEST(ThunderDeviceMessages, DeviceTypeAndBootLoader) {
    // The default of 313 bytes leaves room for the marker at bytes 277 to 280, which decides the
    // type for ID 32. The length byte is taken from the text, including a zero that a caller
    // appended.
    auto confirm = [](unsigned char id, const std::string& text, size_t size = 313) {
        return ThunderGetVersion::CConfirm(MmeFrame(MmeFrame::VS, 0xA001, size)
                                               .Bytes(21, {id, static_cast<unsigned char>(text.size())})
                                               .Text(23, text));
    };
    // IDs 1 and 5 give type 3, while 0, 6 and 33 give type 4. For ID 32 the frame's marker has to
    // be looked at.
    EXPECT_EQ(confirm(0, "").GetDeviceType(), 4);
    EXPECT_EQ(confirm(1, "").GetDeviceType(), 3);
    EXPECT_EQ(confirm(5, "").GetDeviceType(), 3);
    EXPECT_EQ(confirm(6, "").GetDeviceType(), 4);
    EXPECT_EQ(confirm(33, "").GetDeviceType(), 4);
    EXPECT_EQ(confirm(32, "", 87).GetDeviceType(), 3) << "the marker lies beyond an 87-byte frame";
    // Stored low byte first, so bytes 277 to 280 are FC FC 1C 00.
    MmeFrame panther = MmeFrame(MmeFrame::VS, 0xA001, 313).Bytes(21, {32}).Set32(277, 0x001CFCFC);
    EXPECT_EQ(ThunderGetVersion::CConfirm(panther).GetDeviceType(), 4);
    // A marker that differs in one bit gives type 3. Set32 changes `panther` itself, so this check
    // has to come after the one for type 4.
    EXPECT_EQ(ThunderGetVersion::CConfirm(panther.Set32(277, 0x001CFCFD)).GetDeviceType(), 3);

    // Which text counts depends on the ID. Here ID 1 accepts both loader names, 0, 3 and 7 accept
    // "BootLoader", 6 is accepted with an unrelated text, and 2 and 40 are refused even with
    // "BootLoader".
    EXPECT_TRUE(confirm(1, std::string("INT6000_SoftLoader") + '\0').IsBootloader());
    EXPECT_TRUE(confirm(1, std::string("BootLoader") + '\0').IsBootloader());
    // The X stands where the closing zero must be, so a name that merely begins like the loader's
    // is refused.
    EXPECT_FALSE(confirm(1, "INT6000_SoftLoaderX").IsBootloader());
    EXPECT_FALSE(confirm(2, std::string("BootLoader") + '\0').IsBootloader());
    EXPECT_TRUE(confirm(3, std::string("BootLoader") + '\0').IsBootloader());
    EXPECT_FALSE(confirm(3, std::string("INT6000_SoftLoader") + '\0').IsBootloader());
    EXPECT_TRUE(confirm(6, "anything").IsBootloader());
    EXPECT_TRUE(confirm(7, std::string("BootLoader") + '\0').IsBootloader());
    EXPECT_TRUE(confirm(0, std::string("BootLoader") + '\0').IsBootloader());
    EXPECT_FALSE(confirm(40, std::string("BootLoader") + '\0').IsBootloader());
    // The length byte is not consulted: the zero after the text decides.
    EXPECT_TRUE(ThunderGetVersion::CConfirm(
                    MmeFrame(MmeFrame::VS, 0xA001, 87).Bytes(21, {1, 0}).Text(23, "BootLoader"))
                    .IsBootloader());
}

// Module ID at byte 24, length at 26, offset at 28, checksum at 32 and data from 36. The frame is
// made just long enough for the 12 data bytes.
TEST(ThunderDeviceMessages, ModuleReadConfirm) {
    MmeFrame frame =
        MmeFrame(MmeFrame::VS, 0xA025, 36 + 12).Bytes(20, {0}).Bytes(24, {2}).Set16(26, 12).Set32(28, 0x80);
    for (int i = 0; i < 12; ++i)
        frame.Bytes(36 + i, {static_cast<unsigned char>(i + 1)});
    // Computed after the data is in place; 12 bytes are 3 words.
    frame.Set32(32, HomePlugTools::Checksum(frame.Data() + 36, 3));
    ThunderReadModuleData::CConfirm confirm(frame);
    EXPECT_EQ(confirm.GetModuleID(), 2);
    EXPECT_EQ(confirm.GetLength(), 12);
    EXPECT_EQ(confirm.GetOffset(), 0x80u);
    EXPECT_EQ(confirm.GetData(), ByteString(frame.Data() + 36, 12));
    EXPECT_TRUE(confirm.IsChecksumValid());
    // Byte 40 is the fifth data byte. Changing it in a copy leaves the stored checksum behind.
    EXPECT_FALSE(ThunderReadModuleData::CConfirm(MmeFrame(frame).Bytes(40, {0xFF})).IsChecksumValid());

    // An announced length of 2000 is cut to the 1024 bytes of the record, checksum over 256 words.
    MmeFrame huge = MmeFrame(MmeFrame::VS, 0xA025, 1514).Set16(26, 2000);
    // Fills 1478 data bytes, fewer than the 2000 announced but more than the 1024 kept, so the cut
    // comes from the record and not from the end of the frame.
    for (size_t i = 36; i < 1514; ++i)
        huge.Bytes(i, {static_cast<unsigned char>(i)});
    huge.Set32(32, HomePlugTools::Checksum(huge.Data() + 36, 256));
    ThunderReadModuleData::CConfirm big(huge);
    EXPECT_EQ(big.GetData().size(), 1024u);
    EXPECT_TRUE(big.IsChecksumValid());
}

// The length at byte 23 and the offset at 25 are not aligned, and the offset ends exactly at the
// minimum of 29 bytes.
TEST(ThunderDeviceMessages, WriteConfirmAccessors) {
    MmeFrame frame =
        MmeFrame(MmeFrame::VS, 0xA021, 29).Bytes(20, {1, 2}).Set16(23, 1024).Set32(25, 0x12345678);
    ThunderWriteModuleData::CConfirm confirm(frame);
    EXPECT_EQ(confirm.GetStatus(), 1);
    EXPECT_EQ(confirm.GetModuleID(), 2);
    EXPECT_EQ(confirm.GetLength(), 1024);
    EXPECT_EQ(confirm.GetOffset(), 0x12345678u);
    EXPECT_EQ(ThunderWriteModuleDataToNvram::CConfirm(MmeFrame(MmeFrame::VS, 0xA029, 22).Bytes(20, {0, 7}))
                  .GetModuleID(),
              7);
    EXPECT_EQ(ThunderResetDevice::CConfirm(MmeFrame(MmeFrame::VS, 0xA01D, 21).Bytes(20, {9})).GetStatus(), 9);
}
