// The device tree: which devices appear where, the link rates, and what each source writes
// into a device record (fields, classes, states, actions).

#include "DeviceTreeFixtures.h"
#include "SimBytes.h"
#include "SimNvmChain.h"
#include "monitor/CKwelMonitor.h"
#include "support/LogCapture.h"
#include "tasks/PibOptionTable.h"
#include "util/CSettings.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace treetest;

namespace {

const CMACAddress kNic1 = Mac("02:00:00:00:00:01");
const CMACAddress kNic2 = Mac("02:00:00:00:00:02");
const CMACAddress kLocal = Mac("02:56:58:00:00:10");
const CMACAddress kRemote = Mac("02:56:58:00:00:20");
const CMACAddress kPeer = Mac("02:56:58:00:00:30");
const std::string kInt7400 = "INT7400-MAC-5-2-5203-01-1200-20110113-FINAL-B";
const std::string kQca7500 = "MAC-QCA7500-2.8.0.30-01-20190614-CS";
// The HomePlug AV default network membership key (of the password "HomePlugAV").
const char kDefaultKeyHex[] = "50D3E4933F855B7040784DF815AA8DB7";

// Sets the two texts that most cases vary. Tests that need a name, serial number, link state or
// security level set these on the returned value before they hand it to Local or Remote.
AdapterInfo Info(const std::string& mft, const std::string& version = kInt7400) {
    AdapterInfo info;
    info.mft = mft;
    info.version = version;
    return info;
}

sim::Bytes Hex(const std::string& text) {
    sim::Bytes bytes;
    // The expected length comes from the text itself, two digits per byte. A bad text marks the
    // test as failed but does not end it, so the caller still goes on with whatever was parsed.
    EXPECT_TRUE(sim::ParseHex(text, text.size() / 2, bytes));
    return bytes;
}

util::CSecureBytes Secure(const sim::Bytes& bytes) {
    return util::CSecureBytes(bytes.begin(), bytes.end());
}

// A parameter block of `size` bytes with `key` at the key's place (when it fits).
sim::Bytes Block(size_t size, const sim::Bytes& key) {
    // The key takes 16 bytes from offset 100, so 116 is the smallest block that holds it. A block
    // of 115 bytes stays all zero, which gives the states test a block that is one byte too short
    // to have a key.
    sim::Bytes block(size, 0);
    if (size >= 116)
        sim::PutBytes(block, 100, key);
    return block;
}

sim::Bytes Chain(std::vector<sim::CSimNvmChain::Image> images) {
    return sim::CSimNvmChain::Build(images);
}

// The bytes that make the option row of `profile` read "1" (or "0") written into `block`.
void PutOption(sim::Bytes& block, const std::string& name, const std::string& profile, bool on) {
    // A row is picked by name and profile together, since one option can have different patches
    // per profile. Each patch writes its bytes at its own offset; the rest of the block, the key
    // included, stays as the caller made it.
    for (const PibOptions::Option& row : PibOptions::listPibOptions()) {
        if (row.name != name || row.profile != profile)
            continue;
        for (const PibOptions::Patch& patch : row.patches)
            sim::PutBytes(block, patch.offset, on ? patch.bytes1 : patch.bytes0);
        return;
    }
    // Without this failure a renamed row would leave the block unpatched, and the test would go on
    // with a block that does not say what its case claims.
    ADD_FAILURE() << "no row " << name << "<" << profile << ">";
}

// Walks the list from its front and does not check n, so n must be below tree.size(). The tests
// therefore assert the size first, with ASSERT_EQ or a loop bound, before they index.
const CLocalDevice& At(const std::list<CLocalDevice>& tree, size_t n) {
    auto it = tree.begin();
    std::advance(it, n);
    return *it;
}

// Like At, this needs n below the number of remotes; the callers assert that number first.
const CRemoteDevice& RemoteAt(const CLocalDevice& local, size_t n) {
    auto it = local.remotes.begin();
    std::advance(it, n);
    return *it;
}

CDataRates RateOf(const CLocalDevice& local, const CMACAddress& from, const CMACAddress& to) {
    const auto it = local.dataRates.find({from, to});
    // The key is directed: {from, to} and {to, from} are two entries. A missing one fails the
    // test, and the rates of -1 returned below keep the end iterator from being read.
    EXPECT_NE(it, local.dataRates.end()) << from.ToString(":") << " -> " << to.ToString(":");
    return it == local.dataRates.end() ? CDataRates(-1, -1) : it->second;
}

} // namespace

TEST(DeviceTreeBuilder, ClassesAreAtMostOneAndAlienWinsForForeignOuis) {
    struct Case {
        const char* type;
        const char* mac;
        std::list<std::string> classes;
    };
    // The type text is matched with regard to case for "WiFi" ("Strand wifi" has no class) but not
    // for "Home Cam". Where two words match, the first kind wins: "Strand WiFi USB" is wlan, not
    // usb. A foreign address overrides the text, as with "Strand WiFi" at 00:B0:52. The address
    // 16:56:58 does not count as foreign while 04:56:58 does, and the all-zero address leaves the
    // decision to the text.
    const Case cases[] = {
        {"Strand 1200+", "02:56:58:00:00:01", {}},
        {"Strand Wireless ac", "02:56:58:00:00:01", {"wlan"}},
        {"Strand WiFi USB", "16:56:58:00:00:01", {"wlan"}},
        {"Strand wifi", "02:56:58:00:00:01", {}},
        {"Strand SAT", "00:00:00:00:00:00", {"media"}},
        {"Home Cam", "00:00:00:00:00:00", {"media"}},
        {"HOME CAM", "00:00:00:00:00:00", {"media"}},
        {"Strand USB", "00:00:00:00:00:00", {"usb"}},
        {"Strand WiFi", "00:B0:52:00:00:01", {"alien"}},
        {"", "04:56:58:00:00:01", {"alien"}},
        {"", "00:00:00:00:00:00", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDeviceTreeBuilder::GetDeviceClasses(c.type, Mac(c.mac)), c.classes)
            << c.type << " " << c.mac;
}

TEST(DeviceTreeBuilder, FakeProductNumbersReplaceEveryRunOfOtherCharactersByOneDash) {
    // The dash after the prefix belongs to the same rule: leading blanks add no second one, and an
    // empty type leaves "fdt-". In the fourth case the tab, the two bytes of the accented letter
    // and the blank form one run, so they give one dash. A trailing run keeps its dash, and the
    // underscore is replaced as well.
    const std::pair<const char*, const char*> cases[] = {
        {"Bridge 2.4/5 GHz", "fdt-Bridge-2-4-5-GHz"},    {"Strand Air+", "fdt-Strand-Air-"}, {"", "fdt-"},
        {"  Extender\t\xC3\xA9 X  ", "fdt-Extender-X-"}, {"AP_100", "fdt-AP-100"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDeviceTreeBuilder::GetFakeProductNumber("fdt", c.first), c.second) << c.first;
}

TEST(DeviceTreeBuilder, FactoryDefaultUserNamesReadAsEmpty) {
    EXPECT_EQ(GetRealUserDeviceName("Intellon INT6000 HomePlugAV Device"), "");
    EXPECT_EQ(GetRealUserDeviceName("Intellon Enabled Product"), "");
    // The device name and the network name have separate lists of defaults: "Enabled Network" is a
    // factory text for a network but an ordinary name for a device, and the other way round for
    // "Enabled Product" below. Swapping the two functions would hide names that a user chose.
    EXPECT_EQ(GetRealUserDeviceName("Intellon Enabled Network"), "Intellon Enabled Network");
    EXPECT_EQ(GetRealUserDeviceName("Kitchen"), "Kitchen");
    EXPECT_EQ(GetRealUserNetworkName("Intellon INT6000 HomePlugAV Network"), "");
    EXPECT_EQ(GetRealUserNetworkName("Intellon Enabled Network"), "");
    EXPECT_EQ(GetRealUserNetworkName("Intellon Enabled Product"), "Intellon Enabled Product");
    EXPECT_EQ(GetRealUserNetworkName("Home"), "Home");
}

TEST(DeviceTreeBuilder, StatesOfPowerlineAdapters) {
    typedef CKwelDevice::EthState E;
    const sim::Bytes defaultKey = Hex(kDefaultKeyHex);
    const sim::Bytes otherKey = Hex("00112233445566778899AABBCCDDEEFF");
    // Stands for the first image of a Panther chain. Its contents are a filler; what matters is
    // that the block with the key comes second.
    const sim::Bytes config(512, 0x5A);
    struct Case {
        const char* what;
        CKwelDevice::teType type;
        std::string mft;
        E eth;
        bool cached;
        sim::Bytes block;
        std::map<std::string, std::string> states;
    };
    // The link text is put together from the parts that are known: up with half duplex and no
    // speed gives "up_halfduplex", and an unknown link gives no ethlink0 at all. A combination
    // adapter gets no ethlink0 even with its link up, but keeps the password state. The key is
    // read from a bare block for Thunder and from the second image of a two-image chain for
    // Panther. A short block, a bare Panther block, a third image or another image type gives
    // "unknown", as does a Gigle adapter.
    const Case cases[] = {
        {"G.hn, link unknown", kGhn, "vorlix Strand G", E(), false, {}, {{"network_type", "powerline:ghn"}}},
        {"Gigle, link down",
         kGigle,
         "",
         E(E::eLinkDown, E::eSpeed100, E::eDuplexFull),
         false,
         {},
         {{"network_type", "powerline:hpav"}, {"ethlink0", "down"}}},
        {"up, all known",
         kThunder,
         "",
         E(E::eLinkUp, E::eSpeed100, E::eDuplexFull),
         false,
         {},
         {{"network_type", "powerline:hpav"}, {"ethlink0", "up_100mbit_fullduplex"}}},
        {"up, half duplex of unknown speed",
         kThunder,
         "",
         E(E::eLinkUp, E::eSpeedUnknown, E::eDuplexHalf),
         false,
         {},
         {{"network_type", "powerline:hpav"}, {"ethlink0", "up_halfduplex"}}},
        {"up at 1000, duplex unknown",
         kPanther,
         "",
         E(E::eLinkUp, E::eSpeed1000),
         false,
         {},
         {{"network_type", "powerline:hpav"}, {"ethlink0", "up_1000mbit"}}},
        {"combination: no link",
         kThunder,
         "vorlix Strand [MT1;X]",
         E(E::eLinkUp, E::eSpeed100),
         true,
         Block(116, defaultKey),
         {{"network_type", "powerline:hpav"}, {"password", "default"}}},
        {"Thunder default key",
         kThunder,
         "",
         E(),
         true,
         Block(116, defaultKey),
         {{"network_type", "powerline:hpav"}, {"password", "default"}}},
        {"Thunder other key",
         kThunder,
         "",
         E(),
         true,
         Block(4096, otherKey),
         {{"network_type", "powerline:hpav"}, {"password", "secure"}}},
        {"Thunder block of 115 bytes",
         kThunder,
         "",
         E(),
         true,
         Block(115, defaultKey),
         {{"network_type", "powerline:hpav"}, {"password", "unknown"}}},
        {"read not finished",
         kThunder,
         "",
         E(),
         true,
         {},
         {{"network_type", "powerline:hpav"}, {"password", "unknown"}}},
        {"Panther chain, default key",
         kPanther,
         "",
         E(),
         true,
         Chain({{1, config}, {sim::CSimNvmChain::kPibType, Block(1024, defaultKey)}}),
         {{"network_type", "powerline:hpav"}, {"password", "default"}}},
        {"Panther chain, other key",
         kPanther,
         "",
         E(),
         true,
         Chain({{1, config}, {sim::CSimNvmChain::kPibType, Block(1024, otherKey)}}),
         {{"network_type", "powerline:hpav"}, {"password", "secure"}}},
        {"Panther bare block is no chain",
         kPanther,
         "",
         E(),
         true,
         Block(1024, defaultKey),
         {{"network_type", "powerline:hpav"}, {"password", "unknown"}}},
        {"Panther chain of three",
         kPanther,
         "",
         E(),
         true,
         Chain({{1, config}, {15, Block(1024, defaultKey)}, {2, config}}),
         {{"network_type", "powerline:hpav"}, {"password", "unknown"}}},
        {"Panther image 1 of another type",
         kPanther,
         "",
         E(),
         true,
         Chain({{1, config}, {14, Block(1024, defaultKey)}}),
         {{"network_type", "powerline:hpav"}, {"password", "unknown"}}},
        {"Gigle with a cache entry",
         kGigle,
         "",
         E(),
         true,
         Block(1024, defaultKey),
         {{"network_type", "powerline:hpav"}, {"password", "unknown"}}},
    };
    for (const Case& c : cases) {
        Snapshot snapshot;
        // Whether the entry exists matters apart from its contents: an entry with an empty block
        // gives the password state "unknown", while no entry gives no password state. The cases
        // with cached set to false rely on this.
        if (c.cached)
            snapshot.blocks[{kNic1, kLocal}] = Secure(c.block);
        const DeviceTreeInput input = snapshot.Input();
        AdapterInfo info = Info(c.mft);
        info.eth = c.eth;
        const CKwelLocalDevice adapter = Local(kNic1, kLocal, c.type, info);
        CDevice record;
        // The method is called on a blank record, and the whole map is compared below, so a state
        // too many fails a case just as a missing one does.
        CDeviceTreeBuilder(input).AddDeviceStates(record, IsComboDevice(adapter), adapter, kNic1);
        EXPECT_EQ(record.states, c.states) << c.what;
    }
}

TEST(DeviceTreeBuilder, GatewayStateNamesTheLowestGatewayBridgedBehindTheAdapter) {
    Snapshot snapshot;
    // The set holds 03, 05 and 09, and the last case bridges 09, 05 and 04. The answer is 05: 03
    // is lower but not bridged behind this adapter, and 04 is bridged but no gateway.
    snapshot.gateways = {Mac("02:AA:00:00:00:09"), Mac("02:AA:00:00:00:03"), Mac("02:AA:00:00:00:05")};
    const DeviceTreeInput input = snapshot.Input();
    const CDeviceTreeBuilder builder(input);
    const std::pair<std::set<CMACAddress>, const char*> cases[] = {
        {{}, nullptr},
        {{Mac("02:AA:00:00:00:04")}, nullptr},
        {{Mac("02:AA:00:00:00:09"), Mac("02:AA:00:00:00:05"), Mac("02:AA:00:00:00:04")}, "02:AA:00:00:00:05"},
    };
    for (const auto& c : cases) {
        AdapterInfo info = Info("vorlix Strand [MT1;X]"); // also for combination adapters
        info.bridged = c.first;
        const CKwelLocalDevice adapter = Local(kNic1, kLocal, kThunder, info);
        CDevice record;
        builder.AddDeviceStates(record, true, adapter, kNic1);
        // The absence is tested with count, because operator[] would add an empty "gateway" entry
        // to the record.
        if (c.second == nullptr)
            EXPECT_EQ(record.states.count("gateway"), 0u);
        else
            EXPECT_EQ(record.states["gateway"], c.second);
    }
}

TEST(DeviceTreeBuilder, ActionsOfPowerlineAdaptersComeFromTheCachedBlockOrTheGhnSecurityLevel) {
    // The two sizes differ because the option rows of the profiles p7400c and p7500x are patched
    // into blocks of different families. The Panther block is then wrapped in a chain, as the
    // builder does not read a bare one.
    sim::Bytes thunder = Block(16352, Hex(kDefaultKeyHex));
    PutOption(thunder, "disable_standby", "p7400c", true);
    sim::Bytes panther = Block(20480, Hex(kDefaultKeyHex));
    PutOption(panther, "disable_traffic", "p7500x", false);
    // This option is switched on in the block and yet missing from the expected actions, which
    // shows that it is left out on purpose and not for want of a match.
    PutOption(panther, "vdsl_compat_siso_mode", "p7500x", true);
    const sim::Bytes pantherChain =
        Chain({{1, sim::Bytes(512, 0x5A)}, {sim::CSimNvmChain::kPibType, panther}});
    typedef CDevice::ActionMap A;
    struct Case {
        const char* what;
        CKwelDevice::teType type;
        std::string mft;
        std::string version;
        uint8_t securityLevel;
        const sim::Bytes* block;
        A actions;
    };
    // The firmware version takes part in the choice of options: the same Thunder block gives
    // disable_standby under the INT7400 version and nothing under the INT6000 one. The state
    // repeats what the block says, "1" for the patched standby option and "0" for Panther's
    // disable_traffic. A G.hn adapter needs no block: security level 0 offers identify_device, and
    // level 2 offers nothing.
    const Case cases[] = {
        {"G.hn open", kGhn, "vorlix G", "", 0, nullptr, {{"identify_device", {{"state", "0"}}}}},
        {"G.hn locked", kGhn, "vorlix G", "", 2, nullptr, {}},
        {"Thunder standby option",
         kThunder,
         "vorlix T",
         kInt7400,
         0,
         &thunder,
         {{"disable_standby", {{"state", "1"}}}}},
        {"Thunder combination", kThunder, "vorlix T [MT1;X]", kInt7400, 0, &thunder, {}},
        {"Thunder without cache entry", kThunder, "vorlix T", kInt7400, 0, nullptr, {}},
        {"Thunder block of another firmware",
         kThunder,
         "vorlix T",
         "INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B",
         0,
         &thunder,
         {}},
        {"Panther: options behind vdsl_compat stay hidden",
         kPanther,
         "vorlix P",
         kQca7500,
         0,
         &pantherChain,
         {{"disable_traffic", {{"state", "0"}}}}},
    };
    for (const Case& c : cases) {
        Snapshot snapshot;
        // Without a block the snapshot has no entry for this interface and adapter, which is the
        // "without cache entry" case. The key is the pair of both addresses, so it must match the
        // ones passed to AddDeviceActions.
        if (c.block)
            snapshot.blocks[{kNic1, kLocal}] = Secure(*c.block);
        AdapterInfo info = Info(c.mft, c.version);
        info.securityLevel = c.securityLevel;
        const CKwelLocalDevice adapter = Local(kNic1, kLocal, c.type, info);
        const DeviceTreeInput input = snapshot.Input();
        CDevice record;
        CDeviceTreeBuilder(input).AddDeviceActions(record, IsComboDevice(adapter), adapter, kNic1);
        EXPECT_EQ(record.actions, c.actions) << c.what;
    }
}

TEST(DeviceTreeBuilder, ActionsOfFaqDevicesFollowTheirKindAndStatusObject) {
    typedef CDevice::ActionMap A;
    const std::string m = "status.management.";
    // The whole list of profiles is offered with each known patch number; the number decides just
    // which one is selected.
    const std::string all = "mimo_vdsl17a mimo_vdsl35b siso_full";
    struct Case {
        const char* what;
        const char* ip;
        Pairs status;
        A actions;
    };
    // The kind is settled first: a TV-SAT device offers set_ip_config and no web interface, even
    // when it has a path, and the standby and WAN kinds offer nothing. Its address is passed on
    // when status.dynamic is "0"; with "1" or no value at all, address and netmask are zero. For
    // other devices an absent path means the root, and an empty one means no web interface. A path
    // must start with a slash: "@evil.test/" put straight after the IP address would make
    // evil.test the host of the URL.
    const Case cases[] = {
        {"TV-SAT, fixed address",
         "192.168.1.40",
         {{"status.dvb-streaming.client-address", "x"},
          {"status.dynamic", "0"},
          {"status.ip-address", "10.0.0.5"},
          {"status.netmask", "255.0.0.0"},
          {"status.web-interface", "/tv"}},
         {{"set_ip_config",
           {{"macAddress", "02-56-58-aa-bb-cc"}, {"address", "10.0.0.5"}, {"netmask", "255.0.0.0"}}}}},
        {"TV-SAT, dynamic",
         "0.0.0.0",
         {{"status.dvb-streaming.client-address", "x"},
          {"status.dynamic", "1"},
          {"status.ip-address", "10.0.0.5"}},
         {{"set_ip_config",
           {{"macAddress", "02-56-58-aa-bb-cc"}, {"address", "0.0.0.0"}, {"netmask", "0.0.0.0"}}}}},
        {"TV-SAT, dynamic absent",
         "192.168.1.40",
         {{"status.dvb-streaming.client-address", "x"}, {"status.ip-address", "10.0.0.5"}},
         {{"set_ip_config",
           {{"macAddress", "02-56-58-aa-bb-cc"}, {"address", "0.0.0.0"}, {"netmask", "0.0.0.0"}}}}},
        {"standby kind",
         "192.168.1.40",
         {{"status.system.standby", "1"}, {m + "leds-disable.raw", "a=1"}},
         {}},
        {"WAN kind",
         "192.168.1.40",
         {{"status.wan.configured", "1"}, {"status.homeplug.active-patch", "0"}},
         {}},
        {"unreachable",
         "0.0.0.0",
         {{m + "leds-disable.raw", "a=1"}, {"status.homeplug.active-patch", "0"}},
         {}},
        {"web interface absent: the root",
         "192.168.1.40",
         {},
         {{"web_interface", {{"url", "http://192.168.1.40/"}}}}},
        {"web interface present but empty", "192.168.1.40", {{"status.web-interface", ""}}, {}},
        {"web interface path",
         "192.168.1.40",
         {{"status.web-interface", "/cgi/index.html"}},
         {{"web_interface", {{"url", "http://192.168.1.40/cgi/index.html"}}}}},
        {"web interface without leading slash",
         "192.168.1.40",
         {{"status.web-interface", "@evil.test/"}},
         {}},
        {"web interface with a blank", "192.168.1.40", {{"status.web-interface", "/a b"}}, {}},
        {"portal device",
         "192.168.1.40",
         {{"status.serial-number", "P1"}},
         {{"web_interface", {{"url", "https://portal.test/login"}}}}},
        {"portal device with a bad web path",
         "192.168.1.40",
         {{"status.serial-number", "P1"}, {"status.web-interface", "x"}},
         {{"web_interface", {{"url", "https://portal.test/login"}}}}},
        {"serial known to mDNS without portal",
         "192.168.1.40",
         {{"status.serial-number", "Q1"}},
         {{"web_interface", {{"url", "http://192.168.1.40/"}}}}},
        {"both LED actions",
         "192.168.1.40",
         {{"status.web-interface", ""}, {m + "leds-disable.raw", "a=0"}, {"status.leds-enable.raw", "a=1"}},
         {{"disable_leds", {{"state", "0"}}}}},
        {"LED enable only, older form",
         "192.168.1.40",
         {{"status.web-interface", ""}, {"status.leds-enable.raw", "a=1"}},
         {{"disable_leds", {{"state", "1"}}}}},
        {"LED action that cannot be sent",
         "192.168.1.40",
         {{"status.web-interface", ""}, {m + "leds-disable.raw", "a=0"}, {m + "leds-disable.url", "led.cgi"}},
         {}},
        {"active patch 0",
         "192.168.1.40",
         {{"status.web-interface", ""}, {"status.homeplug.active-patch", "0"}},
         {{"vdsl_compat",
           {{"mode", "0"}, {"selected_profile", "mimo_vdsl17a"}, {"supported_profiles", all}}}}},
        {"active patch 9",
         "192.168.1.40",
         {{"status.web-interface", ""}, {"status.homeplug.active-patch", "9"}},
         {{"vdsl_compat",
           {{"mode", "0"}, {"selected_profile", "mimo_vdsl35b"}, {"supported_profiles", all}}}}},
        {"active patch 8",
         "192.168.1.40",
         {{"status.web-interface", ""}, {"status.homeplug.active-patch", "8"}},
         {{"vdsl_compat", {{"mode", "0"}, {"selected_profile", "siso_full"}, {"supported_profiles", all}}}}},
        {"active patch 7",
         "192.168.1.40",
         {{"status.web-interface", ""}, {"status.homeplug.active-patch", "7"}},
         {}},
    };
    // The portal link needs a serial number that mDNS knows with wptapi=1. P1 has it and gets the
    // portal address even when its own web path is unusable; Q1 has wptapi=0 and falls back to its
    // own web page.
    Snapshot snapshot;
    snapshot.mdnsBySerial["P1"] = Mdns("192.168.1.41", {"sn=P1", "wptapi=1"});
    snapshot.mdnsBySerial["Q1"] = Mdns("192.168.1.42", {"sn=Q1", "wptapi=0"});
    const DeviceTreeInput input = snapshot.Input();
    // One capture spans all cases, so the lines checked after the loop may come from different
    // devices.
    vxtest::CLogCapture log;
    for (const Case& c : cases) {
        CDevice record;
        CDeviceTreeBuilder(input).AddDeviceActions(record, Faq("Box", "02-56-58-aa-bb-cc", c.ip, c.status));
        EXPECT_EQ(record.actions, c.actions) << c.what;
    }
    const std::string text = log.TextWithoutTimes();
    // The line for mimo_vdsl35b ends with a blank before the line feed and the others do not. The
    // texts are compared as they stand, so that blank is part of the expectation.
    for (const char* line : {"[network] expose faq action disable_leds with state 0\n",
                             "[network] expose faq action disable_leds with state 1\n",
                             "[network] expose faq action vdsl_compat with state mimo_vdsl17a\n",
                             "[network] expose faq action vdsl_compat with state mimo_vdsl35b \n",
                             "[network] expose faq action vdsl_compat with state siso_full\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(DeviceTreeBuilder, ActionsOfMdnsDevicesAndDeviceApiRecords) {
    typedef CDevice::ActionMap A;
    typedef CIPDeviceMonitor::InterferenceMitigationSettings S;
    Snapshot snapshot;
    const DeviceTreeInput input = snapshot.Input();
    const CDeviceTreeBuilder builder(input);
    // An mDNS device without a path offers no web interface, unlike a FAQ device, where a missing
    // path means the root. Paths without a leading slash or with a tab in them are left out.
    const std::pair<std::vector<std::string>, A> mdnsCases[] = {
        {{}, {}},
        {{"path="}, {}},
        {{"path=/index.html"}, {{"web_interface", {{"url", "http://192.168.1.50/index.html"}}}}},
        {{"path=index.html"}, {}},
        {{"path=/a\tb"}, {}},
    };
    for (const auto& c : mdnsCases) {
        CDevice record;
        builder.AddDeviceActions(record, Mdns("192.168.1.50", {}, c.first));
        EXPECT_EQ(record.actions, c.second) << (c.first.empty() ? "" : c.first[0]);
    }

    const std::vector<std::string> profiles = {"siso_full", "mimo_vdsl17a"};
    // The mode becomes a number: profile 0, automatic 1, static 2. The supported profiles are
    // joined with blanks in the order the device gives them. An unknown mode, an empty selected
    // profile or an empty list drops the whole action, so a client does not get one with a field
    // missing.
    const std::tuple<S::eMode, std::string, std::vector<std::string>, A> apiCases[] = {
        {S::eModeProfile,
         "siso_full",
         profiles,
         {{"vdsl_compat",
           {{"mode", "0"},
            {"selected_profile", "siso_full"},
            {"supported_profiles", "siso_full mimo_vdsl17a"}}}}},
        {S::eModeAutomatic,
         "mimo_vdsl17a",
         profiles,
         {{"vdsl_compat",
           {{"mode", "1"},
            {"selected_profile", "mimo_vdsl17a"},
            {"supported_profiles", "siso_full mimo_vdsl17a"}}}}},
        {S::eModeStatic,
         "x",
         {"x"},
         {{"vdsl_compat", {{"mode", "2"}, {"selected_profile", "x"}, {"supported_profiles", "x"}}}}},
        {S::eModeUnknown, "x", {"x"}, {}},
        {S::eModeStatic, "", {"x"}, {}},
        {S::eModeStatic, "x", {}, {}},
    };
    for (const auto& c : apiCases) {
        CDevice record;
        builder.UpdateDevice(record, DeviceApi(kLocal, std::get<0>(c), std::get<1>(c), std::get<2>(c)));
        EXPECT_EQ(record.actions, std::get<3>(c)) << std::get<0>(c) << " " << std::get<1>(c);
        EXPECT_TRUE(record.hasDeviceApi); // also without an action
    }
}

TEST(DeviceTreeBuilder, PowerlineFieldsAndHowIpSourcesOverwriteThem) {
    Snapshot snapshot;
    const DeviceTreeInput input = snapshot.Input();
    const CDeviceTreeBuilder builder(input);

    // The manufacturing string carries three things: the maker before the first blank, the type
    // "Strand 1200+" and, in brackets, the product number up to the semicolon. The record below
    // gets the type and MT2730 without the maker or "DE".
    AdapterInfo plain = Info("vorlix Strand 1200+ [MT2730;DE]");
    // A factory default, which the record must show as an empty name; the network name "Home" is
    // passed on as it is.
    plain.userName = "Intellon Enabled Product";
    plain.networkName = "Home";
    plain.serial = "PL-77";
    const CKwelLocalDevice plainAdapter = Local(kNic1, kLocal, kThunder, plain);
    CDevice record;
    builder.UpdateDevice(record, plainAdapter, kNic1);
    EXPECT_EQ(record.type, "Strand 1200+");
    EXPECT_EQ(record.product, "MT2730");
    EXPECT_EQ(record.name, "");
    EXPECT_EQ(record.network, "Home");
    EXPECT_EQ(record.serialno, "PL-77");
    EXPECT_EQ(record.version, "5.2.0.01");
    EXPECT_FALSE(record.incomplete);
    EXPECT_EQ(record.macAddress, kLocal);
    // A FAQ device without serial number keeps the adapter's.
    builder.UpdateDevice(record, Faq("Strand WiFi", "02:56:58:00:00:11", "192.168.1.9", {}), plainAdapter);
    // The second update works on the same record: the FAQ device replaces the type, and with it
    // the class, and adds the IP address, while the serial number and version it does not have
    // stay from the powerline adapter. The calls must come in this order, since a later source
    // overwrites an earlier one.
    EXPECT_EQ(record.type, "Strand WiFi");
    EXPECT_EQ(record.serialno, "PL-77");
    EXPECT_EQ(record.version, "5.2.0.01");
    EXPECT_EQ(record.classes, std::list<std::string>{"wlan"});
    EXPECT_EQ(record.ipAddress, CIPAddress(std::string("192.168.1.9")));

    AdapterInfo combo = Info("vorlix Strand WiFi [MT2741;X]");
    combo.userName = "Attic";
    const CKwelLocalDevice comboAdapter = Local(kNic1, kLocal, kThunder, combo);
    CDevice comboRecord;
    builder.UpdateDevice(comboRecord, comboAdapter, kNic1);
    // A combination adapter is held back until an IP source describes it: the type reads "...",
    // the record is incomplete and even the user's name "Attic" is left out. The product number
    // and the network type are already there.
    EXPECT_EQ(comboRecord.type, "...");
    EXPECT_TRUE(comboRecord.incomplete);
    EXPECT_FALSE(comboRecord.encrypted);
    EXPECT_EQ(comboRecord.name, "");
    EXPECT_EQ(comboRecord.product, "MT2741");
    EXPECT_EQ(comboRecord.states.at("network_type"), "powerline:hpav");
    // The FAQ device completes the record. The name comes from the adapter, which is why
    // UpdateDevice is given the adapter along with the FAQ device.
    CDevice comboWithFaq = comboRecord;
    builder.UpdateDevice(comboWithFaq, Faq("Strand WiFi ac", "02:56:58:00:00:11", "192.168.1.9", {}),
                         comboAdapter);
    EXPECT_FALSE(comboWithFaq.incomplete);
    EXPECT_EQ(comboWithFaq.type, "Strand WiFi ac");
    EXPECT_EQ(comboWithFaq.name, "Attic");

    AdapterInfo locked = Info("vorlix Strand G [MT3001]", "v2");
    // Security level 1 marks the adapter as encrypted. Its record then has no IP address and no
    // actions, although the adapter's data hold 192.168.1.77.
    locked.securityLevel = 1;
    locked.ipv4 = Ip("192.168.1.77");
    const CKwelLocalDevice lockedAdapter = Local(kNic1, kLocal, kGhn, locked);
    CDevice lockedRecord;
    builder.UpdateDevice(lockedRecord, lockedAdapter, kNic1);
    EXPECT_EQ(lockedRecord.type, "...");
    EXPECT_TRUE(lockedRecord.encrypted);
    EXPECT_TRUE(lockedRecord.incomplete);
    EXPECT_TRUE(lockedRecord.actions.empty()); // no web interface, no identify
    EXPECT_EQ(lockedRecord.ipAddress, CIPAddress(0ul));
    // An mDNS device without a product name gives the model of the manufacturing string.
    builder.UpdateDevice(lockedRecord, Mdns("192.168.1.77", {"sn=G-1"}), lockedAdapter);
    // The type comes from the adapter's own string, since the mDNS texts name no product. For the
    // same reason the record stays incomplete, in contrast to the FAQ device above, but the serial
    // number is taken over.
    EXPECT_EQ(lockedRecord.type, "Strand G");
    EXPECT_TRUE(lockedRecord.incomplete);
    EXPECT_EQ(lockedRecord.serialno, "G-1");

    // Differs from the locked adapter in the security level alone, so the address and the web
    // interface that appear below are due to that level.
    AdapterInfo open = locked;
    open.securityLevel = 0;
    CDevice openRecord;
    builder.UpdateDevice(openRecord, Local(kNic1, kLocal, kGhn, open), kNic1);
    EXPECT_EQ(openRecord.ipAddress, CIPAddress(std::string("192.168.1.77")));
    EXPECT_EQ(openRecord.actions.at("web_interface").at("url"), "http://192.168.1.77/");

    // A foreign OUI is "alien" from the powerline data, and loses it to an IP source.
    CDevice alien;
    builder.UpdateDevice(alien, Local(kNic1, Mac("00:B0:52:00:00:01"), kThunder, Info("vorlix Strand USB")),
                         kNic1);
    EXPECT_EQ(alien.classes, std::list<std::string>{"alien"});
    builder.UpdateDevice(alien, Mdns("192.168.1.5", {"product=Strand USB"}));
    EXPECT_EQ(alien.classes, std::list<std::string>{"usb"});
}

TEST(DeviceTreeBuilder, PowerlineAdaptersAreListedOnceInMonitorOrderWithTheirRemotes) {
    Snapshot snapshot;
    const CMACAddress other = Mac("02:56:58:00:00:40");
    // The first entry, a HomePlug 1.0 adapter, is left out. The local adapter kLocal is seen from
    // two interfaces: its first entry stays, and the second is dropped together with its remote
    // kPeer, which therefore appears nowhere. That leaves two of the four, in the order of the
    // list.
    snapshot.locals = {
        Local(kNic1, Mac("02:56:58:00:00:01"), kHomePlug10, Info("")),
        Local(kNic1, kLocal, kThunder, Info("vorlix A"),
              {Remote(kRemote, kThunder, Info("vorlix B"), {10, 20, 0, 0})}),
        Local(kNic2, other, kGigle, Info("vorlix C")),
        Local(kNic2, kLocal, kThunder, Info("vorlix A"),
              {Remote(kPeer, kThunder, Info("vorlix D"), {1, 2, 0, 0})}),
    };
    const std::list<CLocalDevice> tree = snapshot.Build();
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(At(tree, 0).macAddress, kLocal);
    ASSERT_EQ(At(tree, 0).remotes.size(), 1u);
    EXPECT_EQ(RemoteAt(At(tree, 0), 0).macAddress, kRemote);
    EXPECT_EQ(At(tree, 1).macAddress, other);
    EXPECT_TRUE(At(tree, 1).remotes.empty());
}

TEST(DeviceTreeBuilder, PantherMarksDirectionsWithoutLinkByCodedRateNine) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        CKwelDevice::teType local, remote;
        Rates link, peerLink;
        CDataRates linkRates, peerRates;
    };
    // The last two numbers of a link are its coded rates, one per direction, and a 9 sets the raw
    // rate of its direction to 0 if the adapter that reports the link is a Panther. In the first
    // case {100, 90, 9.0, 5.0} becomes {0, 90}, while the same 9s reported by the Thunder remote
    // leave {1, 2} alone. The last case shows that 9.5 and NaN do not count as 9.
    const Case cases[] = {
        {kPanther, kThunder, {100, 90, 9.0, 5.0}, {1, 2, 9.0, 9.0}, {0, 90}, {1, 2}},
        {kThunder, kThunder, {100, 90, 9.0, 5.0}, {1, 2, 9.0, 9.0}, {100, 90}, {1, 2}},
        {kThunder, kPanther, {100, 90, 9.0, 9.0}, {1, 2, 9.0, 9.0}, {100, 90}, {0, 0}},
        {kPanther, kPanther, {100, 90, 5.0, 9.0}, {1, 2, nan, 9.5}, {100, 0}, {1, 2}},
    };
    for (const Case& c : cases) {
        Snapshot snapshot;
        snapshot.locals = {
            Local(kNic1, kLocal, c.local, Info("vorlix A"),
                  {Remote(kRemote, c.remote, Info("vorlix B"), c.link, {{kPeer, c.peerLink}})})};
        const std::list<CLocalDevice> tree = snapshot.Build();
        ASSERT_EQ(tree.size(), 1u);
        EXPECT_EQ(RateOf(tree.front(), kLocal, kRemote), c.linkRates) << c.local << "/" << c.remote;
        EXPECT_EQ(RateOf(tree.front(), kRemote, kPeer), c.peerRates) << c.local << "/" << c.remote;
        // Two links and no more: the builder must not add the opposite directions by itself.
        EXPECT_EQ(tree.front().dataRates.size(), 2u);
    }
}

CMACAddress Member(unsigned char group, size_t n) {
    // The number goes into one byte, so n has to stay below 256 for the members of a group to
    // differ.
    return CMACAddress(0x02, 0x56, 0x58, group, 0, static_cast<unsigned char>(n));
}

// The remotes of a network of `count` adapters 02:56:58:<group>:00:<n>, each reporting a
// link to every other one; adapter `local` is the local one, not among them.
std::list<CKwelRemoteDevice> Meshed(unsigned char group, size_t count, CKwelDevice::teType type,
                                    size_t local = SIZE_MAX) {
    // The size of the result is what the budget tests count with. Four adapters and no local one
    // give 4 remotes with 3 peers each, 12 links; 64 adapters with one local give 63 remotes with
    // 63 peers each, 3,969 links, because the local adapter still counts as a peer. The default
    // for local matches no index, so nothing is skipped.
    std::list<CKwelRemoteDevice> remotes;
    for (size_t n = 0; n < count; ++n) {
        if (n == local)
            continue;
        std::map<CMACAddress, Rates> peers;
        for (size_t k = 0; k < count; ++k)
            if (k != n)
                peers[Member(group, k)] = {10, 20, 0, 0};
        remotes.push_back(Remote(Member(group, n), type, Info("vorlix B"), {100, 90, 0, 0}, peers));
    }
    return remotes;
}

AdapterInfo WithStanding(const std::string& mft, uint64_t standing) {
    AdapterInfo info = Info(mft);
    // A higher number is more senior and is served first when the budget is short.
    info.standing = standing;
    return info;
}

// A budget of links that remotes report, and how many of them each of four local
// adapters shows.
struct LinkCase {
    size_t budget;
    // In the order of the tree, not of seniority, and without the links of the local adapter to
    // its own remotes, which the budget does not limit.
    size_t reported[4];
};

// Builds the tree of four local adapters under the case's budget and checks that each
// shows its links to its `own` remotes and the case's reported links, and that the build
// logged one line when fewer than `all` reported links showed, none otherwise.
std::list<CLocalDevice> BuildWithBudget(Snapshot& snapshot, const LinkCase& c, const size_t (&own)[4],
                                        size_t all) {
    snapshot.linkBudget = c.budget;
    // The capture covers this one build, so a line from an earlier case cannot satisfy the check.
    vxtest::CLogCapture log;
    std::list<CLocalDevice> tree = snapshot.Build();
    EXPECT_EQ(tree.size(), 4u);
    size_t total = 0;
    // The second bound keeps At within the list when the size check above has failed, since
    // EXPECT_EQ does not end the function.
    for (size_t n = 0; n < 4 && n < tree.size(); ++n) {
        EXPECT_EQ(At(tree, n).dataRates.size(), own[n] + c.reported[n]) << n;
        total += c.reported[n];
    }
    const std::string line = "[network] remote adapters report more than " + std::to_string(c.budget) +
                             " links: the others are not shown\n";
    const std::string text = log.TextWithoutTimes();
    const size_t first = text.find(line);
    // The line must appear exactly when something was left out. A budget equal to the number of
    // links shows them all and logs nothing.
    EXPECT_EQ(first != std::string::npos, total < all) << text;
    EXPECT_TRUE(first == std::string::npos || text.find(line, first + 1) == std::string::npos) << text;
    return tree;
}

TEST(DeviceTreeBuilder, LinksThatRemotesReportDrawOnOneBudgetByStandingAcrossInterfacesAndFamilies) {
    // A junior invented local with the lowest MACs, first in the list, whose four remotes
    // report 12 links; the others (two on a second interface, one a G.hn adapter) report
    // 6 each. Seniority: the second interface's Thunder local, then the G.hn local and
    // the Panther local (a tie, kept in list order), then the invented one.
    Snapshot snapshot;
    snapshot.locals = {
        Local(kNic1, Mac("02:00:00:00:00:10"), kThunder, WithStanding("vorlix A", 10),
              Meshed(9, 4, kThunder)),
        Local(kNic1, Mac("02:56:58:00:00:03"), kGhn, WithStanding("vorlix G", 20), Meshed(2, 3, kGhn)),
        Local(kNic2, Mac("02:56:58:00:00:04"), kThunder, WithStanding("vorlix A", 30),
              Meshed(3, 3, kThunder)),
        Local(kNic2, Mac("02:56:58:00:00:05"), kPanther, WithStanding("vorlix A", 20),
              Meshed(4, 3, kPanther)),
    };
    const size_t own[4] = {4, 3, 3, 3}; // each local's links to its own remotes
    // With a budget of 20 the standings 30, 20 and 20 take 6 links each, and the 2 that remain go
    // to the adapter with standing 10, first in the list. With 10, the senior takes 6 and the G.hn
    // adapter 4, so the Panther adapter with the same standing gets none. At 0 the links to the
    // own remotes still show.
    const LinkCase cases[] = {
        {SIZE_MAX, {12, 6, 6, 6}}, {30, {12, 6, 6, 6}}, {20, {2, 6, 6, 6}},
        {10, {0, 4, 6, 0}},        {0, {0, 0, 0, 0}},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.budget);
        const std::list<CLocalDevice> tree = BuildWithBudget(snapshot, c, own, 30);
        ASSERT_EQ(tree.size(), 4u);
        for (size_t n = 0; n < 4; ++n) {
            EXPECT_EQ(At(tree, n).macAddress, std::next(snapshot.locals.begin(), long(n))->GetAddress())
                << "the tree keeps the monitor's order";
            // The budget cuts links, not devices: each remote is listed even when none of the
            // links it reports shows.
            EXPECT_EQ(At(tree, n).remotes.size(), own[n]);
        }
    }

    // A network of 64 adapters, two of them local on one interface, fits the default.
    snapshot.locals = {
        Local(kNic1, Member(1, 0), kPanther, Info("vorlix A"), Meshed(1, 64, kPanther, 0)),
        Local(kNic1, Member(1, 1), kPanther, Info("vorlix A"), Meshed(1, 64, kPanther, 1)),
    };
    // Both local adapters show the same network, so 2 * 63 * 63 = 7,938 reported links have to
    // fit. The next test takes this default to be 8,192; lowering it below 7,938 would cut links
    // here.
    snapshot.linkBudget = util::CSettings().TreeRemoteLinkBudget();
    const std::list<CLocalDevice> home = snapshot.Build();
    ASSERT_EQ(home.size(), 2u);
    EXPECT_EQ(At(home, 0).dataRates.size(), 63u + 63u * 63u);
    EXPECT_EQ(At(home, 1).dataRates.size(), 63u + 63u * 63u);
}

TEST(DeviceTreeBuilder, EveryRemotesLinksShowOnceBeforeTheBudgetGoesToRepeats) {
    // Three local adapters of one 64-adapter network, and a second network of 8 adapters
    // whose local adapter is the most junior of all, though first in the list. Distinct
    // links: 63 * 63 under `senior` (its remotes 1..63), 63 of remote 0 under `middle`, 49
    // under `second`: 4,081. Repeats: 62 * 63 under `middle`, 63 * 63 under `junior`.
    Snapshot snapshot;
    snapshot.locals = {
        Local(kNic2, Member(5, 0), kThunder, WithStanding("vorlix A", 10), Meshed(5, 8, kThunder, 0)),
        Local(kNic1, Member(1, 2), kPanther, WithStanding("vorlix A", 20),
              Meshed(1, 64, kPanther, 2)), // junior
        Local(kNic1, Member(1, 0), kPanther, WithStanding("vorlix A", 40),
              Meshed(1, 64, kPanther, 0)), // senior
        Local(kNic1, Member(1, 1), kPanther, WithStanding("vorlix A", 30),
              Meshed(1, 64, kPanther, 1)), // middle
    };
    const size_t own[4] = {7, 63, 63, 63};
    // These come to 4,081 distinct links and 11,956 in all. Under the default budget of 8,192 the
    // distinct links go first, then 3,906 repeats to `middle`, and the 205 that remain to
    // `junior`. With 4,081 there is room for no repeat, so `middle` shows just the 63 links of
    // remote 0. With 4,000, `senior` takes 3,969, `middle` the last 31, and the second network
    // gets none.
    const size_t distinct = 63 * 63 + 63 + 49, all = distinct + 62 * 63 + 63 * 63;
    // Of each local's remotes, shown: second, junior, senior, middle.
    const LinkCase cases[] = {
        {SIZE_MAX, {49, 63 * 63, 63 * 63, 63 * 63}},
        {util::CSettings().TreeRemoteLinkBudget(), {49, 8192 - distinct - 62 * 63, 63 * 63, 63 * 63}},
        {distinct + 62 * 63, {49, 0, 63 * 63, 63 * 63}},
        {distinct, {49, 0, 63 * 63, 63}},
        // Fewer than the distinct links: they too go by the seniority of the local adapter.
        {4000, {0, 0, 63 * 63, 31}},
    };
    // Every ordered pair of adapters of either network is a link the tree can show.
    std::set<std::pair<CMACAddress, CMACAddress>> every;
    // This gives 64 * 63 + 8 * 7 = 4,088 directed pairs. They are more than the 4,081 because the
    // local adapters' links to their own remotes are among them.
    for (const auto& network :
         {std::make_pair<unsigned char, size_t>(1, 64), std::make_pair<unsigned char, size_t>(5, 8)})
        for (size_t a = 0; a < network.second; ++a)
            for (size_t b = 0; b < network.second; ++b)
                if (a != b)
                    every.emplace(Member(network.first, a), Member(network.first, b));

    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.budget);
        std::set<std::pair<CMACAddress, CMACAddress>> shown;
        // The links of all four local adapters go into one set, so a link counts as shown no
        // matter which adapter shows it. That is what lets a repeat be dropped without losing
        // anything.
        for (const CLocalDevice& local : BuildWithBudget(snapshot, c, own, all))
            for (const auto& link : local.dataRates)
                shown.insert(link.first);
        size_t missing = 0;
        for (const auto& link : every)
            missing += shown.count(link) == 0 ? 1 : 0;
        // Below 4,081 some links are bound to be missing, so the check applies from that budget
        // upwards.
        if (c.budget >= distinct) {
            EXPECT_EQ(missing, 0u) << "every distinct link shows";
        }
    }
}

TEST(DeviceTreeBuilder, SerialOnlyDevicesFormOneLocalDeviceWithTheOthersBeneath) {
    const auto faq = [](const char* serial, const char* mt) {
        return Faq("Strand Air", "02:56:58:00:01:01", "192.168.1.20",
                   {{"status.serial-number", serial}, {"status.mt-number", mt}});
    };
    {
        // With no powerline adapter at all, the FAQ device A1 becomes the local device, and the
        // two mDNS devices go beneath it.
        Snapshot snapshot;
        snapshot.faqBySerial["A1"] = faq("A1", "2800");
        snapshot.mdnsBySerial["B2"] = Mdns("192.168.1.21", {"sn=B2", "mt=2810"});
        snapshot.mdnsBySerial["C3"] = Mdns("192.168.1.22", {"sn=C3"});
        const std::list<CLocalDevice> tree = snapshot.Build();
        ASSERT_EQ(tree.size(), 1u);
        // These devices are known by serial number alone, so their address is made from it. B2
        // gets BB:D9:7B:00:C5:39 here as an mDNS device and again as a FAQ device in the second
        // half, so the kind of source has no part in it. Changing the derivation would change the
        // identity of such devices for whoever stored it.
        EXPECT_EQ(tree.front().macAddress, Mac("27:F2:37:E6:B7:F9"));
        EXPECT_EQ(tree.front().product, "MT2800");
        EXPECT_EQ(tree.front().states, (CDevice::StateMap{{"network_type", "wifi:other"}}));
        ASSERT_EQ(tree.front().remotes.size(), 2u);
        EXPECT_EQ(RemoteAt(tree.front(), 0).macAddress, Mac("BB:D9:7B:00:C5:39"));
        EXPECT_EQ(RemoteAt(tree.front(), 0).product, "MT2810");
        EXPECT_EQ(RemoteAt(tree.front(), 0).states, (CDevice::StateMap{{"network_type", "wifi:other"}}));
        EXPECT_EQ(RemoteAt(tree.front(), 1).macAddress, Mac("3B:BE:12:4E:CC:82")); // made multicast
        // C3 gives no number, so the prefix stands alone; A1 and B2 get "MT" and their number.
        EXPECT_EQ(RemoteAt(tree.front(), 1).product, "MT");
    }
    {
        // A portal device keeps its serial number out, even where a FAQ device has it too.
        Snapshot snapshot;
        // The powerline adapter comes first in the tree, and the devices known by serial number
        // follow as one more local device. A1 is a portal device and drops out, so B2 moves up to
        // lead the group and C3 is its one remote.
        snapshot.locals = {Local(kNic1, kLocal, kThunder, Info("vorlix A"))};
        snapshot.faqBySerial["A1"] = faq("A1", "2800");
        snapshot.mdnsBySerial["A1"] = Mdns("192.168.1.21", {"sn=A1", "wptapi=1"});
        snapshot.faqBySerial["B2"] = faq("B2", "2801");
        snapshot.faqBySerial["C3"] = faq("C3", "2802");
        const std::list<CLocalDevice> tree = snapshot.Build();
        ASSERT_EQ(tree.size(), 2u);
        EXPECT_EQ(At(tree, 0).macAddress, kLocal);
        EXPECT_EQ(At(tree, 1).macAddress, Mac("BB:D9:7B:00:C5:39"));
        EXPECT_EQ(At(tree, 1).product, "MT2801");
        ASSERT_EQ(At(tree, 1).remotes.size(), 1u);
        EXPECT_EQ(RemoteAt(At(tree, 1), 0).product, "MT2802");
    }
}

TEST(DeviceTreeBuilder, WifiPeerListEndsAtTheFirstPeerWithoutMacAndSkipsPeersWithoutRates) {
    const std::string p = "status.wifi-bridge.peer-list.peer";
    // The first peer has no index, the next ones have <1>, <2> and so on. Peers 1 to 3 are left
    // out because a rate is not a usable number: "fast", empty and "nan". Peers 4 and 5 share an
    // address, and the values of peer 5 stand. There is no <6>, so the list ends there and <7> is
    // not reached.
    const CFaqDevice bridge =
        Faq("Air", "02:56:58:00:02:01", "192.168.1.30", {{p + ".mac-address", "02:56:58:00:03:01"},
                                                         {p + ".tx-phy-rate", "866.5"},
                                                         {p + ".rx-phy-rate", "433"},
                                                         {p + "<1>.mac-address", "02:56:58:00:03:02"},
                                                         {p + "<1>.tx-phy-rate", "fast"},
                                                         {p + "<1>.rx-phy-rate", "1"},
                                                         {p + "<2>.mac-address", "02:56:58:00:03:03"},
                                                         {p + "<2>.tx-phy-rate", ""},
                                                         {p + "<2>.rx-phy-rate", "1"},
                                                         {p + "<3>.mac-address", "02:56:58:00:03:04"},
                                                         {p + "<3>.tx-phy-rate", "nan"},
                                                         {p + "<3>.rx-phy-rate", "1"},
                                                         {p + "<4>.mac-address", "02:56:58:00:03:05"},
                                                         {p + "<4>.tx-phy-rate", "1e3"},
                                                         {p + "<4>.rx-phy-rate", "2"},
                                                         {p + "<5>.mac-address", "02:56:58:00:03:05"},
                                                         {p + "<5>.tx-phy-rate", "7"},
                                                         {p + "<5>.rx-phy-rate", "8"},
                                                         {p + "<7>.mac-address", "02:56:58:00:03:07"},
                                                         {p + "<7>.tx-phy-rate", "1"},
                                                         {p + "<7>.rx-phy-rate", "1"}});
    const CDeviceTreeBuilder::PeerRateMap expected = {
        {Mac("02:56:58:00:03:01"), CDataRates(866.5, 433)},
        {Mac("02:56:58:00:03:05"), CDataRates(7, 8)},
    };
    EXPECT_EQ(CDeviceTreeBuilder::GetWifiBridgePeerDataRates(bridge), expected);

    const CFaqDevice zero = Faq("Air", "02:56:58:00:02:01", "192.168.1.30",
                                {{p + ".mac-address", "00:00:00:00:00:00"},
                                 {p + "<1>.mac-address", "02:56:58:00:03:01"},
                                 {p + "<1>.tx-phy-rate", "1"},
                                 {p + "<1>.rx-phy-rate", "1"}});
    // An all-zero address ends the list just like a missing one, so the good peer after it is not
    // read either.
    EXPECT_TRUE(CDeviceTreeBuilder::GetWifiBridgePeerDataRates(zero).empty());
}

TEST(DeviceTreeBuilder, WifiAccessPointsListTheirStationsOnceAndLonelyBridgesStandAlone) {
    const std::string p = "status.wifi-bridge.peer-list.peer";
    const auto bridge = [&p](const char* mode, const char* wifi,
                             std::vector<std::pair<const char*, double>> peers) {
        Pairs status = {{"status.wifi-bridge.mode", mode}};
        // A null pointer leaves the key out altogether, which is a different input from the
        // address of zeros used further down; both must lead to the derived address.
        if (wifi)
            status.push_back({"status.wifi-bridge.mac-address", wifi});
        for (size_t i = 0; i < peers.size(); ++i) {
            const std::string key = i == 0 ? p : p + "<" + std::to_string(i) + ">";
            // The receive rate is half the transmit rate, so swapped directions would show in the
            // expected rates and log lines.
            status.push_back({key + ".mac-address", peers[i].first});
            status.push_back({key + ".tx-phy-rate", std::to_string(peers[i].second)});
            status.push_back({key + ".rx-phy-rate", std::to_string(peers[i].second / 2)});
        }
        return Faq("Strand Air 2.4/5", "02:56:58:00:02:01", "192.168.1.30", status);
    };
    Snapshot snapshot;
    // Two access points that see each other and one station; a station nobody reports,
    // one without Wi-Fi MAC (its own MAC plus 2, wrapping) and one with the MAC all zero.
    snapshot.faqByMac[Mac("02:56:58:00:00:A1")] =
        bridge("AP", "02:57:00:00:00:02", {{"02:57:00:00:00:01", 100}, {"02:57:00:00:00:03", 300}});
    snapshot.faqByMac[Mac("02:56:58:00:00:A2")] =
        bridge("AP", "02:57:00:00:00:01", {{"02:57:00:00:00:02", 100}, {"02:57:00:00:00:03", 200}});
    snapshot.faqByMac[Mac("02:56:58:00:00:A3")] =
        bridge("STA", "02:57:00:00:00:03", {{"02:57:00:00:00:01", 200}, {"02:57:00:00:00:02", 300}});
    // Adding 2 carries within the last three bytes only: FF:FF:FF becomes 00:00:01 and the first
    // three bytes stay 02:11:22. The next device has the zero address, which counts as none, so it
    // ends up at 00:00:07.
    snapshot.faqByMac[Mac("02:11:22:FF:FF:FF")] = bridge("STA", nullptr, {});
    snapshot.faqByMac[Mac("02:11:22:00:00:05")] = bridge("STA", "00:00:00:00:00:00", {});
    snapshot.faqByMac[Mac("02:56:58:00:00:A4")] = Faq("Box", "x", "192.168.1.31", {}); // no bridge

    vxtest::CLogCapture log;
    const std::list<CLocalDevice> tree = snapshot.Build();
    // Two access points, then the two stations that no access point lists. The stations come last
    // although 02:11:22 sorts before 02:57:00, and the device without bridge data adds nothing.
    ASSERT_EQ(tree.size(), 4u);
    const CLocalDevice& ap1 = At(tree, 0);
    EXPECT_EQ(ap1.macAddress, Mac("02:57:00:00:00:01"));
    EXPECT_EQ(ap1.states, (CDevice::StateMap{{"network_type", "wifi:bridge"}}));
    EXPECT_EQ(ap1.product, "fdt-Strand-Air-2-4-5");
    ASSERT_EQ(ap1.remotes.size(), 1u);
    EXPECT_EQ(RemoteAt(ap1, 0).macAddress, Mac("02:57:00:00:00:03"));
    EXPECT_EQ(RemoteAt(ap1, 0).states, (CDevice::StateMap{{"network_type", "wifi:bridge"}}));
    // Beneath the first access point stand its link to the station and both links that the station
    // reports. Its link to the other access point is not shown, because that one is a local device
    // and not a station.
    const CLocalDevice::DataRateMap rates = {
        {{Mac("02:57:00:00:00:01"), Mac("02:57:00:00:00:03")}, CDataRates(200, 100)},
        {{Mac("02:57:00:00:00:03"), Mac("02:57:00:00:00:01")}, CDataRates(200, 100)},
        {{Mac("02:57:00:00:00:03"), Mac("02:57:00:00:00:02")}, CDataRates(300, 150)},
    };
    EXPECT_EQ(ap1.dataRates, rates);
    EXPECT_EQ(At(tree, 1).macAddress, Mac("02:57:00:00:00:02"));
    // The second access point lists the station too, but the station already stands beneath the
    // first, so this one keeps neither a remote nor a rate.
    EXPECT_TRUE(At(tree, 1).remotes.empty());
    EXPECT_TRUE(At(tree, 1).dataRates.empty());
    EXPECT_EQ(At(tree, 2).macAddress, Mac("02:11:22:00:00:01"));
    EXPECT_EQ(At(tree, 3).macAddress, Mac("02:11:22:00:00:07"));

    const std::string text = log.TextWithoutTimes();
    EXPECT_NE(text.find("[wifi-bridge] faq 021122FFFFFF is wifi 021122000001\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[wifi-bridge] loop1 025700000001 AP\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[wifi-bridge] wifi AP 025700000001 sees peer 025700000003 with tx/rx "
                        "200.000000/100.000000 (found)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[wifi-bridge] wifi peer 025700000003 sees peer 025700000002 with tx/rx "
                        "300.000000/150.000000\n"),
              std::string::npos)
        << text;
    // The link left out of the tree is still logged, marked "(missing)" where the one that found
    // its station says "(found)".
    EXPECT_NE(text.find("[wifi-bridge] wifi AP 025700000002 sees peer 025700000003 with tx/rx "
                        "300.000000/150.000000 (missing)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[wifi-bridge] loop2 021122000001 STA\n"), std::string::npos) << text;
}

TEST(DeviceTreeBuilder, EachWifiBridgeGivesOnlyTheFirstPeersItListsWithOneLogLinePerBuild) {
    const std::string p = "status.wifi-bridge.peer-list.peer";
    // An access point listing `count` peers 02:57:01:00:00:00 + i, and stations among them.
    const auto bridge = [&p](const char* mode, const char* wifi, size_t count) {
        Pairs status = {{"status.wifi-bridge.mode", mode}, {"status.wifi-bridge.mac-address", wifi}};
        for (size_t i = 0; i < count; ++i) {
            const std::string key = i == 0 ? p : p + "<" + std::to_string(i) + ">";
            // The index goes into the last byte, so up to 256 peers get different addresses; the
            // test uses 200.
            status.push_back({key + ".mac-address", CMACAddress(0x02, 0x57, 0x01, 0, 0, i).ToString(":")});
            status.push_back({key + ".tx-phy-rate", "100"});
            status.push_back({key + ".rx-phy-rate", "50"});
        }
        return Faq("Strand Air", "02:56:58:00:02:01", "192.168.1.30", status);
    };
    Snapshot snapshot;
    // Three bridges list 200 peers each. The cap of 64 keeps indexes 0 to 63, so the station at
    // peer 10 (0A) is within it for both access points, and the one at peer 80 (50) is beyond it.
    snapshot.faqByMac[Mac("02:56:58:00:00:A1")] = bridge("AP", "02:57:00:00:00:01", 200);
    snapshot.faqByMac[Mac("02:56:58:00:00:A2")] = bridge("AP", "02:57:00:00:00:02", 200);
    snapshot.faqByMac[Mac("02:56:58:00:00:A3")] = bridge("STA", "02:57:01:00:00:0A", 200); // peer 10
    snapshot.faqByMac[Mac("02:56:58:00:00:A4")] = bridge("STA", "02:57:01:00:00:50", 0);   // peer 80

    vxtest::CLogCapture log;
    const std::list<CLocalDevice> tree = snapshot.Build();
    ASSERT_EQ(tree.size(), 3u);
    // The station the access point lists early is beneath it with 64 links of its own;
    // the one listed after the cap stands alone.
    ASSERT_EQ(At(tree, 0).remotes.size(), 1u);
    EXPECT_EQ(RemoteAt(At(tree, 0), 0).macAddress, Mac("02:57:01:00:00:0A"));
    // One link from the access point to its station, plus the 64 that the station may report under
    // the same cap.
    EXPECT_EQ(At(tree, 0).dataRates.size(), 1u + 64u);
    EXPECT_EQ(At(tree, 2).macAddress, Mac("02:57:01:00:00:50"));
    const std::string text = log.TextWithoutTimes();
    size_t lines = 0, capped = 0;
    // The prefix matches the lines for peers seen by an access point and by a station alike, but
    // not the "faq ... is wifi" lines. Both loops search on from one character after the last
    // match, so no line is counted twice.
    for (size_t at = text.find("[wifi-bridge] wifi "); at != std::string::npos;
         at = text.find("[wifi-bridge] wifi ", at + 1))
        ++lines;
    for (size_t at = text.find("[wifi-bridge] a bridge lists more than 64 peers: the others are left out\n");
         at != std::string::npos; at = text.find("[wifi-bridge] a bridge lists more than", at + 1))
        ++capped;
    // The two access points and the station beneath the first log 64 peers each, 192 lines; the
    // other station lists none. The line about the cap comes once although three bridges went over
    // it.
    EXPECT_EQ(lines, 3u * 64u) << text;
    EXPECT_EQ(capped, 1u) << text;

    // With the cap above 200 both stations are found, so they move beneath the first access point
    // and the two access points are all that is left at the top.
    snapshot.peerCap = 300;
    const std::list<CLocalDevice> whole = snapshot.Build();
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_EQ(At(whole, 0).remotes.size(), 2u);
    bool all = false;
    EXPECT_EQ(
        CDeviceTreeBuilder::GetWifiBridgePeerDataRates(snapshot.faqByMac.begin()->second, 200, &all).size(),
        200u);
    // A cap equal to the number of peers leaves nothing out, so the flag must stay false at
    // exactly 200.
    EXPECT_FALSE(all);
}

TEST(DeviceTreeBuilder, NothingKnownGivesAnEmptyTree) {
    // Covers both ways to have no data: an input built by default and the one a fresh Snapshot
    // hands over. Neither may produce a placeholder device.
    EXPECT_TRUE(BuildDeviceTree(DeviceTreeInput()).empty());
    EXPECT_TRUE(Snapshot().Build().empty());
}
