// The GUI's device requests through the network layer in process, over the virtual port
// with the simulator's core behind it, in virtual time: the lookups decide between a task,
// a request thread and an answer at once, and every task leaves its adapter as reported.
#include "LayerFixture.h"
#include "SimBytes.h"
#include "ipdevices/CFaqDeviceIntern.h"
#include "network/CNetwork.h"
#include "tasks/CAlwaysFreshPibTask.h"
#include "tasks/PibFixtures.h"

#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using nettest::LayerFixture;
using nettest::Mac;

namespace {

const CMACAddress kNic = Mac("02:00:00:00:00:01");
const CMACAddress kLiving = Mac("00:B0:52:10:00:01");   // Thunder, local
const CMACAddress kKitchen = Mac("00:B0:52:20:00:02");  // Panther, remote behind it
const CMACAddress kGhn = Mac("02:47:48:00:00:01");      // G.hn, local, with a device password
const CMACAddress kGigle = Mac("00:1F:84:30:00:01");    // Gigle, local
const CMACAddress kStranger = Mac("00:B0:52:10:00:09"); // another network, paired by its ID
const CMACAddress kUnknown = Mac("02:56:58:99:99:99");
// Must match the ghn-password line of the adapter in kWire, or the right password would be refused
// below.
const char kGhnPassword[] = "Cellar door";

// Living and kitchen share a password and form one network; the stranger has one of its own and is
// paired by its security ID. The Thunder, the G.hn and the Gigle adapter are local, while the
// Panther is known as the Thunder's remote. That gives the tests a device of the wrong kind or in
// the wrong place for the requests that must be turned down.
const char* const kWire = R"(
adapter living
  family thunder
  mac 00:B0:52:10:00:01
  local
  firmware INT7400-MAC-5-2-5203-01-1200-20110113-FINAL-B
  password HomePlugAV
  user-name Living room
  station 00:B0:52:20:00:02 160 150 0x21
adapter kitchen
  family panther
  mac 00:B0:52:20:00:02
  firmware MAC-QCA7500-2.8.0.30-01-20190614-CS
  device-id 32
  password HomePlugAV
  user-name Kitchen
adapter stranger
  family thunder
  mac 00:B0:52:10:00:09
  firmware INT7400-MAC-5-2-5203-01-1200-20110113-FINAL-B
  password Somebody else
  security-id QQQQ-RRRR-SSSS-TTTT
adapter ghn
  family ghn
  mac 02:47:48:00:00:01
  local
  ghn-password Cellar door
  ghn-param SYSTEM.PRODUCTION.PRODUCT_CLASS text PLC
adapter gigle
  family gigle
  mac 00:1F:84:30:00:01
  local
  boot-message Gigle\nVersion 3.2.1\n
  password Gigle network
)";

CFaqDeviceIntern FaqDevice(const std::string& mac, const std::map<std::string, std::string>& status) {
    CFaqDeviceIntern device("plug", mac, 0, 0);
    for (const auto& entry : status)
        device.m_StatusObject[entry.first] = entry.second;
    return device;
}

class RequestsTest : public ::testing::Test {
protected:
    // The blocks are patched before Start, so whatever the layer reads from the adapters is
    // already the patched state. The wait at the end matters as much: a request for an adapter not
    // found yet would be answered with device_not_found.
    void SetUp() override {
        f.port.Simulate(kNic, kWire);
        // The standby range of the Thunder in the state the option table knows; the
        // traffic range of the Panther all zero.
        f.port.WithSimulator(kNic, [](sim::CSimulator& sim) {
            sim.Find("living")->PatchPib(0x2A88, tasktest::ThunderStandbyOff());
            sim.Find("kitchen")->PatchPib(0x760, sim::Bytes(1832, 0));
            return 0;
        });
        f.Start();
        // Every adapter known, the remote with its firmware version.
        ASSERT_TRUE(f.WaitLocked([](CNetwork::Detail& layer) {
            CMACAddress host = CMACAddress::Null();
            CKwelDevice device;
            // Finding the Panther is not enough: its version can still be empty at that point, so
            // the wait goes on until it has been read.
            std::string version;
            return layer.FindDevice(kLiving, host, device) && layer.FindDevice(kGhn, host, device) &&
                   layer.FindDevice(kGigle, host, device) &&
                   layer.FindDevice(kKitchen, host, device, &version) && !version.empty();
        })) << f.log.Text();
    }

    // Makes the request and waits for its final status (type and MAC); its outcome.
    std::string Request(const std::function<void(CNetwork&)>& request, INetworkEvent::Type type,
                        const CMACAddress& mac, std::chrono::milliseconds limit = 30s) {
        // Records of earlier requests are skipped by their index. The G.hn adapter is identified
        // twice in one test, and without this the second call would take the first one's "complete
        // failed" for its own.
        const size_t before = f.sink.Records().size();
        CNetwork network = f.Network();
        request(network);
        // Stays the result when the limit runs out, so the caller's comparison fails with a
        // readable text.
        std::string outcome = "no final status";
        f.sink.WaitFor(
            [&](const std::vector<nettest::CRecordingSink::Record>& records) {
                // Statuses that do not begin with "complete" are passed over. The whole outcome is
                // kept, so the caller also sees the result word or the counts behind it.
                for (size_t i = before; i < records.size(); ++i)
                    if (records[i].type == type && records[i].mac == mac &&
                        records[i].outcome.compare(0, 8, "complete") == 0) {
                        outcome = records[i].outcome;
                        return true;
                    }
                return false;
            },
            limit);
        return outcome;
    }
    // One line of the simulator's "show" for the adapter.
    std::string Shown(const std::string& adapter, const std::string& key) {
        const std::string shown = f.port.Control(kNic, "show " + adapter + "\n");
        // The newline in front and the space behind make the key match as a whole and at the start
        // of a line. The size plus 2 skips both: for "nmk" the value begins 5 characters after the
        // match and runs to the end of the line. A key that is absent gives an empty string.
        const size_t at = shown.find("\n" + key + " ");
        if (at == std::string::npos)
            return "";
        const std::string value = shown.substr(at + key.size() + 2);
        return value.substr(0, value.find('\n'));
    }
    // Returned by value: the copy keeps the bytes of this moment, so a later call can be compared
    // with it to show that nothing was written in between.
    sim::Bytes Stored(const std::string& adapter) {
        return f.port.WithSimulator(kNic, [&](sim::CSimulator& sim) { return sim.Find(adapter)->stored; });
    }
    // Asks the layer's own lookup, under its lock, and not the simulator: an adapter can still be
    // on the wire and yet be unknown here, as the kitchen is after its removal.
    bool Known(const CMACAddress& mac) {
        return f.Locked([&](CNetwork::Detail& layer) {
            CMACAddress host = CMACAddress::Null();
            CKwelDevice device;
            return layer.FindDevice(mac, host, device);
        });
    }

    LayerFixture f;
};

} // namespace

TEST_F(RequestsTest, EveryRequestTheLayerCannotServeIsAnsweredAtOnceOnTheCallersThread) {
    // IP devices: a FAQ device of another kind than TV/satellite, a FAQ device known by
    // its powerline MAC with an active patch but no device API, and a device-API record
    // without the reset feature.
    const CMACAddress faqOther = Mac("02:56:58:40:00:01"), faqPlc = Mac("02:56:58:40:00:02"),
                      apiOnly = Mac("02:56:58:40:00:03");
    // The second device's own MAC ends in 0A, but the case below asks for its powerline MAC ending
    // in 02, so the lookup has to go by that one.
    f.layer->OnFaqUpdate(
        {FaqDevice("02:56:58:40:00:01", {{"status.wan.configured", "1"}}),
         FaqDevice("02:56:58:40:00:0A", {{"status.powerline.mac-address", "02:56:58:40:00:02"},
                                         {"status.homeplug.active-patch", "1"}})});
    CIPDeviceMonitor::DeviceApiInfo record;
    record.macAddress = apiOnly;
    // The list holds an entry that merely resembles the feature a VDSL request needs. A match on
    // part of a name would start a request here instead of giving an answer at once.
    record.features = "intmtg10,support";
    f.layer->OnDeviceApiUpdate({record});

    using Call = std::function<void(CNetwork&)>;
    // The text names the case in a failure message. The MAC is the one the answer must carry,
    // which is the address asked for even when no device has it.
    struct Case {
        const char* what;
        Call call;
        INetworkEvent::Type type;
        CMACAddress mac;
    };
    const CMACAddress u = kUnknown;
    // The first twelve cases ask for an address that no device has, the other thirteen for known
    // devices that fail by their kind, their place or a missing feature. The lambdas capture the
    // addresses above by reference, so the table must not outlive this function.
    const std::vector<Case> cases = {
        {"pairing, unknown", [&](CNetwork& n) { n.AddRemoteAdapter(u, "AAAA"); },
         INetworkEvent::eAddRemoteAdapter, u},
        {"removal, unknown", [&](CNetwork& n) { n.RemoveAdapter(u); }, INetworkEvent::eRemoveAdapter, u},
        {"reset, unknown", [&](CNetwork& n) { n.ResetAdapterToFactoryDefaults(u); },
         INetworkEvent::eResetAdapterToFactoryDefaults, u},
        {"device password, unknown", [&](CNetwork& n) { n.UseEncryptionPassword(u, "p"); },
         INetworkEvent::eUseEncryptionPassword, u},
        {"name, unknown", [&](CNetwork& n) { n.SetAdapterName(u, "n"); }, INetworkEvent::eSetAdapterName, u},
        {"IP settings, unknown", [&](CNetwork& n) { n.SetIpConfig(u, "10.0.0.9", "255.0.0.0"); },
         INetworkEvent::eSetIpConfig, u},
        {"network password, unknown", [&](CNetwork& n) { n.SetNetworkPassword(u, "p"); },
         INetworkEvent::eSetNetworkPassword, u},
        {"LEDs, unknown", [&](CNetwork& n) { n.DisableLEDs(u, true); }, INetworkEvent::eDisableLEDs, u},
        {"standby, unknown", [&](CNetwork& n) { n.DisableStandby(u, true); }, INetworkEvent::eDisableStandby,
         u},
        {"traffic, unknown", [&](CNetwork& n) { n.DisableTraffic(u, false); }, INetworkEvent::eDisableTraffic,
         u},
        {"identify, unknown", [&](CNetwork& n) { n.IdentifyDevice(u); }, INetworkEvent::eIdentifyDevice, u},
        {"VDSL, unknown", [&](CNetwork& n) { n.SetVDSLCompatibility(u, 0, "siso_full"); },
         INetworkEvent::eSetVDSLCompatibility, u},
        // Known, but not where the request looks or of a kind it cannot serve.
        {"pairing through a remote", [&](CNetwork& n) { n.AddRemoteAdapter(kKitchen, "AAAA"); },
         INetworkEvent::eAddRemoteAdapter, kKitchen},
        {"network password through a remote", [&](CNetwork& n) { n.SetNetworkPassword(kKitchen, "p"); },
         INetworkEvent::eSetNetworkPassword, kKitchen},
        {"device password of a HomePlug AV adapter",
         [&](CNetwork& n) { n.UseEncryptionPassword(kLiving, "p"); }, INetworkEvent::eUseEncryptionPassword,
         kLiving},
        {"LEDs of a G.hn adapter", [&](CNetwork& n) { n.DisableLEDs(kGhn, true); },
         INetworkEvent::eDisableLEDs, kGhn},
        {"standby of a G.hn adapter", [&](CNetwork& n) { n.DisableStandby(kGhn, true); },
         INetworkEvent::eDisableStandby, kGhn},
        {"traffic of a Gigle adapter", [&](CNetwork& n) { n.DisableTraffic(kGigle, true); },
         INetworkEvent::eDisableTraffic, kGigle},
        {"VDSL profile of a G.hn adapter", [&](CNetwork& n) { n.SetVDSLCompatibility(kGhn, 0, "siso_full"); },
         INetworkEvent::eSetVDSLCompatibility, kGhn},
        {"automatic VDSL mode of a Thunder adapter",
         [&](CNetwork& n) { n.SetVDSLCompatibility(kLiving, 1, "p"); }, INetworkEvent::eSetVDSLCompatibility,
         kLiving},
        {"static VDSL mode of a FAQ device", [&](CNetwork& n) { n.SetVDSLCompatibility(faqPlc, 2, "p"); },
         INetworkEvent::eSetVDSLCompatibility, faqPlc},
        {"VDSL through a record with a feature that only looks alike",
         [&](CNetwork& n) { n.SetVDSLCompatibility(apiOnly, 0, "p"); }, INetworkEvent::eSetVDSLCompatibility,
         apiOnly},
        {"reset through a record without the feature",
         [&](CNetwork& n) { n.ResetAdapterToFactoryDefaults(apiOnly); },
         INetworkEvent::eResetAdapterToFactoryDefaults, apiOnly},
        {"IP settings of a FAQ device of another kind",
         [&](CNetwork& n) { n.SetIpConfig(faqOther, "10.0.0.9", "255.0.0.0"); }, INetworkEvent::eSetIpConfig,
         faqOther},
        {"IP settings of an adapter", [&](CNetwork& n) { n.SetIpConfig(kLiving, "10.0.0.9", "255.0.0.0"); },
         INetworkEvent::eSetIpConfig, kLiving},
    };
    CNetwork network = f.Network();
    // The worker may deliver network updates meanwhile: only the other records count.
    auto answers = [&] {
        std::vector<nettest::CRecordingSink::Record> records;
        for (const auto& record : f.sink.Records())
            if (record.type != INetworkEvent::eNetworkUpdate)
                records.push_back(record);
        return records;
    };
    for (const Case& c : cases) {
        const size_t before = answers().size();
        c.call(network);
        // Delivered before the call returned, on the caller's thread.
        const auto after = answers();
        // One more record without any waiting: a task or a request thread might not have answered
        // yet, and the thread check below catches one that was quick enough.
        ASSERT_EQ(after.size(), before + 1) << c.what;
        const auto& answer = after.back();
        EXPECT_EQ(answer.type, c.type) << c.what;
        EXPECT_EQ(answer.mac, c.mac) << c.what;
        EXPECT_EQ(answer.thread, std::this_thread::get_id()) << c.what;
        // This request reports counts and not a result word, so a device that is not found reads
        // 0/0/0.
        EXPECT_EQ(answer.outcome, c.type == INetworkEvent::eSetNetworkPassword ? "complete 0/0/0"
                                                                               : "complete device_not_found")
            << c.what;
    }

    // Cancelling no pairing and an empty password list send nothing; nor does any of the
    // above later.
    network.AddRemoteAdapterCancel();
    network.UseEncryptionPasswords({});
    // One status for each of the 25 cases. The five passes give work started by mistake the time
    // to report, which would raise the count; network updates are left out again because the
    // worker may send them at any time.
    const size_t answered = cases.size();
    for (int pass = 0; pass < 5; ++pass)
        f.AwaitPass();
    size_t statuses = 0;
    for (const auto& record : f.sink.Records())
        statuses += record.type != INetworkEvent::eNetworkUpdate;
    EXPECT_EQ(statuses, answered);
}

TEST_F(RequestsTest, NamesAndParameterBlockOptionsAreWrittenAsReported) {
    EXPECT_EQ(Request([](CNetwork& n) { n.SetAdapterName(kLiving, "Attic"); }, INetworkEvent::eSetAdapterName,
                      kLiving),
              "complete ok");
    EXPECT_EQ(Shown("living", "user-name"), "Attic");
    EXPECT_EQ(Request([](CNetwork& n) { n.SetAdapterName(kKitchen, "Den"); }, INetworkEvent::eSetAdapterName,
                      kKitchen),
              "complete ok");
    EXPECT_EQ(Shown("kitchen", "user-name"), "Den");

    // Options the table knows for the adapter's model: written, and the written block is
    // the adapter's cached one at once.
    EXPECT_EQ(Request([](CNetwork& n) { n.DisableStandby(kLiving, true); }, INetworkEvent::eDisableStandby,
                      kLiving),
              "complete ok");
    const sim::Bytes living = Stored("living");
    // The second byte of the range that SetUp patched at 0x2A88.
    EXPECT_EQ(sim::Get8(living, 0x2A89), 0) << "the standby byte for \"1\"";
    // The cached block is found by the pair of kNic and the adapter and copied into the
    // simulator's byte type, so that the two can be compared whole and not just in the standby
    // byte.
    EXPECT_EQ(f.Locked([](CNetwork::Detail& layer) {
        const util::CSecureBytes& block =
            layer.PibCacheEntries().at({kNic, kLiving}).Task().GetParameterBlock();
        return sim::Bytes(block.begin(), block.end());
    }),
              living);
    EXPECT_EQ(Request([](CNetwork& n) { n.DisableTraffic(kKitchen, true); }, INetworkEvent::eDisableTraffic,
                      kKitchen),
              "complete ok");
    // The Panther's block is first taken out of the stored image with PibOf, while the Thunder's
    // stored bytes were compared as they are. SetUp left the whole range zero, so the 1 at 0x760 +
    // 4 comes from this request.
    EXPECT_EQ(f.port.WithSimulator(kNic,
                                   [](sim::CSimulator& sim) {
                                       const sim::CSimAdapter& kitchen = *sim.Find("kitchen");
                                       return sim::Get8(kitchen.PibOf(kitchen.stored), 0x760 + 4);
                                   }),
              1);

    // Options whose bytes the table does not know for the model: nothing is written.
    const std::string commits = Shown("living", "commits");
    // The adapter is found, so the outcome is failed and not device_not_found. The commit count
    // and the bytes read earlier are compared afterwards to show that the request stopped ahead of
    // a write.
    EXPECT_EQ(
        Request([](CNetwork& n) { n.DisableLEDs(kLiving, true); }, INetworkEvent::eDisableLEDs, kLiving),
        "complete failed");
    EXPECT_EQ(Request([](CNetwork& n) { n.SetVDSLCompatibility(kKitchen, 0, "siso_full"); },
                      INetworkEvent::eSetVDSLCompatibility, kKitchen),
              "complete failed");
    // The wanted value is logged even though the request fails.
    EXPECT_TRUE(f.log.Has("[network] set metaoption requested vdsl_compat=siso_full\n"));
    EXPECT_EQ(Shown("living", "commits"), commits);
    EXPECT_EQ(Stored("living"), living);
}

TEST_F(RequestsTest, KeysPairingRemovalAndResetLeaveTheAdaptersAsReported) {
    // The G.hn adapter answers only under the key of its device password.
    EXPECT_EQ(Request([](CNetwork& n) { n.IdentifyDevice(kGhn); }, INetworkEvent::eIdentifyDevice, kGhn),
              "complete failed");
    EXPECT_EQ(Request([](CNetwork& n) { n.UseEncryptionPassword(kGhn, "Front door"); },
                      INetworkEvent::eUseEncryptionPassword, kGhn),
              "complete bad_password");
    EXPECT_EQ(Request([](CNetwork& n) { n.UseEncryptionPassword(kGhn, kGhnPassword); },
                      INetworkEvent::eUseEncryptionPassword, kGhn),
              "complete ok");
    // The key outlives the request that brought it: the layer holds it for the adapter, which is
    // why the same identify request that failed above succeeds next.
    EXPECT_EQ(f.Locked([](CNetwork::Detail& layer) { return layer.GetCfgLayerKey(kGhn).Bytes(); }),
              GhnTools::CfgLayerKey(kGhnPassword).Bytes());
    EXPECT_EQ(Request([](CNetwork& n) { n.IdentifyDevice(kGhn); }, INetworkEvent::eIdentifyDevice, kGhn),
              "complete ok");
    // Two identify requests were made and one event is counted, so the one without the key had no
    // effect on the adapter.
    EXPECT_EQ(Shown("ghn", "gpio-events"), "1");

    // A network password for the local adapter and its remote.
    const std::string before = Shown("living", "nmk");
    // Two adapters take the new password, the living room one and the kitchen as its remote. The
    // limit is raised from the usual 30 seconds to 120.
    EXPECT_EQ(Request([](CNetwork& n) { n.SetNetworkPassword(kLiving, "Fresh network"); },
                      INetworkEvent::eSetNetworkPassword, kLiving, 120s),
              "complete 2/2/0");
    EXPECT_NE(Shown("living", "nmk"), before);
    EXPECT_EQ(Shown("kitchen", "nmk"), Shown("living", "nmk"));

    // Pairing by the security ID.
    EXPECT_EQ(Request([](CNetwork& n) { n.AddRemoteAdapter(kLiving, "QQQQ-RRRR-SSSS-TTTT"); },
                      INetworkEvent::eAddRemoteAdapter, kLiving),
              "complete ok");
    // The stranger now has the key set a moment ago, not the one the living room adapter started
    // with.
    EXPECT_EQ(Shown("stranger", "nmk"), Shown("living", "nmk"));

    // The removed remote has a network of its own and leaves the monitor's lists.
    EXPECT_EQ(
        Request([](CNetwork& n) { n.RemoveAdapter(kKitchen); }, INetworkEvent::eRemoveAdapter, kKitchen),
        "complete ok");
    // The new key takes effect with the adapter's restart.
    EXPECT_TRUE(f.WaitLocked([&](CNetwork::Detail&) {
        return Shown("kitchen", "nmk") != Shown("living", "nmk");
    })) << f.port.Control(kNic, "show kitchen\n");
    EXPECT_FALSE(Known(kKitchen));

    EXPECT_EQ(Request([](CNetwork& n) { n.ResetAdapterToFactoryDefaults(kGigle); },
                      INetworkEvent::eResetAdapterToFactoryDefaults, kGigle),
              "complete ok");
    EXPECT_EQ(Shown("gigle", "factory-resets"), "1");

    // A pairing cancelled while it waits for its local adapter never reports.
    f.port.Control(kNic, "adapter living\nsilent on\n");
    {
        CNetwork network = f.Network();
        network.AddRemoteAdapter(kLiving, "QQQQ-RRRR-SSSS-TTTT");
        // With the living room adapter silent the pairing cannot finish. The pass gives the worker
        // the chance to take it up first, so that the cancel meets a pairing already under way.
        f.AwaitPass();
        network.AddRemoteAdapterCancel();
    }
    // Gives a pairing that is still alive another 90 seconds of the layer's time to report.
    const uint64_t cancelled = f.clock.Now();
    ASSERT_TRUE(f.WaitLocked([&](CNetwork::Detail&) { return f.clock.Now() > cancelled + 90000; }));
    // The one record is the successful pairing with the stranger above.
    EXPECT_EQ(f.sink.Of(INetworkEvent::eAddRemoteAdapter).size(), 1u);
}
