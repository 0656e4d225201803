// Whole device trees as the GUI receives them: the NetworkUpdate body of each fixture,
// byte for byte, against the files in tests/network/golden. Run with VX_UPDATE_GOLDEN=1
// to rewrite the files after an intended change, and read the difference before
// committing it.

#include "DeviceTreeFixtures.h"
#include "SimBytes.h"
#include "SimNvmChain.h"
#include "messages/CNetworkUpdate.h"
#include "messages/XmlMessageBody.h"
#include "tasks/PibOptionTable.h"

#include <boost/make_shared.hpp>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace treetest;

namespace {

typedef CIPDeviceMonitor::InterferenceMitigationSettings Im;

// These are host interfaces, not adapters; they form the first half of the keys in
// Snapshot::blocks.
const CMACAddress kNic1 = Mac("02:00:00:00:00:01");
const CMACAddress kNic2 = Mac("02:00:00:00:00:02");
const std::string kInt7400 = "INT7400-MAC-5-2-5203-01-1200-20110113-FINAL-B";
const std::string kQca7500 = "MAC-QCA7500-2.8.0.30-01-20190614-CS";
// 32 hex digits for the 16 bytes that Block() writes. The first test gives r1 a different key, so
// that its tree is built from both cases.
const char kDefaultKeyHex[] = "50D3E4933F855B7040784DF815AA8DB7";

// Without VX_SOURCE_DIR the path depends on the working directory: "wifi" becomes
// ../../../tests/network/golden/wifi.xml, which resolves only from three levels below the source
// root.
std::string GoldenPath(const std::string& name) {
    const char* root = std::getenv("VX_SOURCE_DIR");
    // ctest runs the tests in build/tests/network.
    return std::string(root ? root : "../../..") + "/tests/network/golden/" + name + ".xml";
}

// Serialises through the same message type that the reader in ExpectGolden() unpacks, so both
// sides of the round trip are compared as text.
std::string Body(const std::list<CLocalDevice>& tree) {
    return SaveXmlMessageBody(CXmlMessage(boost::make_shared<CNetworkUpdate>(tree)));
}

// The tree's body equals the golden file, and the GUI's reader takes it back unchanged.
void ExpectGolden(const std::string& name, const std::list<CLocalDevice>& tree) {
    const std::string body = Body(tree);
    const std::string path = GoldenPath(name);
    // The variable only has to exist; even an empty value or "0" switches to rewriting. In that
    // mode the function returns before any check, so a second run without the variable is needed
    // to test the new file and the round trip.
    if (std::getenv("VX_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << body;
        return;
    }
    // Binary mode on both writing and reading keeps line ends as they are, which a byte-for-byte
    // comparison needs.
    std::ifstream in(path, std::ios::binary);
    // ASSERT leaves only this function, not the calling test. The tests therefore call
    // ExpectGolden() last, where nothing depends on its success.
    ASSERT_TRUE(in) << path;
    std::stringstream golden;
    golden << in.rdbuf();
    // EXPECT rather than ASSERT, so that the round trip below is still checked when the golden
    // file differs.
    EXPECT_EQ(body, golden.str()) << name;

    CXmlMessage loaded;
    std::string error;
    // Reads back the body just produced, not the golden file, so a stale file does not hide or
    // cause a reader failure.
    ASSERT_TRUE(LoadXmlMessageBody(body, loaded, &error)) << error;
    ASSERT_TRUE(loaded.getMessage<CNetworkUpdate>());
    // Writing the loaded list once more shows a field that the reader drops or alters, as long as
    // the writer puts that field into the body.
    EXPECT_EQ(Body(loaded.getMessage<CNetworkUpdate>()->localDeviceList), body);
}

// The version is replaced even when the argument is empty, so the default of AdapterInfo does not
// remain. Link state, serial number, bridged MACs and address stay at their defaults for the
// caller to set.
AdapterInfo Info(const std::string& mft, const std::string& version, const std::string& user = "",
                 const std::string& network = "") {
    AdapterInfo info;
    info.mft = mft;
    info.version = version;
    info.userName = user;
    info.networkName = network;
    return info;
}

sim::Bytes KeyBytes(const char* hex) {
    sim::Bytes bytes;
    // EXPECT is used because ASSERT needs a function returning void. After a failure the caller
    // goes on with whatever bytes were parsed.
    EXPECT_TRUE(sim::ParseHex(hex, 16, bytes));
    return bytes;
}

// The key takes bytes 100 to 115 and the rest starts as zero. PutOption() may then change single
// places, so it has to run before the block is wrapped by Secure() or PantherChain().
sim::Bytes Block(size_t size, const char* keyHex) {
    sim::Bytes block(size, 0);
    sim::PutBytes(block, 100, KeyBytes(keyHex));
    return block;
}

// Looks up the row by name and profile and writes its patches, bytes1 for on and bytes0 for off. A
// pair that the table does not hold leaves the block unchanged without a failure, so the spelling
// must match the table exactly.
void PutOption(sim::Bytes& block, const std::string& name, const std::string& profile, bool on) {
    for (const PibOptions::Option& row : PibOptions::listPibOptions())
        if (row.name == name && row.profile == profile)
            for (const PibOptions::Patch& patch : row.patches)
                sim::PutBytes(block, patch.offset, on ? patch.bytes1 : patch.bytes0);
}

util::CSecureBytes Secure(const sim::Bytes& bytes) {
    return util::CSecureBytes(bytes.begin(), bytes.end());
}

// Places the block second, after a 512-byte entry of another type, so that the parameter block is
// not simply at the start of the bytes given to CPibView::Decode.
util::CSecureBytes PantherChain(const sim::Bytes& block) {
    return Secure(
        sim::CSimNvmChain::Build({{1, sim::Bytes(512, 0x5A)}, {sim::CSimNvmChain::kPibType, block}}));
}

} // namespace

// Thunder and Panther locals on two host interfaces: remotes with rates in both
// directions and the peer links they report, the Panther coded-rate rule, a combination
// adapter, a foreign adapter, factory-default names, parameter-block states and options,
// the gateway, and adapters that are left out (HomePlug 1.0, a second listing).
TEST(DeviceTreeGolden, HomePlugAvLocalsWithRemotesAndRates) {
    // r4 has another MAC prefix than the rest, to go with its foreign manufacturer text below.
    const CMACAddress l1 = Mac("02:56:58:00:01:00"), r1 = Mac("02:56:58:00:01:01"),
                      r2 = Mac("02:56:58:00:01:02"), r3 = Mac("02:56:58:00:01:03"),
                      r4 = Mac("0A:11:22:00:01:04");
    const CMACAddress l2 = Mac("02:56:58:00:02:00"), r5 = Mac("02:56:58:00:02:01");
    const CMACAddress gateway = Mac("02:AA:00:00:00:01");
    typedef CKwelDevice::EthState E;

    // Used for both l1 and r5, which therefore share a serial number, user name and bridged MACs
    // and differ by MAC and rates.
    AdapterInfo study = Info("vorlix Strand 500 [MT2001;DE]", kInt7400, "Study", "Home");
    study.eth = E(E::eLinkUp, E::eSpeed100, E::eDuplexFull);
    study.serial = "SN-L1";
    // One of the two bridged MACs is also in snapshot.gateways; the other is an ordinary device.
    study.bridged = {Mac("02:AA:00:00:00:09"), gateway};
    // Link down is set explicitly here, whereas the foreign adapter below keeps a
    // default-constructed Ethernet state.
    AdapterInfo factory =
        Info("vorlix Strand 500 [MT2001]", kInt7400, "Intellon Enabled Product", "Intellon Enabled Network");
    factory.eth = E(E::eLinkDown);
    AdapterInfo panther = Info("vorlix Strand 1200+ [MT2730]", kQca7500, "Living", "Home");
    panther.eth = E(E::eLinkUp, E::eSpeed1000, E::eDuplexFull);
    AdapterInfo combo = Info("vorlix Strand 1200+ WiFi [MT2741;X]", kQca7500, "Attic");
    combo.eth = E(E::eLinkUp, E::eSpeed100, E::eDuplexFull);
    AdapterInfo foreign = Info("other Plug 200 AV", kInt7400, "Garage");

    Snapshot snapshot;
    // Four locals go in and two are expected back. The last entry repeats l1 on the second
    // interface with rates of 1 and a null cco, so it would be noticed if it replaced the first
    // listing. r1 and r2 report their common link with different numbers, 80/75 and 70/65, which
    // keeps the two reports distinguishable in the golden file.
    snapshot.locals = {
        Local(kNic1, Mac("02:56:58:00:00:01"), kHomePlug10, Info("vorlix Strand 85", "")),
        Local(kNic1, l1, kThunder, study,
              {
                  Remote(r1, kThunder, factory, {120, 110, 100, 95},
                         {{l1, {115, 118, 90, 91}}, {r2, {80, 75, 60, 55}}}),
                  Remote(r2, kPanther, panther, {300.5, 280.25, 9.0, 200}, {{r1, {70, 65, 9.0, 9.0}}}),
                  Remote(r3, kPanther, combo, {200, 190, 150, 140}),
                  Remote(r4, kThunder, foreign, {50, 40, 30, 20}),
              },
              l1),
        Local(kNic2, l2, kPanther, panther,
              {Remote(r5, kThunder, study, {90, 85, 9.0, 5.0}, {{l2, {88, 86, 9.0, 9.0}}})}, r5),
        Local(kNic2, l1, kThunder, study, {Remote(r1, kThunder, factory, {1, 1, 1, 1})}),
    };
    // The Thunder block is stored as it is, while the Panther block further down is wrapped in a
    // chain first.
    sim::Bytes thunderBlock = Block(16352, kDefaultKeyHex);
    PutOption(thunderBlock, "disable_standby", "p7400c", true);
    sim::Bytes pantherBlock = Block(20480, kDefaultKeyHex);
    PutOption(pantherBlock, "disable_traffic", "p7500x", true);
    // Off is written too, not left to the zero fill, because a row's bytes0 need not be zero.
    PutOption(pantherBlock, "vdsl_compat_siso_mode", "p7500x", false);
    snapshot.blocks[{kNic1, l1}] = Secure(thunderBlock);
    // A valid block with a key other than the default, in contrast to l1.
    snapshot.blocks[{kNic1, r1}] = Secure(Block(16352, "00112233445566778899AABBCCDDEEFF"));
    // The entry exists but is empty, so the callback returns a decoded view of no bytes. r4 and r5
    // have no entry at all and get null.
    snapshot.blocks[{kNic1, r2}] = util::CSecureBytes(); // first read not finished
    snapshot.blocks[{kNic1, r3}] = PantherChain(pantherBlock);
    snapshot.blocks[{kNic2, l2}] = PantherChain(pantherBlock);
    // The second gateway is bridged behind none of the adapters, so the set holds a match and a
    // miss.
    snapshot.gateways = {gateway, Mac("02:AA:00:00:00:02")};

    const std::list<CLocalDevice> tree = snapshot.Build();
    // An ASSERT, because front() and back() on an empty list would be undefined behaviour.
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree.front().ccoAddress, l1);
    // The cco of the second tree is a remote, r5, not the local adapter itself; the first tree
    // covers the opposite case.
    EXPECT_EQ(tree.back().ccoAddress, r5);
    ExpectGolden("homeplug_av", tree);
}

// G.hn adapters: an open local with an address (web interface, identify), an open remote,
// locked remotes alone, with an mDNS record and with a FAQ device.
TEST(DeviceTreeGolden, GhnLockedAdapters) {
    const CMACAddress g1 = Mac("02:56:58:00:03:00"), g2 = Mac("02:56:58:00:03:01"),
                      g3 = Mac("02:56:58:00:03:02"), g4 = Mac("02:56:58:00:03:03"),
                      g5 = Mac("02:56:58:00:03:04");
    const std::string version = "SPR1 7.1.4_2023-04-12";
    AdapterInfo open = Info("vorlix Strand G 2400 [MT3001]", version, "Office", "Home");
    open.serial = "G-100";
    open.ipv4 = Ip("192.168.1.70");
    // Copied from the open local, then stripped of its address and given its own serial number, so
    // the two differ in nothing else but MAC and role.
    AdapterInfo quiet = open;
    quiet.ipv4 = 0;
    quiet.serial = "G-101";
    // Three remotes share this record, including the address ending in 72 and the missing serial
    // number. The mDNS and FAQ records below bring their own addresses, 73 and 74, and serial
    // numbers, so the golden file shows where each value came from.
    AdapterInfo locked = Info("vorlix Strand G 2400 [MT3001]", version, "Cellar", "Home");
    locked.securityLevel = 2;
    locked.ipv4 = Ip("192.168.1.72");

    Snapshot snapshot;
    snapshot.locals = {
        Local(kNic1, g1, kGhn, open,
              {Remote(g2, kGhn, quiet, {1000, 900, 0, 0}), Remote(g3, kGhn, locked, {500, 450, 0, 0}),
               Remote(g4, kGhn, locked, {400, 350, 0, 0}), Remote(g5, kGhn, locked, {300, 250, 0, 0})})};
    // The map key and the plcmacaddress text both name g4. Passing that list also makes Mdns() set
    // the port 47474.
    snapshot.mdnsByMac[g4] = Mdns("192.168.1.73", {"sn=G-103", "firmwareversion=7.1.5"}, {"path=/ui/"},
                                  {"plcmacaddress=02:56:58:00:03:03"});
    // Keyed by the powerline MAC of g5, which the status repeats; the device's own MAC ends in 14
    // and differs from it.
    snapshot.faqByPowerlineMac[g5] = Faq("Strand G 2400 SAT", "02:56:58:00:03:14", "192.168.1.74",
                                         {{"status.powerline.mac-address", "02:56:58:00:03:04"},
                                          {"status.serial-number", "G-104"},
                                          {"status.firmware.version", "7.1.6"},
                                          {"status.web-interface", "/"}});

    const std::list<CLocalDevice> tree = snapshot.Build();
    ExpectGolden("ghn", tree);
}

// IP devices known only by serial number, behind a powerline local: the first becomes a
// local device, the others its remotes; portal devices stay out.
TEST(DeviceTreeGolden, SerialOnlyIpDevices) {
    const std::string m = "status.management.";
    Snapshot snapshot;
    snapshot.locals = {
        Local(kNic1, Mac("02:56:58:00:01:00"), kThunder, Info("vorlix Strand 500 [MT2001]", kInt7400))};
    // The fullest record of this test: date, web interface, LED setting and patch state are given
    // here and in none of the other FAQ records.
    snapshot.faqBySerial["A1"] = Faq("Strand Air", "02:56:58:00:04:01", "192.168.1.80",
                                     {{"status.serial-number", "A1"},
                                      {"status.mt-number", "2800"},
                                      {"status.firmware.version", "3.2.1"},
                                      {"status.firmware.date", "2024-01-30"},
                                      {"status.web-interface", "/index.html"},
                                      {m + "leds-disable.field", "led"},
                                      {m + "leds-disable.value", "off"},
                                      {"status.homeplug.active-patch", "9"}});
    snapshot.mdnsBySerial["B2"] = Mdns(
        "192.168.1.81", {"sn=B2", "mt=2810", "product=Strand Cam", "firmwareversion=1.4"}, {"path=/cam"});
    // This serial number appears in both tables with different addresses, 82 and 83. Only the mDNS
    // record carries wptapi=1, so the FAQ record has to be matched to it by serial number to be
    // recognised as the same portal device.
    snapshot.mdnsBySerial["C3"] = Mdns("192.168.1.82", {"sn=C3", "mt=2820", "wptapi=1"});
    snapshot.faqBySerial["C3"] = Faq("Strand Air", "02:56:58:00:04:03", "192.168.1.83",
                                     {{"status.serial-number", "C3"}, {"status.mt-number", "2820"}});
    snapshot.faqBySerial["SN-1002"] =
        Faq("Strand USB Hub", "02:56:58:00:04:04", "0.0.0.0",
            {{"status.serial-number", "SN-1002"}, {"status.mt-number", "2830"}});

    const std::list<CLocalDevice> tree = snapshot.Build();
    // One is the powerline adapter, the other the first serial-only device. Further serial-only
    // devices must not add locals of their own.
    ASSERT_EQ(tree.size(), 2u);
    ExpectGolden("serial_only", tree);
}

// Wi-Fi bridges: two access points that see each other, a station both report (listed
// under the lower one), a station nobody reports and one without a Wi-Fi MAC.
TEST(DeviceTreeGolden, WifiAccessPointsWithPeers) {
    const std::string p = "status.wifi-bridge.peer-list.peer";
    // Builds one bridge from its mode, Wi-Fi MAC and peer rows of MAC, tx rate and rx rate. Device
    // MAC and IP address are the same for each bridge, so the map key and the Wi-Fi MAC are what
    // tell them apart.
    const auto bridge = [&p](const char* model, const char* mode, const char* wifi,
                             std::vector<std::tuple<const char*, const char*, const char*>> peers) {
        Pairs status = {{"status.wifi-bridge.mode", mode},
                        {"status.serial-number", std::string("W-") + model}};
        // A null pointer leaves the key out altogether, which is different from an empty value.
        if (wifi)
            status.push_back({"status.wifi-bridge.mac-address", wifi});
        for (size_t i = 0; i < peers.size(); ++i) {
            // The first peer has no index and the following ones count from 1: i = 0 gives
            // "...peer.mac-address", i = 1 gives "...peer<1>.mac-address".
            const std::string key = i == 0 ? p : p + "<" + std::to_string(i) + ">";
            status.push_back({key + ".mac-address", std::get<0>(peers[i])});
            status.push_back({key + ".tx-phy-rate", std::get<1>(peers[i])});
            status.push_back({key + ".rx-phy-rate", std::get<2>(peers[i])});
        }
        return Faq(model, "02:56:58:00:05:00", "192.168.1.90", status);
    };
    Snapshot snapshot;
    // The key ending in 01 has the Wi-Fi MAC ending in 02, and the next bridge has them the other
    // way round. Ordering by key and ordering by Wi-Fi MAC thus give different results, and the
    // golden file pins down which one counts.
    snapshot.faqByMac[Mac("02:56:58:00:05:01")] =
        bridge("Strand WiFi Bridge 2.4/5 GHz", "AP", "02:57:00:00:00:02",
               {{"02:57:00:00:00:01", "866", "866"}, {"02:57:00:00:00:03", "433.5", "400"}});
    // The station ending in 03 is reported with 300/290 here and with 433.5/400 by the other
    // access point, so its rates reveal which one it is listed under.
    snapshot.faqByMac[Mac("02:56:58:00:05:02")] =
        bridge("Strand WiFi Bridge 2.4/5 GHz", "AP", "02:57:00:00:00:01",
               {{"02:57:00:00:00:02", "866", "866"}, {"02:57:00:00:00:03", "300", "290"}});
    // The station's own report mirrors those of the access points, with tx and rx swapped.
    snapshot.faqByMac[Mac("02:56:58:00:05:03")] =
        bridge("Strand Air+", "STA", "02:57:00:00:00:03",
               {{"02:57:00:00:00:01", "290", "300"}, {"02:57:00:00:00:02", "400", "433.5"}});
    snapshot.faqByMac[Mac("02:11:22:FF:FF:FF")] = bridge("Strand Air+", "STA", nullptr, {});
    snapshot.faqByMac[Mac("02:56:58:00:05:05")] = bridge("Strand Air+", "REPEATER", "02:57:00:00:00:05", {});

    const std::list<CLocalDevice> tree = snapshot.Build();
    // Five bridges go in. The station that both access points report becomes a remote; the two
    // access points, the station without a Wi-Fi MAC and the unreported repeater remain as locals.
    ASSERT_EQ(tree.size(), 4u);
    ExpectGolden("wifi", tree);
}

// FAQ devices of every kind on powerline remotes, a Y-cable combination, and the
// device-API modes.
TEST(DeviceTreeGolden, FaqKindsAndDeviceApiModes) {
    const CMACAddress local = Mac("02:56:58:00:06:00");
    // The last byte is 0x10 plus n, so remoteMac(3) ends in 13.
    const auto remoteMac = [](int n) {
        return CMACAddress(0x02, 0x56, 0x58, 0x00, 0x06, static_cast<unsigned char>(0x10 + n));
    };
    const std::string m = "status.management.";
    // The position in this list is the kind number; types below and the loop bound of 6 must stay
    // in step with it.
    const std::vector<Pairs> kinds = {
        {{"status.rescue-firmware.version", "0.9"}, {m + "leds-disable.raw", "x=1"}},
        {{"status.wan.protocol", "rfc2684"}, {"status.homeplug.active-patch", "0"}},
        {{"status.wan.configured", "1"}},
        {{"status.dvb-streaming.client-address", "10.0.0.2"},
         {"status.dynamic", "0"},
         {"status.ip-address", "192.168.1.101"},
         {"status.netmask", "255.255.255.0"}},
        {{"status.system.standby", "1"}},
        {{"status.serial-number", "K5"},
         {"status.firmware.version", "5.0"},
         {"status.web-interface", ""},
         {"status.leds-enable.field", "led"},
         {"status.leds-enable.value", "on"},
         {"status.homeplug.active-patch", "8"}},
    };
    const char* types[] = {"Strand Rescue", "Strand DSL",     "Strand WAN",
                           "Strand SAT",    "Strand Standby", "Strand Box"};

    Snapshot snapshot;
    std::list<CKwelRemoteDevice> remotes;
    for (int kind = 0; kind < 6; ++kind) {
        // The rates carry the kind number as well: kind 3 gets 103 and 93, which makes each remote
        // recognisable in the golden file.
        remotes.push_back(Remote(remoteMac(kind), kThunder, Info("vorlix Strand 500 [MT2001;X]", kInt7400),
                                 {100.0 + kind, 90.0 + kind, 0, 0}));
        Pairs status = kinds[kind];
        status.push_back({"status.homeplug.mac-address", remoteMac(kind).ToString(":")});
        snapshot.faqByPowerlineMac[remoteMac(kind)] =
            Faq(types[kind], "02:56:58:10:06:0" + std::to_string(kind),
                ("192.168.1." + std::to_string(100 + kind)).c_str(), status);
    }
    // A portal device on the powerline, and a Y-cable pair: the IP sides are bridged
    // behind the adapter and only those of kinds 3 and 4 are applied, in MAC order.
    remotes.push_back(
        Remote(remoteMac(6), kThunder, Info("vorlix Strand 500 [MT2001]", kInt7400), {60, 50, 0, 0}));
    snapshot.faqByPowerlineMac[remoteMac(6)] =
        Faq("Strand Portal", "02:56:58:10:06:06", "192.168.1.106",
            {{"status.homeplug.mac-address", remoteMac(6).ToString(":")}, {"status.serial-number", "P6"}});
    // The FAQ record above has no portal mark of its own; the shared serial number P6 links it to
    // this one, which has.
    snapshot.mdnsBySerial["P6"] = Mdns("192.168.1.106", {"sn=P6", "wptapi=1"});
    AdapterInfo ycable = Info("vorlix Strand 500 [MT2002]", kInt7400);
    ycable.bridged = {Mac("02:56:58:20:00:01"), Mac("02:56:58:20:00:02"), Mac("02:56:58:20:00:03")};
    remotes.push_back(Remote(remoteMac(7), kThunder, ycable, {70, 60, 0, 0}));
    snapshot.faqByMac[Mac("02:56:58:20:00:01")] =
        Faq("Strand Standby", "02:56:58:20:00:01", "192.168.1.111", {{"status.system.standby", "0"}});
    // Version 9.9 occurs nowhere else in this test, so it would give the box away if its values
    // were applied to the pair.
    snapshot.faqByMac[Mac("02:56:58:20:00:02")] =
        Faq("Strand Box", "02:56:58:20:00:02", "192.168.1.112", {{"status.firmware.version", "9.9"}});
    snapshot.faqByMac[Mac("02:56:58:20:00:03")] =
        Faq("Strand SAT", "02:56:58:20:00:03", "192.168.1.113",
            {{"status.dvb-streaming.client-address", "10.0.0.3"}, {"status.firmware.version", "2.1"}});
    // mDNS by powerline MAC, with a device-API record each.
    remotes.push_back(
        Remote(remoteMac(8), kPanther, Info("vorlix Strand 1200+ [MT2730]", kQca7500), {500, 450, 0, 0}));
    snapshot.mdnsByMac[remoteMac(8)] =
        Mdns("192.168.1.108",
             {"sn=M8", "product=Strand 1200+ WiFi", "firmwareversion=8.1", "firmwaredate=2024-02-02"},
             {"path=/"}, {"plcmacaddress=" + remoteMac(8).ToString(":")});
    // This remote has a device-API record but no mDNS record, so the two sources are also tested
    // apart.
    remotes.push_back(
        Remote(remoteMac(9), kPanther, Info("vorlix Strand 1200+ [MT2730]", kQca7500), {400, 350, 0, 0}));

    // Comes after the last push_back, when the list holds its ten remotes.
    snapshot.locals = {Local(kNic1, local, kThunder, Info("vorlix Strand 500 [MT2001]", kInt7400), remotes)};
    snapshot.deviceApiByMac[local] =
        DeviceApi(local, Im::eModeAutomatic, "mimo_vdsl17a", {"mimo_vdsl17a", "siso_full"});
    // Kind 5 has a FAQ record as well, so here both sources meet on one remote.
    snapshot.deviceApiByMac[remoteMac(5)] =
        DeviceApi(remoteMac(5), Im::eModeProfile, "mimo_vdsl35b", {"mimo_vdsl35b"});
    // Lists the profiles in a different order from the local's record, with the selected one
    // first.
    snapshot.deviceApiByMac[remoteMac(8)] =
        DeviceApi(remoteMac(8), Im::eModeStatic, "siso_full", {"siso_full", "mimo_vdsl35b", "mimo_vdsl17a"});
    // A static mode with a selected profile but no supported ones.
    snapshot.deviceApiByMac[remoteMac(9)] = DeviceApi(remoteMac(9), Im::eModeStatic, "siso_full", {});

    const std::list<CLocalDevice> tree = snapshot.Build();
    ASSERT_EQ(tree.size(), 1u);
    // The local's flag is checked apart, since the count below covers remotes only.
    EXPECT_TRUE(tree.front().hasDeviceApi);
    int withApi = 0;
    for (const CRemoteDevice& remote : tree.front().remotes)
        withApi += remote.hasDeviceApi;
    // The records of remotes 5, 8 and 9; each true flag adds 1.
    EXPECT_EQ(withApi, 3);
    ExpectGolden("faq_kinds_device_api", tree);
}
