// HomePlug 1.0 and Turbo frames built here, written to a capture file and decoded by
// tshark's HomePlug dissector: an outside check of offsets, widths and byte order.
#include "MmeTestFrames.h"
#include "mme/HomePlug10Messages.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace HomePlugMMEs;

namespace {

// Writes a classic capture file: a 24-byte file header, then a 16-byte header before each frame.
// Numbers go out in the machine's own byte order, which the reader recognises from the magic
// number. The stream closes on return, so the file is complete before tshark opens it.
void WritePcap(const std::string& path, const std::vector<const IPacket*>& frames) {
    std::ofstream out(path, std::ios::binary);
    auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    put32(0xA1B2C3D4);
    put16(2);
    put16(4);
    put32(0);
    put32(0);
    put32(65535);
    put32(1); // Ethernet
    uint32_t seconds = 0;
    for (const IPacket* frame : frames) {
        // A growing second gives each frame its own timestamp. The two lengths below are equal
        // because frames are stored uncut.
        put32(++seconds);
        put32(0);
        put32(static_cast<uint32_t>(frame->Size()));
        put32(static_cast<uint32_t>(frame->Size()));
        out.write(reinterpret_cast<const char*>(frame->Data()), static_cast<std::streamsize>(frame->Size()));
    }
}

} // namespace

TEST(HomePlug10Tshark, DissectorReadsTheFramesBuiltHere) {
    // Without the tool there is nothing to compare with, so the test is skipped and not failed.
    if (vxtest::RunCommand("command -v tshark").empty())
        GTEST_SKIP() << "tshark is not installed";
    const CMACAddress adapter(0x00, 0x04, 0x87, 0x01, 0x02, 0x03);
    const CMACAddress host = vxtest::kHost;
    ParamsAndStats::CRequest params(CMACAddress::Broadcast(), host);
    Int51NetStat::CRequest int51(CMACAddress::Broadcast(), host);
    TurboDeviceDescription::CRequest description(adapter, host);
    TurboChannelCapacities::CRequest capacities(adapter, host, 1);
    // A statistics answer as an adapter sends it, checked by both decoders.
    vxtest::MmeFrame answer(std::vector<unsigned char>(204, 0));
    // 17 header bytes plus 187 data bytes give 204. The last byte written, at offset 17, is 0x00,
    // since 0x80 there would mark a request.
    answer.Put(0, host).Put(6, adapter).Bytes(12, {0x88, 0x7B, 0x01, 0x1A, 187, 0x00});
    answer.Bytes(24, {0x00, 0x04, 0x87, 0x0A, 0x0B, 0x0C}).Set16(30, 420);
    ASSERT_TRUE(Int51NetStat::CResponse::IsValid(answer));
    ASSERT_EQ(Int51NetStat::CResponse(answer).GetDestinations()[0].GetTxCodedRate(), 10.0);

    vxtest::TempDir dir;
    WritePcap(dir.File("frames.pcap"), {&params, &int51, &description, &capacities, &answer});
    int status = -1;
    // Prints one line per frame with '|' between fields. A field the frame lacks stays empty, and
    // repeated ones are joined by commas. Error output is discarded so that warnings cannot mix
    // with the lines.
    std::string out = vxtest::RunCommand(
        "tshark -r " + dir.File("frames.pcap") +
            " -T fields -E separator='|' -e homeplug.mctrl.ne -e homeplug.mehdr.metype -e homeplug.melen"
            " -e homeplug.vs.oui -e homeplug.vs.mid -e homeplug.ns.extended -e homeplug.ns.netw_da"
            " -e homeplug.ns.bytes40 2>/dev/null",
        &status);
    ASSERT_EQ(status, 0) << out;
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < out.size();) {
        size_t end = out.find('\n', pos);
        // On a last line without a newline end is npos, and substr then takes the rest of the
        // text.
        lines.push_back(out.substr(pos, end - pos));
        pos = end == std::string::npos ? out.size() : end + 1;
    }
    ASSERT_EQ(lines.size(), 5u) << out;
    // Header fields, the vendor OUI and message id, and the 15 destination records of
    // 12 bytes from offset 24 with their little-endian counts.
    std::string noTones;
    for (int i = 0; i < 15; ++i)
        noTones += std::string(i ? "," : "") + "00:00:00:00:00:00";
    // One printed address has 17 characters, so substr(17) removes the first and keeps the comma
    // before the other 14.
    std::string answerTones = "00:04:87:0a:0b:0c" + noTones.substr(17);
    EXPECT_EQ(lines[0], "1|0x07|0|||||");
    EXPECT_EQ(lines[1], "1|0x1a|187|||0|" + noTones + "|0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    // The message id 0x10 is printed as 16, and it appears twice in this field's output.
    EXPECT_EQ(lines[2], "1|0x02|4|0x000487|16,16|||");
    EXPECT_EQ(lines[3], "1|0x02|5|0x000487|24,24|||");
    EXPECT_EQ(lines[4], "1|0x1a|187|||0|" + answerTones + "|420,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
}
