/*
 * Checks the BPF packet filters against an independent reference: the pcap expression of the
 * matching string filter, compiled by libpcap. Both programs run over one corpus of built frames
 * and must give the same verdict, except for samples marked as known differences. Further tests
 * pin single verdicts at the borders and check which representations a filter hands out and which
 * ids the factory knows. Filters are held in a FilterPtr, which releases them through
 * PacketFilterReleaser.
 */
#include "packet/CKwelAndTarvoBpfInstrFilter.h"
#include "packet/CKwelAndTarvoPcapStringFilter.h"
#include "packet/CKwelBpfInstrFilter.h"
#include "packet/CKwelPcapStringFilter.h"
#include "packet/CKwelUnicastBpfInstrFilter.h"
#include "packet/CKwelUnicastPcapStringFilter.h"
#include "packet/IPacketInterfaceFactory.h"

#include "TestFrames.h"

#include <gtest/gtest.h>
#include <memory>
#include <pcap/pcap.h>
#include <string>
#include <vector>

using vxtest::TestFrame;

namespace {

const CMACAddress kHost(0x02, 0x11, 0x22, 0x33, 0x44, 0x55);
const CMACAddress kDevice(0x02, 0x56, 0x58, 0x00, 0x00, 0x01);
const CMACAddress kMulticast(0x01, 0x00, 0x5E, 0x00, 0x00, 0x01);
// Differs from the broadcast address in the last bit only, so a program that compares just part of
// the address is caught.
const CMACAddress kAlmostBroadcast(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE);

using FilterPtr = std::unique_ptr<IPacketFilter, PacketFilterReleaser>;

// An IPv4 frame: 14-byte Ethernet header, IP header of `ihl` words, then a transport
// header whose destination port is `port`.
TestFrame Ipv4(const CMACAddress& to, uint8_t protocol, uint16_t port, int ihl = 5, uint16_t fragment = 0) {
    // Twenty bytes follow the IP header, enough for the ports at its start. With ihl 5 the packet
    // has 40 bytes, with ihl 15 it has 80.
    std::vector<unsigned char> ip(ihl * 4 + 20, 0);
    // Version 4 in the high half, header length in 32-bit words in the low half: ihl 6 gives 0x46.
    // The length must stay within 5 to 15 to be valid and fit.
    ip[0] = static_cast<unsigned char>(0x40 | ihl);
    uint16_t total = static_cast<uint16_t>(ip.size());
    ip[2] = static_cast<unsigned char>(total >> 8);
    ip[3] = static_cast<unsigned char>(total);
    // Flags and fragment offset share these two bytes. 0x2000 is "more fragments" at offset 0;
    // 0x0010 is offset 16 in units of 8 bytes, so 128 bytes into the packet.
    ip[6] = static_cast<unsigned char>(fragment >> 8);
    ip[7] = static_cast<unsigned char>(fragment);
    ip[8] = 64;
    ip[9] = protocol;
    unsigned char addresses[8] = {10, 0, 0, 2, 10, 0, 0, 255};
    std::copy(addresses, addresses + 8, ip.begin() + 12);
    std::size_t transport = ihl * 4;
    ip[transport + 0] = 0x3C; // source port 15472 as well, so only the destination decides
    ip[transport + 1] = 0x70;
    ip[transport + 2] = static_cast<unsigned char>(port >> 8);
    ip[transport + 3] = static_cast<unsigned char>(port);
    return TestFrame(to, kDevice, 0x0800, ip);
}

TestFrame Ipv6Udp(uint16_t port) {
    std::vector<unsigned char> ip(40 + 8, 0);
    ip[0] = 0x60;
    // Payload length, low byte: just the 8-byte UDP header.
    ip[5] = 8;
    ip[6] = 17; // next header UDP
    ip[7] = 64;
    ip[40 + 2] = static_cast<unsigned char>(port >> 8);
    ip[40 + 3] = static_cast<unsigned char>(port);
    return TestFrame(kMulticast, kDevice, 0x86DD, ip);
}

struct Sample {
    std::string label;
    TestFrame frame;
    bool tarvoDiffers = false; // the discovery program deliberately ignores IPv6 and fragments
};

// Builds 77 samples: 15 ethertypes and one UDP frame for each of four destinations, then 13 single
// cases for header length, protocol, fragments, IPv6 and truncated frames.
std::vector<Sample> Corpus() {
    std::vector<Sample> corpus;
    // 46 bytes is the smallest Ethernet payload. The filler also makes the protocol byte 0xA5, so
    // the plain 0x0800 and 0x86DD samples do not pass for UDP.
    std::vector<unsigned char> body(46, 0xA5);
    for (const CMACAddress& to : {kHost, CMACAddress::Broadcast(), kMulticast, kAlmostBroadcast}) {
        std::string dest = to.ToString(":");
        // Besides the accepted types, the list has near misses such as 0x887A and 0x88E2 and both
        // sides of the limit at 0x0600.
        for (uint16_t type : {0x887B, 0x88E1, 0x8912, 0x22E3, 0x0000, 0x002E, 0x05DC, 0x0600, 0x0601, 0x0800,
                              0x0806, 0x86DD, 0x88E2, 0x887A, 0xFFFF})
            corpus.push_back({dest + " type " + std::to_string(type), TestFrame(to, kDevice, type, body)});
        corpus.push_back({dest + " udp 15472", Ipv4(to, 17, 15472)});
    }
    // IP options move the UDP header. The destination port lies at byte 36 with ihl 5, at 40 with
    // ihl 6 and at 76 with ihl 15, so a fixed offset would fail here.
    corpus.push_back({"udp 15472 ihl 6", Ipv4(kHost, 17, 15472, 6)});
    corpus.push_back({"udp 15472 ihl 15", Ipv4(kHost, 17, 15472, 15)});
    corpus.push_back({"udp 15473", Ipv4(kHost, 17, 15473)});
    corpus.push_back({"udp 15473 ihl 6", Ipv4(kHost, 17, 15473, 6)});
    corpus.push_back({"tcp 15472", Ipv4(kHost, 6, 15472)});
    corpus.push_back({"udp 15472 first fragment", Ipv4(kHost, 17, 15472, 5, 0x2000)});
    corpus.push_back({"udp 15472 later fragment", Ipv4(kHost, 17, 15472, 5, 0x0010), true});
    corpus.push_back({"ipv6 udp 15472", Ipv6Udp(15472), true});
    corpus.push_back({"ipv6 udp 15473", Ipv6Udp(15473)});
    // The ethertype occupies bytes 12 and 13, so both runts end before it is complete. A BPF load
    // past the end of the frame rejects it; read as zero, the type would fall under the 0x0600
    // limit.
    corpus.push_back({"runt 12 bytes", TestFrame(std::vector<unsigned char>(12, 0))});
    corpus.push_back({"runt 13 bytes", TestFrame(std::vector<unsigned char>(13, 0))});
    corpus.push_back({"header only 0x88E1", TestFrame(kHost, kDevice, 0x88E1)});
    // The payload ends before the protocol byte and the ports.
    corpus.push_back({"short ipv4", TestFrame(kHost, kDevice, 0x0800, {0x45, 0, 0})});
    return corpus;
}

bool Verdict(const bpf_insn* program, const TestFrame& frame) {
    // Wire length and captured length are equal because the whole frame is present. The result is
    // the number of bytes to keep, and 0 means rejected.
    return bpf_filter(program, frame.Data(), static_cast<u_int>(frame.Size()),
                      static_cast<u_int>(frame.Size())) != 0;
}

// Compares a BPF filter class with the pcap compilation of its pcap twin on the corpus.
void ExpectSameVerdicts(const IPacketFilter& bpfFilter, const IPacketFilter& pcapFilter, bool isTarvo) {
    FilterPtr bpf(bpfFilter.GetFilterByType(IPacketFilterBpfInstructions::IdString));
    FilterPtr text(pcapFilter.GetFilterByType(IPacketFilterPcapString::IdString));
    // In a helper, ASSERT leaves only this function; the calling test goes on to its next filter
    // pair.
    ASSERT_TRUE(bpf && text);
    unsigned long count = 0;
    const platform::BpfInstruction* ours =
        static_cast<IPacketFilterBpfInstructions&>(*bpf).GetBpfInstructions(&count);
    std::string expression = static_cast<IPacketFilterPcapString&>(*text).GetPcapString();

    // A handle without a device: enough to compile for Ethernet, with no privileges needed.
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    ASSERT_NE(dead, nullptr);
    bpf_program compiled{};
    ASSERT_EQ(pcap_compile(dead, &compiled, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN), 0)
        << pcap_geterr(dead);
    // The cast relies on BpfInstruction having the memory layout of bpf_insn. Validation comes
    // before the first run because bpf_filter does not check the program itself.
    ASSERT_NE(bpf_validate(reinterpret_cast<const bpf_insn*>(ours), static_cast<int>(count)), 0);
    int accepted = 0;
    for (const Sample& sample : Corpus()) {
        bool mine = Verdict(reinterpret_cast<const bpf_insn*>(ours), sample.frame);
        bool oracle = Verdict(compiled.bf_insns, sample.frame);
        accepted += mine;
        // A marked sample must differ, not just may: if the two programs came to agree on it, the
        // test would fail and the mark would have to go.
        if (isTarvo && sample.tarvoDiffers)
            EXPECT_NE(mine, oracle) << expression << ": " << sample.label;
        else
            EXPECT_EQ(mine, oracle) << expression << ": " << sample.label;
    }
    // Two programs that reject everything would agree too, so at least one sample has to pass.
    EXPECT_GT(accepted, 0);
    pcap_freecode(&compiled);
    pcap_close(dead);
}

} // namespace

TEST(PacketFilters, ProgramsAgreeWithTheirPcapExpressions) {
    ExpectSameVerdicts(CKwelBpfInstrFilter(), CKwelPcapStringFilter(), false);
    ExpectSameVerdicts(CKwelUnicastBpfInstrFilter(), CKwelUnicastPcapStringFilter(), false);
    ExpectSameVerdicts(CKwelAndTarvoBpfInstrFilter(), CKwelAndTarvoPcapStringFilter(), true);
}

TEST(PacketFilters, SpecificVerdicts) {
    auto verdict = [](const IPacketFilter& filter, const TestFrame& frame) {
        FilterPtr bpf(filter.GetFilterByType(IPacketFilterBpfInstructions::IdString));
        unsigned long count = 0;
        auto* program = static_cast<IPacketFilterBpfInstructions&>(*bpf).GetBpfInstructions(&count);
        return Verdict(reinterpret_cast<const bpf_insn*>(program), frame);
    };
    CKwelBpfInstrFilter kwel;
    CKwelUnicastBpfInstrFilter unicast;
    CKwelAndTarvoBpfInstrFilter tarvo;
    // 0x0600 is the last type the low range accepts, and 0x0601 the first it refuses.
    EXPECT_TRUE(verdict(kwel, TestFrame(kHost, kDevice, 0x0600)));
    EXPECT_FALSE(verdict(kwel, TestFrame(kHost, kDevice, 0x0601)));
    EXPECT_FALSE(verdict(kwel, Ipv4(kHost, 17, 15472)));
    EXPECT_FALSE(verdict(unicast, TestFrame(CMACAddress::Broadcast(), kDevice, 0x88E1)));
    // The unicast filter turns away broadcast only; multicast still passes.
    EXPECT_TRUE(verdict(unicast, TestFrame(kMulticast, kDevice, 0x88E1)));
    EXPECT_TRUE(verdict(unicast, TestFrame(kHost, kDevice, 0x88E1)));
    EXPECT_TRUE(verdict(tarvo, Ipv4(kHost, 17, 15472, 6)));
    EXPECT_FALSE(verdict(tarvo, Ipv4(kHost, 17, 15473)));
    EXPECT_FALSE(verdict(tarvo, Ipv4(kHost, 6, 15472)));
    // Unlike the plain kwel filter, whose expression lists this type, the combined one refuses it.
    EXPECT_FALSE(verdict(tarvo, TestFrame(kHost, kDevice, 0x22E3)));
}

TEST(PacketFilters, RepresentationsAndFactory) {
    IPacketInterfaceFactory& factory = PacketInterfaceFactory();
    struct Case {
        const char* id;
        unsigned long count;
    };
    // The expected numbers are program lengths in instructions, so any change to a program's size
    // has to be repeated here.
    for (Case c : {Case{"_vorlix_kWEL_Packet_Filter_", 8}, Case{"_vorlix_kWEL_Unicast_Packet_Filter_", 12},
                   Case{"_vorlix_kWEL_and_Tarvo_Packet_Filter_", 12}}) {
        FilterPtr filter(factory.CreatePacketFilter(c.id));
        ASSERT_TRUE(filter) << c.id;
        EXPECT_FALSE(filter->GetFilterByType("_vorlix_Filter_PcapString_"));
        FilterPtr bpf(filter->GetFilterByType("_vorlix_Filter_BpfInstructions_"));
        ASSERT_TRUE(bpf);
        unsigned long count = 0;
        // A reference cast throws on a wrong type, which fails the test instead of yielding null.
        auto& instructions = dynamic_cast<IPacketFilterBpfInstructions&>(*bpf);
        EXPECT_NE(instructions.GetBpfInstructions(&count), nullptr);
        EXPECT_EQ(count, c.count);
        // The copy has an owner of its own. Handing out the same object would have it released
        // twice.
        FilterPtr again(bpf->GetFilterByType(IPacketFilterBpfInstructions::IdString));
        EXPECT_TRUE(again) << "a representation hands out a copy of itself";
        EXPECT_FALSE(bpf->GetFilterByType(IPacketFilterPcapString::IdString));
    }
    // Ids of representations are not ids of filters, so the factory returns null for them, as for
    // an unknown id.
    EXPECT_FALSE(factory.CreatePacketFilter("_vorlix_Filter_BpfInstructions_"));
    EXPECT_FALSE(factory.CreatePacketFilter("unknown"));

    // The temporary filter is gone after this statement, so the representation must not depend on
    // it.
    FilterPtr pcap(CKwelPcapStringFilter().GetFilterByType(PacketFilterIds::PcapString));
    ASSERT_TRUE(pcap);
    EXPECT_EQ(dynamic_cast<IPacketFilterPcapString&>(*pcap).GetPcapString(),
              "ether[12:2]=0x887b or ether[12:2]=0x88e1 or ether[12:2]=0x8912 or ether[12:2]=0x22e3 or "
              "ether[12:2]<=0x0600");
    EXPECT_FALSE(CKwelPcapStringFilter().GetFilterByType(PacketFilterIds::BpfInstructions));
    EXPECT_EQ(CKwelBpfInstrFilter::IdString, "_vorlix_kWEL_Packet_Filter_");
    // The pcap class carries the id under which the factory creates a filter with a BPF form: the
    // id names the filter, not its representation.
    EXPECT_EQ(CKwelAndTarvoPcapStringFilter::IdString, "_vorlix_kWEL_and_Tarvo_Packet_Filter_");
}
