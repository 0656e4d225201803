// tshark's HomePlug AV dissector reads the simulator's answers as the configured values.

#include "CSimulator.h"
#include "SimRequests.h"
#include "support/TempDir.h"

#include <cstdio>
#include <gtest/gtest.h>

using namespace sim;
using simtest::VendorRequest;

namespace {

const CMACAddress kThunder(0x00, 0xB0, 0x52, 0x10, 0x00, 0x01);

// A classic pcap file of Ethernet frames.
std::string Pcap(const std::vector<Bytes>& frames) {
    // A pcap reader takes the file's byte order from the magic number, so every header field has
    // to be written in the same order as it.
    Bytes file;
    Put32(file, 0, 0xA1B2C3D4);
    Put16(file, 4, 2);
    Put16(file, 6, 4);
    Put32(file, 16, 65535);
    // Link type 1 means Ethernet, so tshark starts decoding at the destination address.
    Put32(file, 20, 1);
    for (size_t i = 0; i < frames.size(); ++i) {
        // The offset is taken before the writes because they grow the file. With a 60-byte first
        // frame the record header is at 24, the frame at 40 and the next record at 100.
        size_t o = file.size();
        Put32(file, o, static_cast<uint32_t>(i + 1));
        Put32(file, o + 8, static_cast<uint32_t>(frames[i].size()));
        Put32(file, o + 12, static_cast<uint32_t>(frames[i].size()));
        PutBytes(file, o + 16, frames[i]);
    }
    return std::string(file.begin(), file.end());
}

TEST(Tshark, DecodesVersionNetworkAttributesAndModuleAnswers) {
    if (vxtest::RunCommand("command -v tshark").empty())
        GTEST_SKIP() << "tshark is not installed";
    CSimulator sim;
    std::string error;
    ASSERT_TRUE(sim.Load("interface sim0\nadapter t\nfamily thunder\nmac 00:B0:52:10:00:01\nlocal\n"
                         "firmware INT7400-MAC-5-2-5203-01-1213-77-FINAL-B\ndevice-id 4\n"
                         "station 00:B0:52:10:00:07 210 190\n",
                         error))
        << error;
    std::vector<Bytes> requests = {VendorRequest(kThunder, 0xA000, 24), VendorRequest(kThunder, 0xA038, 20),
                                   VendorRequest(kThunder, 0xA068, 25), VendorRequest(kThunder, 0xA024, 28)};
    Put8(requests[3], 20, 2);
    Put16(requests[3], 22, 16);
    Put32(requests[3], 24, 100);
    std::vector<Bytes> frames;
    for (auto& r : requests) {
        // Request and pick-up both use time 0, so just the answers due at once are collected.
        sim.Receive(r, 0);
        for (auto& f : sim.TakeDue(0))
            frames.push_back(f);
    }
    // The row count at the end builds on exactly one answer per request.
    ASSERT_EQ(4u, frames.size());
    vxtest::TempDir dir;
    dir.Write("answers.pcap", Pcap(frames));
    // With -T fields tshark prints one line per frame and leaves the column of an absent field
    // empty.
    std::string fields = vxtest::RunCommand(
        "tshark -r " + dir.File("answers.pcap") +
        " -T fields -E separator=, -e homeplug_av.get_sw_cnf.ver_str -e homeplug_av.nw_info_cnf.num_stas"
        " -e homeplug_av.nw_info_cnf.sta_indo.phy_dr_tx -e homeplug_av.op_attr_cnf.data.hw"
        " -e homeplug_av.rd_mod_cnf.status 2>/dev/null");
    EXPECT_NE(std::string::npos, fields.find("INT7400-MAC-5-2-5203-01-1213-77-FINAL-B")) << fields;
    // The network answer has no version, one station and its first configured rate, 210, which
    // gives a row starting ",1,210,".
    EXPECT_NE(std::string::npos, fields.find(",1,210,")) << fields;
    EXPECT_NE(std::string::npos, fields.find("INT7400")) << fields;
    EXPECT_EQ(4, std::count(fields.begin(), fields.end(), '\n')) << fields;
}

} // namespace
