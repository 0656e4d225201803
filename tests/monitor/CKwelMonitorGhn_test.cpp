// G.hn: the scan with its key choice and retries, the detailed parameters with the rates
// and the spreading to peers, and the publication of local and remote stations.
#include "GhnTestFrames.h"
#include "KwelDeviceTestAccess.h"
#include "MonitorRig.h"
#include "SimGhn.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <gtest/gtest.h>

using namespace monitortest;
using sim::CSimGhn;
using vxtest::MmeFrame;

namespace {

// The last octet is the only difference, so these addresses sort by the argument. The CCo test
// relies on that order: Ghn(2) comes before Ghn(3).
CMACAddress Ghn(unsigned char last) {
    return CMACAddress(0x00, 0x13, 0x9D, 0x00, 0x00, last);
}
const CMACAddress kStudy = Ghn(1), kAttic = Ghn(2), kCellar = Ghn(3), kGarage = Ghn(4);

// The opcode has 12 bits: its low four sit in the high nibble of byte 15, the other eight in byte
// 16. For 0x161 byte 16 is 0x16 and the high nibble of byte 15 is 1. The low nibble belongs to the
// length.
uint16_t Opcode(const Bytes& frame) {
    return static_cast<uint16_t>(frame[15] >> 4 | frame[16] << 4);
}

// LCMP reads sent to one station: 2 the topology, 3 the configuration layer.
std::vector<uint8_t> Reads(const std::vector<SentFrame>& frames, const CMACAddress& station) {
    // Reads are kept in sending order and repeats are not merged, so a comparison with {3} proves
    // both the kind of the read and that it went out once.
    std::vector<uint8_t> reads;
    for (const SentFrame& frame : frames)
        if (EtherType(frame.bytes) == 0x22E3 && Destination(frame.bytes) == station &&
            Opcode(frame.bytes) == 0x160)
            reads.push_back(frame.bytes[22]);
    return reads;
}

// The names a configuration-layer read asks for, read under `key`; false when it does not read.
bool AskedNames(const Bytes& frame, const Bytes& key, std::vector<std::string>& names) {
    // The length also has 12 bits, with its top four in the low nibble of byte 15: the bytes 0x34,
    // 0x02 give 0x234. It counts from byte 22, so the list that begins at byte 33 takes length -
    // 11 bytes.
    const size_t length = frame[14] | (frame[15] & 0x0F) << 8;
    std::vector<CSimGhn::Entry> entries;
    if (!CSimGhn::ReadList(sim::GetRange(frame, 33, length - 11), sim::Get16(frame, 29), key, entries))
        return false;
    // Names are appended in the order of the request and entries of other types are passed over.
    // The vector is not cleared first, so a caller that compares it must hand in an empty one; a
    // failed read leaves it as it was.
    for (const auto& e : entries)
        if (e.type == 0x23)
            names.push_back(e.name);
    return true;
}

// Copying the memory as it lies keeps the comparison free of the host's byte order: the first
// octet of the address must be the first byte stored.
std::array<unsigned char, 4> Octets(uint32_t address) {
    std::array<unsigned char, 4> octets;
    std::memcpy(octets.data(), &address, 4);
    return octets;
}

// A monitor that has heard the local station and, for each remote, its topology answer.
struct Scan {
    // The first beat gets the scan going. What it sent is thrown away, so that a later TakeSent()
    // shows just what the test's own frames brought about.
    explicit Scan(CKwelMonitor::Mode mode = CKwelMonitor::eSpirit) : rig(mode) {
        rig.Beat();
        rig.TakeSent();
    }
    // Delivers a topology answer by which the station calls itself local. `remotes` are the
    // stations it names; they matter when its detailed answer cannot be read.
    void Local(const CMACAddress& station, const std::vector<CMACAddress>& remotes = {}) {
        rig.Deliver(kNic1, Topology(station, true, remotes));
    }
    void Remote(const CMACAddress& station) { rig.Deliver(kNic1, Topology(station, false, {})); }
    // Delivers the answer to a detailed read. It has an effect only after the station has become
    // known and been asked, so call Local(), Remote() or an announcement first.
    void Answer(const CMACAddress& station, const std::vector<Param>& params,
                const Bytes& key = DefaultKey()) {
        rig.Deliver(kNic1, Details(station, params, key));
    }
    MonitorRig rig;
};

} // namespace

// Covers the three outcomes of the key choice in one network: the study has its right password
// set, the attic has none and uses the built-in key, and the cellar has a wrong one.
TEST(KwelMonitorGhn, AScanListsTheLocalStationWithItsRemotesUnderEachKey) {
    MonitorRig rig(CKwelMonitor::eSpirit);
    rig.port.Simulate(kNic1, std::string(kStudyGhn) + R"(
  serial SN-1
  ip 192.168.1.7
  bridged 02:11:22:33:44:01
  ghn-password study-pw
  ghn-param SYSTEM.PRODUCTION.PRODUCT_CLASS text Orbel 2
  ghn-param SYSTEM.PRODUCTION.HW_PRODUCT u32 0xABC
  ghn-param SYSTEM.PRODUCTION.HW_REVISION u32 0x1F
  ghn-param VORLIX.GENERAL.FLAGS u32 2
  station 00:13:9D:00:00:02 160 128
adapter attic
  family ghn
  mac 00:13:9D:00:00:02
  user-name Attic
  cco
  ghn-key )" + BuiltInKeyHex() +
                                 R"(
adapter cellar
  family ghn
  mac 00:13:9D:00:00:03
  user-name Cellar
  ghn-password cellar-pw
)");
    rig.monitor->SetDevicePassword(kStudy, "study-pw");
    // The cellar answers under the key of "cellar-pw", so this password makes its detailed answer
    // unreadable while its topology answer still counts.
    rig.monitor->SetDevicePassword(kCellar, "not the password");
    rig.RunPeriods(2);

    ASSERT_EQ(rig.monitor->GetLocalDevices().size(), 1u);
    const CKwelLocalDevice* study = rig.Local(kStudy);
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(study->GetType(), CKwelDevice::eTypeSpirit);
    EXPECT_EQ(study->GetVersion(), "SPIRIT 2.3.7_20200212");
    EXPECT_EQ(study->GetManufacturingString(), "vorlix Flux 1200 [Orbel 2]");
    EXPECT_EQ(study->GetUserDeviceName(), "Study");
    EXPECT_EQ(study->GetSerialNumber(), "SN-1");
    EXPECT_EQ(study->GetFlags(), 2u);
    EXPECT_EQ(Octets(study->GetIPv4Address()), (std::array<unsigned char, 4>{192, 168, 1, 7}));
    // The two halves differ in letter case: the product is printed with capital digits, the
    // revision with small ones.
    EXPECT_EQ(KwelDeviceTestAccess::HardwareIds(*study), "00000ABC 0000001f");
    // The adapter's own address joins the bridged address that the station reports.
    EXPECT_EQ(study->GetBridgedAddresses(),
              (CKwelMonitor::MACSet{CMACAddress(std::string("02:11:22:33:44:01")), kNic1}));
    EXPECT_EQ(study->GetSecurityLevel(), 0);
    EXPECT_EQ(study->GetCCoAddress(), kAttic) << "the remote that is automatic master";

    ASSERT_EQ(study->GetRemoteDevices().size(), 2u);
    const CKwelRemoteDevice* attic = rig.Remote(kStudy, kAttic);
    ASSERT_NE(attic, nullptr);
    EXPECT_EQ(attic->GetUserDeviceName(), "Attic") << "read under the built-in key";
    EXPECT_EQ(attic->GetSecurityLevel(), 0);
    // The cast limits the comparison to the rates. A coded rate becomes the full one by * 0.75 /
    // 0.45, so 160 gives about 266.67 and 128 about 213.33.
    EXPECT_EQ(static_cast<const CKwelDataRates&>(*attic),
              CKwelDataRates(160 * 0.75 / 0.45, 128 * 0.75 / 0.45, 160, 128, "unknown", "unknown"));
    EXPECT_EQ(attic->GetRemoteRates().count(kStudy), 1u) << "its own view of its peers";
    // The cellar's own answer could not be read: it is listed with level 1 and no details.
    const CKwelRemoteDevice* cellar = rig.Remote(kStudy, kCellar);
    ASSERT_NE(cellar, nullptr);
    EXPECT_EQ(cellar->GetSecurityLevel(), 1);
    EXPECT_EQ(cellar->GetUserDeviceName(), "");
    // The rates of a remote come from the local station's answer, so they are there although the
    // remote's own answer could not be read.
    EXPECT_EQ(cellar->GetTxCodedRate(), 100) << "the study's view of the link";

    // Every scan reads everything again; the devices stay listed.
    rig.RunPeriods(100);
    ASSERT_NE(rig.Remote(kStudy, kCellar), nullptr);
    EXPECT_EQ(rig.Remote(kStudy, kCellar)->GetSecurityLevel(), 1);
    EXPECT_EQ(rig.Local(kStudy)->GetRemoteDevices().size(), 2u);
}

// Each case fixes one step of the choice: an own password wins over the shared one, the shared one
// over the built-in key, and another station's password has no influence.
TEST(KwelMonitorGhn, TheKeyIsTheDevicePasswordElseTheSharedOneElseTheBuiltInKey) {
    // The null address is the entry of the password map that holds the shared password.
    const CMACAddress everyone = CMACAddress::Null();
    const GhnTools::CfgLayerKey builtIn = GhnTools::CfgLayerKey::vorlixDirtySecret();
    struct Case {
        CKwelMonitor::PasswordMap passwords;
        GhnTools::CfgLayerKey key;
    } cases[] = {
        {{{kStudy, "own"}, {everyone, "shared"}}, GhnTools::CfgLayerKey("own")},
        {{{kAttic, "other"}, {everyone, "shared"}}, GhnTools::CfgLayerKey("shared")},
        {{{kAttic, "other"}}, builtIn},
        {{}, builtIn},
    };
    // The comparison is by position, so a changed order fails as well as a changed name. The log
    // line below states the same number, 17; adding a parameter means changing both.
    const std::vector<std::string> expected = {"SYSTEM.PRODUCTION.PRODUCT_CLASS",
                                               "SYSTEM.PRODUCTION.DEVICE_MANUFACTURER",
                                               "SYSTEM.PRODUCTION.DEVICE_NAME",
                                               "SYSTEM.PRODUCTION.SERIAL_NUMBER",
                                               "SYSTEM.PRODUCTION.HW_PRODUCT",
                                               "SYSTEM.PRODUCTION.HW_REVISION",
                                               "SYSTEM.GENERAL.FW_VERSION",
                                               "NODE.GENERAL.DEVICE_NAME",
                                               "DIDMNG.GENERAL.MACS",
                                               "DIDMNG.GENERAL.TX_BPS",
                                               "DIDMNG.GENERAL.RX_BPS",
                                               "DIDMNG.GENERAL.ACTUAL_TX_BPS",
                                               "DIDMNG.GENERAL.ACTUAL_RX_BPS",
                                               "TCPIP.IPV4.IP_ADDRESS",
                                               "NODE.GENERAL.AUTOMATIC_MASTER",
                                               "NODE.GENERAL.DOMAIN_MASTER_MAC_ADDR",
                                               "VORLIX.GENERAL.FLAGS"};
    for (const Case& c : cases) {
        vxtest::CLogCapture log;
        Scan scan;
        scan.rig.monitor->SetDevicePasswords(c.passwords);
        EXPECT_EQ(KeyOf(scan.rig.monitor->GetCfgLayerKey(kStudy)), KeyOf(c.key));
        // The key is chosen when the read is built, so the passwords have to be set before the
        // topology answer that triggers it.
        scan.Local(kStudy);
        const auto sent = scan.rig.TakeSent();
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(Reads(sent, kStudy), std::vector<uint8_t>{3});
        // The transaction id is two bytes, low byte first, at offset 31. Answers must carry the
        // same id to be taken.
        EXPECT_EQ(LE(sent[0].bytes, 31, 2), 0x0912u);
        std::vector<std::string> names;
        ASSERT_TRUE(AskedNames(sent[0].bytes, KeyOf(c.key), names));
        EXPECT_EQ(names, expected);
        // The counter-check: the request must not read under a foreign key, otherwise the
        // successful read above would say nothing about which key was used.
        EXPECT_FALSE(AskedNames(sent[0].bytes, KeyOf(GhnTools::CfgLayerKey("guess")), names));
        EXPECT_TRUE(
            log.Has("[kwel] TX Spirit LCMP ReadCfgLayerReq 00139D000001 (17 params, trx id 0x0912)\n"));

        // The answer reads under the same key; one under another key does not.
        scan.Answer(kStudy, {Text("NODE.GENERAL.DEVICE_NAME", "Study")}, KeyOf(c.key));
        EXPECT_EQ(scan.rig.Local(kStudy)->GetUserDeviceName(), "Study");
        EXPECT_EQ(scan.rig.Local(kStudy)->GetSecurityLevel(), 0);
        // An unreadable answer after a readable one changes only the security level, from 0 to 1;
        // it neither clears nor replaces the name.
        scan.Answer(kStudy, {Text("NODE.GENERAL.DEVICE_NAME", "Other")},
                    KeyOf(GhnTools::CfgLayerKey("guess")));
        EXPECT_EQ(scan.rig.Local(kStudy)->GetUserDeviceName(), "Study") << "the earlier values stay";
        EXPECT_EQ(scan.rig.Local(kStudy)->GetSecurityLevel(), 1);
        EXPECT_TRUE(
            log.Has("[kwel] RX Spirit LCMP ReadCfgLayerCnf 00139D000001 (wrong key, trx id 0x0912)\n"));
    }
}

// A station that answers its topology but never its detailed read.
TEST(KwelMonitorGhn, UnansweredReadsAreRepeatedUntilTheScanStartsAfresh) {
    // The test counts reads per period to pin down the retry schedule. The attic's topology
    // answers pass and its detailed ones are lost, so the monitor knows the station but has its
    // read open.
    MonitorRig rig(CKwelMonitor::eSpirit);
    rig.port.Simulate(kNic1, R"(
adapter study
  family ghn
  mac 00:13:9D:00:00:01
  local
  ghn-key )" + BuiltInKeyHex() +
                                 R"(
adapter attic
  family ghn
  mac 00:13:9D:00:00:02
)");
    // The sender's address starts at byte 6. Opcode 0x161 is the answer to 0x160, and byte 22
    // limits the loss to the configuration layer, so topology answers still arrive.
    rig.port.drop = [](const CMACAddress&, const Bytes& answer) {
        return CMACAddress(answer.data() + 6) == kAttic && Opcode(answer) == 0x161 && answer[22] == 3;
    };
    std::map<int, int> reads, studyReads;
    // In the first scan the tick is the period minus 4: period 3 is tick -1 and period 19 is tick
    // 15. Tick 19 is followed by tick 0, so from period 24 on it is the period minus 24, and
    // period 39 is tick 15 again.
    while (rig.periods < 44) {
        rig.Beat();
        // Emptying the list after each beat is what ties a frame to its period.
        const auto sent = rig.TakeSent();
        // A read of another type adds 0 but still creates the entry for its period, so a topology
        // read addressed to the attic would also break the comparison below.
        for (uint8_t type : Reads(sent, kAttic))
            reads[rig.periods] += type == 3;
        // The check keeps periods without a read out of the map, since operator[] would enter them
        // with 0.
        if (!Reads(sent, kStudy).empty())
            studyReads[rig.periods] += static_cast<int>(Reads(sent, kStudy).size());
    }
    // At once after the first answer (period 1), at the retries of ticks -1, 3, 7 and 19
    // (periods 3, 7, 11, 23, 27, 31, 43), and at once again after each scan reset at tick 15
    // (periods 19 and 39) has erased the node; never twice for one topology answer.
    EXPECT_EQ(reads,
              (std::map<int, int>{
                  {1, 1}, {3, 1}, {7, 1}, {11, 1}, {19, 1}, {23, 1}, {27, 1}, {31, 1}, {39, 1}, {43, 1}}));
    // The study answers: one read per scan.
    EXPECT_EQ(studyReads, (std::map<int, int>{{1, 1}, {19, 1}, {39, 1}}));
    EXPECT_FALSE(rig.monitor->GetLocalDevices().empty());
}

// Each case sends one answer to a new monitor and checks all fields, so a parameter that leaks
// into a field not its own is noticed too.
TEST(KwelMonitorGhn, DetailedParametersFillTheStation) {
    const std::string m = "SYSTEM.PRODUCTION.DEVICE_MANUFACTURER", n = "SYSTEM.PRODUCTION.DEVICE_NAME",
                      c = "SYSTEM.PRODUCTION.PRODUCT_CLASS", product = "SYSTEM.PRODUCTION.HW_PRODUCT",
                      revision = "SYSTEM.PRODUCTION.HW_REVISION";
    // Malformed values count as absent. The hardware ids need both words, so a two-byte or failed
    // revision leaves them empty; the flags take exactly one word and the address exactly four
    // octets. Text ends at the first null: of the eight characters "2.1\0junk" only "2.1" remains.
    struct Case {
        std::vector<Param> params;
        std::string manufacturer, version, hardwareIds;
        uint32_t flags;
        std::array<unsigned char, 4> ip;
    } cases[] = {
        {{Text(m, "vorlix"), Text(n, "Flux 1200"), Text(c, "Orbel")},
         "vorlix Flux 1200 [Orbel]",
         "",
         "",
         0,
         {}},
        {{Text(m, "vorlix"), Text(n, "Flux 1200"), Text(c, "")}, "vorlix Flux 1200", "", "", 0, {}},
        {{}, " ", "", "", 0, {}},
        {{Text("SYSTEM.GENERAL.FW_VERSION", std::string("2.1\0junk", 8))}, " ", "2.1", "", 0, {}},
        {{Words(product, {0xABC}), Words(revision, {0xDEF})}, " ", "", "00000ABC 00000def", 0, {}},
        {{Words(product, {0xABC}), {revision, 4, {1, 2}}}, " ", "", "", 0, {}},
        {{Words(product, {0xABC}), Failed(revision)}, " ", "", "", 0, {}},
        {{Words("VORLIX.GENERAL.FLAGS", {0x12345678})}, " ", "", "", 0x12345678, {}},
        {{Words("VORLIX.GENERAL.FLAGS", {1, 2})}, " ", "", "", 0, {}},
        {{{"TCPIP.IPV4.IP_ADDRESS", 9, {10, 0, 0, 7}}}, " ", "", "", 0, {10, 0, 0, 7}},
        {{{"TCPIP.IPV4.IP_ADDRESS", 9, {10, 0, 7}}}, " ", "", "", 0, {}},
    };
    for (const Case& k : cases) {
        Scan scan;
        scan.Local(kStudy);
        scan.Answer(kStudy, k.params);
        const CKwelLocalDevice* study = scan.rig.Local(kStudy);
        ASSERT_NE(study, nullptr);
        // Manufacturer and name are joined by a space even when both are missing, hence the " " of
        // most cases. The product class adds its brackets only when it is not empty.
        EXPECT_EQ(study->GetManufacturingString(), k.manufacturer);
        EXPECT_EQ(study->GetVersion(), k.version);
        EXPECT_EQ(KwelDeviceTestAccess::HardwareIds(*study), k.hardwareIds);
        EXPECT_EQ(study->GetFlags(), k.flags);
        EXPECT_EQ(Octets(study->GetIPv4Address()), k.ip);
    }
}

// Peers, sending rates and receiving rates are parallel arrays matched by index, and the shortest
// one decides how many peers are taken.
TEST(KwelMonitorGhn, RatesComeFromThePeerListAndTheShortestRateArray) {
    // A raw value becomes a coded rate by * 32 / 1000, so 1000 gives 32 and 500 gives 16; the full
    // rate for 1000 is about 53.33.
    const double raw1000 = 32.0 * 0.75 / 0.45; // the rate of a raw value of 1000
    struct Case {
        std::vector<Param> params;
        std::vector<CMACAddress> asked;        // peers that get a detailed read
        std::map<CMACAddress, double> txCoded; // published rates per remote
    } cases[] = {
        {Links({kAttic, kCellar}, {1000, 2000}, {3000, 4000}),
         {kAttic, kCellar},
         {{kAttic, 32}, {kCellar, 64}}},
        // The measured rates answered as a failure: the configured ones count.
        {{Macs("DIDMNG.GENERAL.MACS", {kAttic}), Failed("DIDMNG.GENERAL.ACTUAL_TX_BPS"),
          Words("DIDMNG.GENERAL.TX_BPS", {500}), Words("DIDMNG.GENERAL.ACTUAL_RX_BPS", {1000})},
         {kAttic},
         {{kAttic, 16}}},
        // An absent measured array counts as answered and empty: no rates, no peers.
        {{Macs("DIDMNG.GENERAL.MACS", {kAttic}), Words("DIDMNG.GENERAL.TX_BPS", {500}),
          Words("DIDMNG.GENERAL.ACTUAL_RX_BPS", {1000})},
         {},
         {}},
        // Three peers, two rates each: the third is not taken.
        {Links({kAttic, kCellar, kGarage}, {1000, 1000}, {1000, 1000, 1000}),
         {kAttic, kCellar},
         {{kAttic, 32}, {kCellar, 32}}},
        // The station itself and the null address are no peers.
        {Links({kStudy, CMACAddress::Null(), kAttic}, {1, 2, 1000}, {1, 2, 1000}), {kAttic}, {{kAttic, 32}}},
    };
    for (const Case& c : cases) {
        Scan scan;
        scan.Local(kStudy);
        // Removes the study's own detailed read, which would otherwise be counted among the reads
        // for its peers.
        scan.rig.TakeSent();
        scan.Answer(kStudy, c.params);
        const auto sent = scan.rig.TakeSent();
        // The study and the null address are in the list to show that neither is asked, although
        // one case names both as peers.
        for (const CMACAddress& peer : {kStudy, kAttic, kCellar, kGarage, CMACAddress::Null()}) {
            const bool asked = std::count(c.asked.begin(), c.asked.end(), peer) != 0;
            EXPECT_EQ(Reads(sent, peer), asked ? std::vector<uint8_t>{3} : std::vector<uint8_t>{})
                << peer.ToString(":");
        }
        // The total rules out frames to addresses that the loop above does not look at.
        EXPECT_EQ(sent.size(), c.asked.size());
        // The peers have to answer, if only with an empty list, before they can be compared as
        // published remotes.
        for (const CMACAddress& peer : c.asked)
            scan.Answer(peer, {});
        const CKwelLocalDevice* study = scan.rig.Local(kStudy);
        ASSERT_EQ(study->GetRemoteDevices().size(), c.txCoded.size());
        for (const auto& [peer, coded] : c.txCoded) {
            const CKwelRemoteDevice* remote = scan.rig.Remote(kStudy, peer);
            ASSERT_NE(remote, nullptr);
            EXPECT_DOUBLE_EQ(remote->GetTxCodedRate(), coded);
            // The expected rate is scaled from the one for raw 1000: a coded 64 gives 64 / 32 *
            // 53.33, about 106.67.
            EXPECT_DOUBLE_EQ(remote->GetTxRate(), coded / 32 * raw1000);
        }
    }
    // The order of operations of the rates, exactly.
    Scan scan;
    scan.Local(kStudy);
    scan.Answer(kStudy, Links({kAttic}, {1000}, {3}));
    scan.Answer(kAttic, {});
    const CKwelRemoteDevice& attic = *scan.rig.Remote(kStudy, kAttic);
    // These comparisons are exact on purpose. Regrouping the factors can change the last bit of a
    // double, for instance with the raw value 3, whose rate 0.096 has no exact binary form.
    EXPECT_EQ(attic.GetTxCodedRate(), 1000 * 32.0 / 1000.0);
    EXPECT_EQ(attic.GetTxRate(), 1000 * 32.0 / 1000.0 * 0.75 / 0.45);
    EXPECT_EQ(attic.GetRxCodedRate(), 3 * 32.0 / 1000.0);
}

TEST(KwelMonitorGhn, LocalStationsSpreadTheScanAndRemoteOnesAskForTopologies) {
    vxtest::CLogCapture log;
    // A local station's peers are remote, also one that announced itself as local.
    Scan scan;
    // An announcement alone is enough for a detailed read; no topology answer has to come first.
    scan.rig.Deliver(kNic1, Announcement(kAttic));
    EXPECT_EQ(Reads(scan.rig.TakeSent(), kAttic), std::vector<uint8_t>{3});
    scan.Local(kStudy);
    scan.Answer(kStudy, Links({kAttic, kCellar}, {1000, 1000}, {1000, 1000}));
    EXPECT_EQ(Reads(scan.rig.TakeSent(), kAttic), std::vector<uint8_t>{}) << "asked already";
    // The attic's answer must be handled as a remote's, since the study has named it as a peer:
    // the later word of a local station outweighs the attic's own announcement.
    scan.Answer(kAttic, Links({kStudy, kGarage}, {1000, 1000}, {1000, 1000}));
    EXPECT_EQ(scan.rig.Local(kAttic), nullptr);
    EXPECT_NE(scan.rig.Remote(kStudy, kAttic), nullptr);
    // A remote's unknown peer gets one topology read, a known one nothing.
    auto sent = scan.rig.TakeSent();
    EXPECT_EQ(Reads(sent, kGarage), std::vector<uint8_t>{2});
    EXPECT_EQ(LE(sent.at(0).bytes, 31, 2), 0x0912u);
    EXPECT_EQ(sent.size(), 1u);
    // The same answer again sends nothing, because the garage became known when its topology was
    // asked for.
    scan.Answer(kAttic, Links({kStudy, kGarage}, {1000, 1000}, {1000, 1000}));
    EXPECT_TRUE(scan.rig.TakeSent().empty());
    // A station only asked for its topology spreads nothing.
    scan.Answer(kGarage, Links({kCellar, Ghn(9)}, {1, 1}, {1, 1}));
    EXPECT_TRUE(scan.rig.TakeSent().empty());

    // An announcement turns a remote station local without asking it again.
    Scan again;
    again.Remote(kAttic);
    again.rig.TakeSent();
    // The detailed read from the topology answer is still open, so the announcement changes only
    // the station's role; the answer then publishes it as local.
    again.rig.Deliver(kNic1, Announcement(kAttic));
    EXPECT_TRUE(again.rig.TakeSent().empty());
    again.Answer(kAttic, {});
    EXPECT_NE(again.rig.Local(kAttic), nullptr);
    EXPECT_TRUE(log.Has("[kwel] RX SpiritHpavCoexDiscover from 00139D000002\n"));
    EXPECT_TRUE(log.Has("[kwel] TX Spirit LCMP HgfTopoTable 00139D000004\n"));
}

// The cases go down the order of choice: the local station itself, the first remote that is
// master, the reported domain master, and the null address when nothing usable is left.
TEST(KwelMonitorGhn, TheCcoIsTheAutomaticMasterElseTheReportedDomainMaster) {
    const Param domainMaster = Macs("NODE.GENERAL.DOMAIN_MASTER_MAC_ADDR", {kGarage});
    // Values of the wrong size do not count: a master flag of two bytes falls through to the
    // domain master, and an address of five bytes gives the null address.
    struct Case {
        std::vector<Param> study;
        bool atticMaster, cellarMaster;
        CMACAddress cco;
    } cases[] = {
        {{Master(true), domainMaster}, true, true, kStudy},
        {{Master(false), domainMaster}, true, true, kAttic}, // the first remote in address order
        {{domainMaster}, false, true, kCellar},
        {{Master(false), domainMaster}, false, false, kGarage},
        {{{"NODE.GENERAL.AUTOMATIC_MASTER", 7, {1, 1}}, domainMaster}, false, false, kGarage},
        {{Failed("NODE.GENERAL.AUTOMATIC_MASTER")}, false, false, CMACAddress::Null()},
        {{{"NODE.GENERAL.DOMAIN_MASTER_MAC_ADDR", 8, {1, 2, 3, 4, 5}}}, false, false, CMACAddress::Null()},
    };
    for (const Case& c : cases) {
        Scan scan;
        scan.Local(kStudy);
        // The cellar is named first and answers first, yet the attic must win when both are
        // masters. Only the address order can bring that about.
        std::vector<Param> study = Links({kCellar, kAttic}, {1, 1}, {1, 1});
        study.insert(study.end(), c.study.begin(), c.study.end());
        scan.Answer(kStudy, study);
        scan.Answer(kCellar, {Master(c.cellarMaster)});
        scan.Answer(kAttic, {Master(c.atticMaster)});
        EXPECT_EQ(scan.rig.Local(kStudy)->GetCCoAddress(), c.cco) << c.cco.ToString(":");
    }
}

TEST(KwelMonitorGhn, AStationBehindAWrongKeyIsListedWithItsTopology) {
    Scan scan;
    const Bytes wrong = KeyOf(GhnTools::CfgLayerKey("guess"));
    // The study reads and names the attic; the cellar does not read, its topology names
    // the attic (published already), the garage and a station that never answered.
    scan.Local(kStudy);
    // The topology takes the place of the peer list that cannot be read. Of its three stations
    // only the garage becomes a remote here: the attic is published elsewhere and Ghn(9) has not
    // answered.
    scan.Local(kCellar, {kAttic, kGarage, Ghn(9)});
    scan.Remote(kAttic);
    scan.Remote(kGarage);
    scan.Answer(kStudy, Links({kAttic}, {1000}, {1000}));
    scan.Answer(kAttic, {Text("NODE.GENERAL.DEVICE_NAME", "Attic")});
    scan.Answer(kGarage, {Text("NODE.GENERAL.DEVICE_NAME", "Garage"), Links({kCellar}, {7}, {7})[0]});
    // This answer comes last because publishing the cellar looks for remotes that have already
    // answered; the attic and the garage must be there by then.
    scan.Answer(kCellar, {Text("NODE.GENERAL.DEVICE_NAME", "Cellar")}, wrong);

    const CKwelLocalDevice* cellar = scan.rig.Local(kCellar);
    ASSERT_NE(cellar, nullptr);
    EXPECT_EQ(cellar->GetSecurityLevel(), 1);
    EXPECT_EQ(cellar->GetUserDeviceName(), "");
    ASSERT_EQ(cellar->GetRemoteDevices().size(), 1u) << "the attic stays under the study only";
    const CKwelRemoteDevice& garage = cellar->GetRemoteDevices().front();
    EXPECT_EQ(garage.GetAddress(), kGarage);
    EXPECT_EQ(garage.GetUserDeviceName(), "Garage");
    EXPECT_EQ(garage.GetTxRate(), 0) << "no rates without the local station's answer";
    EXPECT_EQ(scan.rig.Local(kStudy)->GetRemoteDevices().size(), 1u);

    // A wrong key is not asked again in this scan; the right one counts from the next scan.
    scan.rig.monitor->SetDevicePassword(kCellar, "guess");
    scan.rig.TakeSent();
    while (scan.rig.periods < 18) // up to tick 14
        scan.rig.Beat();
    EXPECT_TRUE(Reads(scan.rig.TakeSent(), kCellar).empty());
    EXPECT_EQ(scan.rig.Local(kCellar)->GetSecurityLevel(), 1);
    scan.rig.RunPeriods(1); // tick 15: the nodes are erased
    // After the reset the cellar is unknown again, so it takes a new topology answer to bring on a
    // new detailed read, now under the new password.
    scan.Local(kCellar, {kGarage});
    const auto sent = scan.rig.TakeSent();
    ASSERT_EQ(Reads(sent, kCellar), std::vector<uint8_t>{3});
    // The key is the same one that failed before; `wrong` is now the right key, so the level drops
    // to 0 and the name appears.
    scan.Answer(kCellar, {Text("NODE.GENERAL.DEVICE_NAME", "Cellar")}, wrong);
    EXPECT_EQ(scan.rig.Local(kCellar)->GetSecurityLevel(), 0);
    EXPECT_EQ(scan.rig.Local(kCellar)->GetUserDeviceName(), "Cellar");
}

TEST(KwelMonitorGhn, AnswersTheScanDidNotAskForAreDropped) {
    vxtest::CLogCapture log;
    Scan scan;
    // The foreign transaction id is the only thing amiss, and without a node for the study no
    // detailed read may follow.
    scan.rig.Deliver(kNic1, Topology(kStudy, true, {}, 0x1407));
    scan.rig.Deliver(kNic1, Details(kAttic, {})); // no node
    EXPECT_TRUE(scan.rig.TakeSent().empty());
    scan.Local(kStudy);
    // The study is known and asked by now, so only the id, 0x2911 in place of 0x0912, can be the
    // reason for the drop.
    scan.rig.Deliver(kNic1, Details(kStudy, {}, DefaultKey(), 0x2911));
    EXPECT_TRUE(scan.rig.monitor->GetLocalDevices().empty());
    MmeFrame elsewhere = Details(kStudy, {});
    // Everything fits but the adapter: the read went out on kNic1 and the answer comes in on
    // kNic2. Put() writes kNic2 as the destination, so the frame is addressed to the adapter that
    // hears it.
    scan.rig.monitor->GetReceiver().PacketIndication(kNic2, elsewhere.Put(0, kNic2));
    EXPECT_TRUE(scan.rig.monitor->GetLocalDevices().empty());

    // Announcements count only with G.hn scanning on.
    MonitorRig thunder(CKwelMonitor::eThunder);
    thunder.Beat();
    thunder.TakeSent();
    thunder.Deliver(kNic1, Announcement(kStudy));
    EXPECT_TRUE(thunder.TakeSent().empty());

    // With an own device set, only its local topology answer is taken.
    MonitorRig own(CKwelMonitor::eSpirit, {kNic1}, CKwelMonitor::Timings(250, 20), kAttic);
    own.Beat();
    own.TakeSent();
    own.Deliver(kNic1, Topology(kStudy, true, {}));
    EXPECT_TRUE(own.TakeSent().empty());
    EXPECT_TRUE(
        log.Has("[kwel] RX Spirit LCMP HgfReadTopoTable response from 00139D000001: local (ignored)\n"));
    own.Deliver(kNic1, Topology(kStudy, false, {}));
    own.Deliver(kNic1, Topology(kAttic, true, {}));
    const auto sent = own.TakeSent();
    EXPECT_EQ(Reads(sent, kStudy), std::vector<uint8_t>{3});
    EXPECT_EQ(Reads(sent, kAttic), std::vector<uint8_t>{3});
    EXPECT_TRUE(log.Has("[kwel] RX Spirit LCMP HgfReadTopoTable response from 00139D000001: remote\n"));
    EXPECT_TRUE(log.Has("[kwel] RX Spirit LCMP HgfReadTopoTable response from 00139D000002: local\n"));
}

// The number in brackets is -48 only for a station known from its announcement alone with the
// period 250; a topology answer or the period 2000 makes it 0.
TEST(KwelMonitorGhn, PublicationStartsAnnouncedStationsEarlierAndWaitsInDeferredMode) {
    const MmeFrame announcement = Announcement(kStudy);
    struct Case {
        uint64_t period;
        bool topology;
        const char* line;
    } cases[] = {
        {250, false, "[kwel] ++ local device found: 00139D000001 [-48]\n"},
        {250, true, "[kwel] ++ local device found: 00139D000001 [0]\n"},
        {2000, false, "[kwel] ++ local device found: 00139D000001 [0]\n"},
    };
    for (const Case& c : cases) {
        vxtest::CLogCapture log;
        MonitorRig rig(CKwelMonitor::eSpirit, {kNic1}, CKwelMonitor::Timings(c.period, 20));
        rig.Beat();
        rig.Deliver(kNic1, announcement);
        if (c.topology)
            rig.Deliver(kNic1, Topology(kStudy, true, {}));
        // The detailed answer is what publishes the station, so the log line is there without
        // another beat.
        rig.Deliver(kNic1, Details(kStudy, {}));
        EXPECT_TRUE(log.Has(c.line)) << log.Text();
    }

    Scan deferred(CKwelMonitor::eSpirit | CKwelMonitor::eDeferUpdates);
    deferred.Local(kStudy);
    deferred.Answer(kStudy, {Text("NODE.GENERAL.DEVICE_NAME", "Study")});
    // In deferred mode the answer is taken in but neither listed nor reported; the next period
    // does both, with a single call to the observer.
    EXPECT_TRUE(deferred.rig.monitor->GetLocalDevices().empty());
    EXPECT_EQ(deferred.rig.observer.calls, 0);
    deferred.rig.RunPeriods(1);
    ASSERT_NE(deferred.rig.Local(kStudy), nullptr);
    EXPECT_EQ(deferred.rig.Local(kStudy)->GetUserDeviceName(), "Study");
    EXPECT_EQ(deferred.rig.observer.calls, 1);
}
