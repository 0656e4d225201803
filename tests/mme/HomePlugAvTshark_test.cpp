// Frames built by the catalogue, written to a capture file and decoded by tshark's
// HomePlug AV dissector: an outside check of every offset, width and byte order.
#include "MmeTestFrames.h"
#include "mme/GigleMessages.h"
#include "mme/HomePlugAvStandardMessages.h"
#include "mme/HomePlugAvTools.h"
#include "mme/ThunderDeviceMessages.h"
#include "mme/ThunderModuleOperations.h"
#include "mme/ThunderNetworkMessages.h"
#include "mme/ThunderToneMapMessages.h"
#include "support/TempDir.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

using namespace HomePlugAvMMEs;

namespace {

// A classic pcap file (microsecond records, Ethernet link type).
class PcapWriter {
public:
    // Writes the 24-byte global header: magic, format version 2.4, two zero words, the snapshot
    // length and link type 1 for Ethernet. It must come before any record, so the constructor does
    // it.
    explicit PcapWriter(const std::string& path) : m_out(path, std::ios::binary) {
        Put32(0xA1B2C3D4);
        Put16(2);
        Put16(4);
        Put32(0);
        Put32(0);
        Put32(65535);
        Put32(1);
    }
    // Each record has a 16-byte header of seconds, microseconds, captured length and original
    // length. Both lengths are the packet size because nothing is cut. The seconds count up from
    // 1, which gives every frame its own ascending timestamp without using the clock.
    void Write(const IPacket& packet) {
        Put32(++m_seconds);
        Put32(0);
        Put32(static_cast<uint32_t>(packet.Size()));
        Put32(static_cast<uint32_t>(packet.Size()));
        m_out.write(reinterpret_cast<const char*>(packet.Data()),
                    static_cast<std::streamsize>(packet.Size()));
    }
    // The stream buffers its output, so the file must be closed before another process reads it;
    // otherwise the last frames could be absent.
    void Close() { m_out.close(); }

private:
    // Integers go out in the host's byte order. That is valid for pcap, since a reader learns the
    // order from the way the magic number is stored.
    void Put16(uint16_t v) { m_out.write(reinterpret_cast<const char*>(&v), 2); }
    void Put32(uint32_t v) { m_out.write(reinterpret_cast<const char*>(&v), 4); }
    std::ofstream m_out;
    uint32_t m_seconds = 0;
};

// A received record built field by field and sent as its first `size` bytes.
template <class Record>
class Built : public IPacket {
public:
    // The whole record is cleared, so a field the test does not set goes out as zero. A size below
    // sizeof(Record) cuts off the unused tail of a trailing array; a larger one would make readers
    // of Data() run past the record, and nothing here checks for it.
    explicit Built(unsigned long size = sizeof(Record)) : m_size(size) {
        std::memset(static_cast<void*>(&record), 0, sizeof record);
    }
    const unsigned char* Data() const override { return reinterpret_cast<const unsigned char*>(&record); }
    unsigned long Size() const override { return m_size; }
    // Public so that a test can fill the fields in place; Data() points straight at it, so later
    // changes show up in the packet.
    Record record;

private:
    unsigned long m_size;
};

// Pairs a frame with the texts tshark should print for it, keyed by field name. The frame is not
// owned and must outlive the ExpectDecoded call. The texts are compared literally, so the number
// base and leading zeros have to match the dissector's format.
struct Expectation {
    const IPacket* frame;
    std::map<std::string, std::string> fields;
};

// Gives two lower-case digits per byte, high half first and without separators, so 0xB0 becomes
// "b0". This is the form in which the expected key bytes are written.
std::string Hex(const ByteString& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Builds one -e option per distinct field name. The set removes names shared by several frames and
// sorts the rest, and that order becomes the column order of tshark's output.
std::string Fields(const std::vector<Expectation>& expectations) {
    std::set<std::string> names;
    for (const Expectation& e : expectations)
        for (const auto& field : e.fields)
            names.insert(field.first);
    std::string options;
    for (const std::string& name : names)
        options += " -e " + name;
    return options;
}

// Writes the frames to a capture, lets tshark decode them and compares the fields.
void ExpectDecoded(const std::vector<Expectation>& expectations, const std::string& options) {
    vxtest::TempDir dir;
    PcapWriter pcap(dir.File("frames.pcap"));
    for (const Expectation& e : expectations)
        pcap.Write(*e.frame);
    pcap.Close();

    // Collects the same sorted set as Fields(), so names[i] is the name of column i. If the two
    // ever ordered or filtered names differently, values would be compared under the wrong field.
    std::set<std::string> nameSet;
    for (const Expectation& e : expectations)
        for (const auto& field : e.fields)
            nameSet.insert(field.first);
    const std::vector<std::string> names(nameSet.begin(), nameSet.end());
    // Starts as a failure value, so a status that is never filled in cannot pass for success.
    int status = -1;
    // With occurrence=a and a comma as aggregator, a field that occurs several times in a frame
    // lands in one column, such as "0x01,0x03". The tab between columns keeps those lists apart.
    // Diagnostics on stderr are dropped so that they cannot mix with the decoded lines.
    const std::string out =
        vxtest::RunCommand("tshark -n -r " + dir.File("frames.pcap") + options +
                               " -T fields -E separator=/t -E occurrence=a -E aggregator=," +
                               Fields(expectations) + " 2>/dev/null",
                           &status);
    ASSERT_EQ(status, 0) << out;
    std::istringstream lines(out);
    std::string line;
    // tshark prints one line per frame in capture order, so the n-th line belongs to the n-th
    // expectation. Running out of lines ends the check at once, as there is nothing left to
    // compare.
    for (const Expectation& e : expectations) {
        ASSERT_TRUE(std::getline(lines, line)) << out;
        std::map<std::string, std::string> decoded;
        std::istringstream columns(line);
        std::string value;
        // Every line has a column for every name requested by any frame; fields a frame does not
        // contain come out empty, but still take up their position.
        for (const std::string& name : names) {
            std::getline(columns, value, '\t');
            decoded[name] = value;
        }
        SCOPED_TRACE(line);
        // Only the fields listed for this frame are compared. The other columns were requested for
        // other frames and may hold anything.
        for (const auto& field : e.fields)
            EXPECT_EQ(decoded[field.first], field.second) << field.first;
    }
}

} // namespace

// Requests come from the catalogue's own constructors, while confirmations are assembled by
// filling their record structs. All frames go into one capture, so a single tshark run decodes
// them together.
TEST(HomePlugAvTshark, DissectorReadsTheFramesBuiltHere) {
    // The shell prints a path only when the command exists; empty output therefore skips the test
    // instead of failing it on a machine without tshark.
    if (vxtest::RunCommand("command -v tshark").empty())
        GTEST_SKIP() << "tshark is not installed";
    const CMACAddress dst = vxtest::kDevice, src = vxtest::kHost;
    // A third address, different from both Ethernet addresses, shows that an address field in the
    // body was read from its own place and not from the header.
    const CMACAddress peer(0x00, 0xB0, 0x52, 0x0A, 0x0B, 0x0C);

    ThunderGetVersion::CRequest version(dst, src, 0);
    Built<ThunderGetVersion::CnfData> versionCnf;
    // Confirmations travel from device to host, so the two addresses are passed in the reverse
    // order of the requests.
    versionCnf.record.hdr = MmeVSHdr(src, dst, ThunderGetVersion::cConfirmType, cIntellonOUI);
    versionCnf.record.deviceId = 0x20;
    versionCnf.record.versionLength = 20;
    // The text is exactly 20 characters long, matching versionLength; the terminating zero is not
    // copied.
    std::memcpy(versionCnf.record.version, "MAC-QCA7500-2.10.0.1", 20);

    ThunderResetDevice::CRequest reset(dst, src);
    Built<ThunderResetDevice::CnfData> resetCnf;
    resetCnf.record.hdr = MmeVSHdr(src, dst, ThunderResetDevice::cConfirmType, cIntellonOUI);
    resetCnf.record.status = 1;

    // Length 1024 and offset 0x400 are the same number, but the expected texts differ in width:
    // 0x0400 for the 16-bit length and 0x00000400 for the 32-bit offset.
    ThunderReadModuleData::CRequest readModule(dst, src, 2, 1024, 0x400);
    ByteString moduleData = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ThunderWriteModuleData::CRequest writeModule(dst, src, 2, 0x800, moduleData);
    ThunderWriteModuleDataToNvram::CRequest commit(dst, src, 2, 0);

    Built<ThunderGetNVMParams::CnfData> nvmCnf;
    nvmCnf.record.hdr = MmeVSHdr(src, dst, ThunderGetNVMParams::cConfirmType, cIntellonOUI);
    // Each value has its set bits in a different byte of the word, so a wrong byte order or two
    // exchanged fields would change the decoded text.
    nvmCnf.record.values[0] = 0x13;
    nvmCnf.record.values[1] = 0x100;
    nvmCnf.record.values[2] = 0x10000;
    nvmCnf.record.values[3] = 0x200000;

    ThunderNetworkInfo::CRequest networkInfo(dst, src);
    // The size is the 39 fixed bytes plus 15 for a single station, in agreement with the count of
    // 1 set below. Changing the count means changing the size too.
    Built<ThunderNetworkInfo::CnfData> networkInfoCnf(39 + 15);
    networkInfoCnf.record.hdr = MmeVSHdr(src, dst, ThunderNetworkInfo::cConfirmType, cIntellonOUI);
    networkInfoCnf.record.unused1 = 1; // one network
    std::memcpy(networkInfoCnf.record.nid, "\x01\x02\x03\x04\x05\x06\x07", 7);
    networkInfoCnf.record.snid = 5;
    networkInfoCnf.record.tei = 9;
    std::memcpy(networkInfoCnf.record.ccoAddress, static_cast<const unsigned char*>(peer), 6);
    networkInfoCnf.record.count = 1;
    std::memcpy(networkInfoCnf.record.stations[0].address, static_cast<const unsigned char*>(peer), 6);
    networkInfoCnf.record.stations[0].txRate = 120;
    networkInfoCnf.record.stations[0].rxRate = 100;
    ThunderLinkStatistics::CRequest linkStats(dst, src, 0, 1, 3, peer);
    // The frame to be looped back is itself a packet: 60 bytes of filler, which the request
    // carries as its payload.
    vxtest::MmeFrame inner(std::vector<unsigned char>(60, 0x5A));
    ThunderFrameLoopback::CRequest loopback(dst, src, 1, inner);

    // The expected network key is a literal in the table below, so this frame checks the
    // derivation from the password as well as the key's position. The expected access key is
    // formatted from dak itself, which checks only where it is placed.
    const auto nmk = HomePlugAvTools::NetworkKeyFromPassword("HomePlugAV");
    const auto dak = HomePlugAvTools::DeviceAccessKeyFromSecurityID("AAAA-BBBB-CCCC-DDDD");
    ThunderSetKey::CRequest setKey(dst, src, nmk.data(), dak.data(), peer, false);

    ThunderGetManufacturingString::CRequest mfg(dst, src);
    Built<ThunderGetManufacturingString::CnfData> mfgCnf;
    mfgCnf.record.hdr = MmeVSHdr(src, dst, ThunderGetManufacturingString::cConfirmType, cIntellonOUI);
    mfgCnf.record.length = 9;
    std::memcpy(mfgCnf.record.text, "vorlix-42", 9);

    ThunderGetDeviceAttributes::CRequest attributes(dst, src, 0x2002, 0);
    ThunderEthernetPhySettings::CRequest phy(dst, src, 0);
    Built<ThunderEthernetPhySettings::CnfData> phyCnf;
    phyCnf.record.hdr = MmeVSHdr(src, dst, ThunderEthernetPhySettings::cConfirmType, cIntellonOUI);
    phyCnf.record.linkSpeed = 2;
    phyCnf.record.duplex = 1;

    ThunderModuleOperationRead::CRequest moduleRead(dst, src, false, 0x7002, 0, 96, 0);
    ThunderResetToFactoryDefaults::CRequest factoryReset(dst, src);

    BridgingInformation::CRequest bridge(dst, src);
    // 22 bytes up to and including the count, then two addresses of six bytes each, so the size
    // must follow the count of 2.
    Built<BridgingInformation::CnfData> bridgeCnf(22 + 12);
    bridgeCnf.record.hdr = MmeV1Hdr(src, dst, BridgingInformation::cConfirmType);
    bridgeCnf.record.bridgingStation = 1;
    bridgeCnf.record.count = 2;
    std::memcpy(bridgeCnf.record.entries[0].address, static_cast<const unsigned char*>(peer), 6);
    // The second entry differs from the first, so the joined text "peer,dst" also proves the order
    // and spacing of the entries.
    std::memcpy(bridgeCnf.record.entries[1].address, static_cast<const unsigned char*>(dst), 6);

    // The four requests use slots 3 to 6, so a mix-up between the transmit and receive or the old
    // and V1 forms would show in the decoded slot.
    ThunderToneMapCharacteristics::CRequest toneMap(dst, src, peer, 3);
    ThunderRxToneMapCharacteristics::CRequest rxToneMap(dst, src, peer, 4);
    ThunderToneMapCharacteristicsV1::CRequest toneMapV1(dst, src, peer, 5);
    ThunderRxToneMapCharacteristicsV1::CRequest rxToneMapV1(dst, src, peer, 6);
    Built<ThunderToneMapCharacteristics::CnfData> toneMapCnf;
    toneMapCnf.record.hdr = MmeVSHdr(src, dst, ThunderToneMapCharacteristics::cConfirmType, cIntellonOUI);
    toneMapCnf.record.slot = 2;
    toneMapCnf.record.count = 4;
    toneMapCnf.record.activeCarriers = 3;
    // Two carriers share a byte, the first in the low half: 0x21 decodes as lo 1 and hi 2, 0x43 as
    // lo 3 and hi 4. Three active carriers still take two whole bytes, and the dissector lists the
    // spare high half as well.
    toneMapCnf.record.carriers[0] = 0x21;
    toneMapCnf.record.carriers[1] = 0x43;
    Built<ThunderRxToneMapCharacteristics::CnfData> rxToneMapCnf;
    rxToneMapCnf.record.hdr = MmeVSHdr(src, dst, ThunderRxToneMapCharacteristics::cConfirmType, cIntellonOUI);
    rxToneMapCnf.record.slot = 1;
    // The dissector places GIL and AGC right only for an odd number of carriers.
    rxToneMapCnf.record.activeCarriers = 3;
    rxToneMapCnf.record.carriers[0] = 0x65;
    // The third carrier is the low half, 7; the unused high half is zero and is expected as the
    // last "0x00" of the hi list.
    rxToneMapCnf.record.carriers[1] = 0x07;
    rxToneMapCnf.record.guardInterval = 9;
    rxToneMapCnf.record.averageAgc = 51;
    // 44 fixed bytes, then four carriers at two per byte, which makes 2 bytes of data.
    Built<ThunderToneMapCharacteristicsV1::CnfData> toneMapV1Cnf(44 + 2);
    toneMapV1Cnf.record.cnf.hdr =
        MmeV1VSHdr(src, dst, ThunderToneMapCharacteristicsV1::cConfirmType, cIntellonOUI);
    toneMapV1Cnf.record.cnf.slot = 5;
    toneMapV1Cnf.record.cnf.count = 2;
    toneMapV1Cnf.record.cnf.activeCarriers = 4;
    toneMapV1Cnf.record.data[0] = 0x87;
    toneMapV1Cnf.record.data[1] = 0xA9;
    // The receive form has 48 fixed bytes, including the guard interval and the average AGC; two
    // carriers then need one byte. 0x3B reads as lo 0x0b and hi 0x03.
    Built<ThunderRxToneMapCharacteristicsV1::CnfData> rxToneMapV1Cnf(48 + 1);
    rxToneMapV1Cnf.record.cnf.hdr =
        MmeV1VSHdr(src, dst, ThunderRxToneMapCharacteristicsV1::cConfirmType, cIntellonOUI);
    rxToneMapV1Cnf.record.cnf.slot = 6;
    rxToneMapV1Cnf.record.cnf.count = 1;
    rxToneMapV1Cnf.record.cnf.activeCarriers = 2;
    rxToneMapV1Cnf.record.guardInterval = 7;
    rxToneMapV1Cnf.record.averageAgc = 40;
    rxToneMapV1Cnf.record.data[0] = 0x3B;
    // Our own decoders read the same frames.
    ASSERT_TRUE(ThunderToneMapCharacteristics::CConfirm::IsValid(toneMapCnf));
    ASSERT_TRUE(ThunderRxToneMapCharacteristics::CConfirm::IsValid(rxToneMapCnf));
    ASSERT_TRUE(ThunderToneMapCharacteristicsV1::CConfirm::IsValid(toneMapV1Cnf));
    ASSERT_TRUE(ThunderRxToneMapCharacteristicsV1::CConfirm::IsValid(rxToneMapV1Cnf));

    // The order here is the order in the capture and may differ from the order of construction
    // above. The entries point at local objects, which stay alive until the check at the end.
    const std::vector<Expectation> expectations = {
        {&version, {{"homeplug_av.mmhdr.mmtype.qualcomm", "0xa000"}, {"homeplug_av.vendor.oui", "0x00b052"}}},
        {&versionCnf,
         {{"homeplug_av.get_sw_cnf.dev_id", "0x20"},
          {"homeplug_av.get_sw_cnf.ver_len", "20"},
          {"homeplug_av.get_sw_cnf.ver_str", "MAC-QCA7500-2.10.0.1"}}},
        {&reset, {{"homeplug_av.mmhdr.mmtype.qualcomm", "0xa01c"}}},
        {&resetCnf, {{"homeplug_av.rs_dev_cnf.status", "0x01"}}},
        {&readModule,
         {{"homeplug_av.module_id", "0x02"},
          {"homeplug_av.mem.len_16bits", "0x0400"},
          {"homeplug_av.mem.offset", "0x00000400"}}},
        {&writeModule,
         {{"homeplug_av.module_id", "0x02"},
          {"homeplug_av.mem.len_16bits", "0x000a"},
          {"homeplug_av.mem.offset", "0x00000800"}}},
        {&commit, {{"homeplug_av.mmhdr.mmtype.qualcomm", "0xa028"}, {"homeplug_av.module_id", "0x02"}}},
        {&nvmCnf,
         {{"homeplug_av.get_nvm_cnf.nvm_type", "0x00000013"},
          {"homeplug_av.get_nvm_cnf.nvm_page", "0x00000100"},
          {"homeplug_av.get_nvm_cnf.nvm_block", "0x00010000"},
          {"homeplug_av.get_nvm_cnf.nvm_size", "0x00200000"}}},
        {&networkInfo, {{"homeplug_av.mmhdr.mmtype.qualcomm", "0xa038"}}},
        {&networkInfoCnf,
         {{"homeplug_av.nw_info.nid", "01020304050607"},
          {"homeplug_av.nw_info.snid", "0x05"},
          {"homeplug_av.nw_info.tei", "9"},
          {"homeplug_av.nw_info_cnf.cco_mac", "00:b0:52:0a:0b:0c"},
          {"homeplug_av.nw_info_cnf.num_stas", "1"},
          {"homeplug_av.nw_info_cnf.sta_info.da", "00:b0:52:0a:0b:0c"},
          {"homeplug_av.nw_info_cnf.sta_indo.phy_dr_tx", "120"},
          {"homeplug_av.nw_info_cnf.sta_indo.phy_dr_rx", "100"}}},
        {&linkStats,
         {{"homeplug_av.lnk_stats_req.dir", "0x01"},
          {"homeplug_av.lnk_stats_req.lid", "0x03"},
          {"homeplug_av.lnk_stats_req.macaddr", "00:b0:52:0a:0b:0c"}}},
        {&loopback, {{"homeplug_av.mmhdr.mmtype.qualcomm", "0xa048"}, {"homeplug_av.lbk.duration", "1"}}},
        {&setKey,
         {{"homeplug_av.set_key_req.eks", "0x01"},
          {"homeplug_av.set_key_req.nmk", "50d3e4933f855b7040784df815aa8db7"},
          {"homeplug_av.set_key_req.rda", "00:b0:52:0a:0b:0c"},
          {"homeplug_av.set_key_req.dak", Hex(ByteString(dak.begin(), dak.end()))}}},
        {&mfg, {{"homeplug_av.mmhdr.mmtype.qualcomm", "0xa054"}}},
        {&mfgCnf,
         {{"homeplug_av.mfg_string_cnf.len", "9"}, {"homeplug_av.mfg_string_cnf.string", "vorlix-42"}}},
        {&attributes, {{"homeplug_av.mmhdr.mmtype.qualcomm", "0xa068"}}},
        {&phy, {{"homeplug_av.enet_phy_req.mcontrol", "0"}}},
        {&phyCnf, {{"homeplug_av.enet_phy.speed", "2"}, {"homeplug_av.enet_phy.duplex", "1"}}},
        {&moduleRead,
         {{"homeplug_av.mmhdr.mmtype.qualcomm", "0xa0b0"}, {"homeplug_av.vendor.oui", "0x00b052"}}},
        {&factoryReset,
         {{"homeplug_av.mmhdr.mmtype.qualcomm", "0xa07c"}, {"homeplug_av.vendor.oui", "0x00b052"}}},
        {&bridge, {{"homeplug_av.mmhdr.mmtype", "0x6020"}, {"homeplug_av.mmhdr.mmver", "1"}}},
        {&toneMap,
         {{"homeplug_av.tone_map_tx_req.mac", "00:b0:52:0a:0b:0c"},
          {"homeplug_av.tone_map_tx_req.slot", "3"}}},
        {&rxToneMap,
         {{"homeplug_av.tone_map_rx_req.mac", "00:b0:52:0a:0b:0c"},
          {"homeplug_av.tone_map_rx_req.slot", "4"}}},
        {&toneMapV1,
         {{"homeplug_av.mmhdr.mmver", "1"},
          {"homeplug_av.tone_map_tx_req.mac", "00:b0:52:0a:0b:0c"},
          {"homeplug_av.tone_map_tx_req.slot", "5"}}},
        {&rxToneMapV1,
         {{"homeplug_av.mmhdr.mmver", "1"},
          {"homeplug_av.tone_map_rx_req.mac", "00:b0:52:0a:0b:0c"},
          {"homeplug_av.tone_map_rx_req.slot", "6"}}},
        {&toneMapCnf,
         {{"homeplug_av.tone_map_tx_cnf.slot", "2"},
          {"homeplug_av.tone_map_tx_cnf.num_tms", "4"},
          {"homeplug_av.tone_map_tx_cnf.num_act", "3"},
          {"homeplug_av.tone_map_cnf.carrier.lo", "0x01,0x03"},
          {"homeplug_av.tone_map_cnf.carrier.hi", "0x02,0x04"}}},
        {&rxToneMapCnf,
         {{"homeplug_av.tone_map_rx_cnf.slot", "1"},
          {"homeplug_av.tone_map_rx_cnf.num_act", "3"},
          {"homeplug_av.tone_map_rx_cnf.gil", "9"},
          {"homeplug_av.tone_map_rx_cnf.agc", "51"},
          {"homeplug_av.tone_map_cnf.carrier.lo", "0x05,0x07"},
          {"homeplug_av.tone_map_cnf.carrier.hi", "0x06,0x00"}}},
        {&toneMapV1Cnf,
         {{"homeplug_av.tone_map_tx_cnf.slot", "5"},
          {"homeplug_av.tone_map_tx_cnf.num_tms", "2"},
          {"homeplug_av.tone_map_tx_cnf.num_act", "4"},
          {"homeplug_av.tone_map_cnf.carrier.lo", "0x07,0x09"},
          {"homeplug_av.tone_map_cnf.carrier.hi", "0x08,0x0a"}}},
        {&rxToneMapV1Cnf,
         {{"homeplug_av.tone_map_rx_cnf.slot", "6"},
          {"homeplug_av.tone_map_rx_cnf.num_tms", "1"},
          {"homeplug_av.tone_map_rx_cnf.num_act", "2"},
          {"homeplug_av.tone_map_rx_cnf.gil", "7"},
          {"homeplug_av.tone_map_rx_cnf.agc", "40"},
          {"homeplug_av.tone_map_cnf.carrier.lo", "0x0b"},
          {"homeplug_av.tone_map_cnf.carrier.hi", "0x03"}}},
        {&bridgeCnf,
         {{"homeplug_av.brg_infos_cnf.num_stas", "2"},
          {"homeplug_av.brg_infos_cnf.mac", "00:b0:52:0a:0b:0c,00:b0:52:11:22:33"}}},
    };

    // No extra options are needed, because tshark hands EtherType 0x88E1 to its HomePlug AV
    // dissector by default.
    ExpectDecoded(expectations, "");
}

// The Gigle requests use the same version-1 vendor header under EtherType 0x8912, so the HomePlug
// AV dissector can check that header once it is told to look at those frames.
TEST(HomePlugAvTshark, GigleHeadersDecodeAsHomePlugAv) {
    if (vxtest::RunCommand("command -v tshark").empty())
        GTEST_SKIP() << "tshark is not installed";
    const CMACAddress dst = vxtest::kDevice, src = vxtest::kHost;
    GigleDiscovery::CRequest discovery(CMACAddress::Broadcast(), src);
    GigleInfo::CRequest info(dst, src);
    GigleGetParam::CRequest getParam(dst, src, 0x125);
    GigleSetParam::CRequest setParam(dst, src, 0x4B, ByteString(10, 0x41));
    GigleAuthorize::CRequest authorize(dst, src, "AAAA-BBBB-CCCC-DDDD", vxtest::kOther);
    // Only the message type varies between these frames. Version 1, a zero fragment field and the
    // Gigle OUI are common to them all; the message bodies are not compared.
    auto header = [](const char* mmtype) {
        return std::map<std::string, std::string>{{"homeplug_av.mmhdr.mmver", "1"},
                                                  {"homeplug_av.mmhdr.mmtype", mmtype},
                                                  {"homeplug_av.mmhdr.fmi", "0x0000"},
                                                  {"homeplug_av.vendor.oui", "0x001f84"}};
    };
    const std::vector<Expectation> expectations = {
        {&discovery, header("0xa070")}, {&info, header("0xa04c")},      {&getParam, header("0xa05c")},
        {&setParam, header("0xa058")},  {&authorize, header("0xa010")},
    };
    // The -d option binds EtherType 0x8912 to the HomePlug AV dissector for this run. Without that
    // binding the requested columns would stay empty and every comparison would fail.
    ExpectDecoded(expectations, " -d ethertype==0x8912,homeplug-av");
}
