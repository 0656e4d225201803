// The GUI's requests that reach IP devices, through the network layer in process: the
// layer runs in the service's namespace of a veth pair, fake devices (HTTP servers and a
// TV/satellite adapter) on the far side, the powerline adapters on the virtual port. The
// lookup order decides between the request threads and the powerline tasks.
#include "FakeTvSatAdapter.h"
#include "LayerFixture.h"
#include "ipdevices/CFaqDeviceIntern.h"
#include "ipdevices/DeviceHttpNet.h"
#include "network/CNetwork.h"
#include "network/FaqManagementRequests.h"
#include "support/WaitUntil.h"
#include "util/CSettings.h"

#include <gtest/gtest.h>
#include <map>
#include <thread>

using namespace std::chrono_literals;
using nettest::CRecordingSink;
using nettest::LayerFixture;
using nettest::Mac;
using vxtest::CTestHttpServer;

namespace {

const CMACAddress kNic = Mac("02:00:00:00:00:01");
const CMACAddress kLiving = Mac("00:B0:52:10:00:01"); // Thunder, also a FAQ device's powerline part
const CMACAddress kGigle = Mac("00:1F:84:30:00:01");  // Gigle, with a device-API record without reset
const CMACAddress kPlug = Mac("02:56:58:50:00:01");   // FAQ device without LED action, with device API
const CMACAddress kTvSat = Mac("02:56:58:50:00:02");  // TV/satellite adapter
const char kDevice[] = "10.66.0.2";

const char* const kWire = R"(
adapter living
  family thunder
  mac 00:B0:52:10:00:01
  local
  firmware INT7400-MAC-5-2-5203-01-1200-20110113-FINAL-B
adapter gigle
  family gigle
  mac 00:1F:84:30:00:01
  local
  boot-message Gigle\nVersion 3.2.1\n
)";

class IpRequestsTest : public iptest::DeviceHttpNet {
protected:
    void SetUp() override {
        iptest::DeviceHttpNet::SetUp();
        if (IsSkipped())
            return;
        m_link->FarIp("addr add 10.66.0.3/24 dev %s");
        f.port.Simulate(kNic, kWire);
        f.Start();
        ASSERT_TRUE(f.WaitLocked([](CNetwork::Detail& layer) {
            CMACAddress host = CMACAddress::Null();
            CKwelDevice device;
            return layer.FindDevice(kLiving, host, device) && layer.FindDevice(kGigle, host, device);
        }));
    }

    // A device heard on the service's interface, at the device address.
    static CFaqDeviceIntern Faq(const CMACAddress& mac, const std::map<std::string, std::string>& status) {
        CFaqDeviceIntern device("plug", mac.ToString(":"), static_cast<uint32_t>(CIPAddress(kClientAddress)),
                                static_cast<uint32_t>(CIPAddress("255.255.255.0")));
        device.m_uIpAddress = static_cast<uint32_t>(CIPAddress(kDevice));
        for (const auto& entry : status)
            device.m_StatusObject[entry.first] = entry.second;
        return device;
    }
    static CIPDeviceMonitor::DeviceApiInfo Record(const CMACAddress& mac, uint16_t port,
                                                  const std::string& features) {
        CIPDeviceMonitor::DeviceApiInfo record;
        record.address = CIPAddress(kDevice);
        record.macAddress = mac;
        record.port = port;
        record.serialNumber = "SN-" + mac.ToString("");
        record.firmwareVersion = "1.0";
        record.path = "api";
        record.features = features;
        return record;
    }

    // Makes the request on the service's side (request threads start there) and waits
    // for its final status; every status of this type and MAC since, as "OUTCOME" or
    // "OUTCOME (thread)" when it came from another thread than the caller's.
    std::vector<std::string> Request(const std::function<void(CNetwork&)>& request, INetworkEvent::Type type,
                                     const CMACAddress& mac, std::chrono::milliseconds limit = 20s) {
        const size_t before = f.sink.Records().size();
        std::thread::id caller;
        OnClient([&] {
            caller = std::this_thread::get_id();
            CNetwork network = f.Network();
            request(network);
        });
        std::vector<std::string> outcomes;
        f.sink.WaitFor(
            [&](const std::vector<CRecordingSink::Record>& records) {
                outcomes.clear();
                bool complete = false;
                for (size_t i = before; i < records.size(); ++i)
                    if (records[i].type == type && records[i].mac == mac) {
                        outcomes.push_back(records[i].outcome +
                                           (records[i].thread == caller ? "" : " (thread)"));
                        complete |= records[i].outcome.compare(0, 8, "complete") == 0;
                    }
                return complete;
            },
            limit);
        return outcomes;
    }
    size_t StatusesOf(INetworkEvent::Type type) const { return f.sink.Of(type).size(); }

    LayerFixture f;
};

using Outcomes = std::vector<std::string>;

} // namespace

TEST_F(IpRequestsTest, FaqDevicesAndDeviceApiRecordsComeBeforeThePowerlineAdapters) {
    auto leds = Serve(CTestHttpServer::Reply(Ok("")));
    auto vdsl = Serve(CTestHttpServer::Reply(Ok("")), FaqManagement::kVDSLPort);
    auto api = Serve(CTestHttpServer::Reply(Ok("")));
    const std::string ledsPort = std::to_string(leds->Port());
    // The Thunder adapter's FAQ side describes its LED action and has an active patch; the
    // plug has neither but a device API with VDSL settings and reset.
    f.layer->OnFaqUpdate(
        {Faq(Mac("02:56:58:50:00:0A"), {{"status.powerline.mac-address", kLiving.ToString(":")},
                                        {"status.management.leds-disable.field", "led mode"},
                                        {"status.management.leds-disable.value", "off/all"},
                                        {"status.management.common.field", "user"},
                                        {"status.management.common.value", "admin"},
                                        {"status.management.common.url", "/cgi-bin/manage"},
                                        {"status.management.common.port", ledsPort},
                                        {"status.homeplug.active-patch", "vdsl"}}),
         Faq(Mac("02:56:58:50:00:0B"), {{"status.homeplug.mac-address", kPlug.ToString(":")}})});
    f.layer->OnDeviceApiUpdate(
        {Record(kPlug, api->Port(), "reset,intmtg1"), Record(kGigle, api->Port(), "intmtg1,update")});

    // LEDs: the FAQ device's action, not the Thunder adapter's parameter block; a FAQ
    // device that does not describe it is answered once from the request thread.
    EXPECT_EQ(
        Request([](CNetwork& n) { n.DisableLEDs(kLiving, true); }, INetworkEvent::eDisableLEDs, kLiving),
        (Outcomes{"running  (thread)", "complete ok (thread)"}));
    const std::string form = "user=admin&led+mode=off%2Fall";
    EXPECT_EQ(leds->Requests(),
              (std::vector<std::string>{"POST /cgi-bin/manage HTTP/1.0\r\nHost: 10.66.0.2:" + ledsPort +
                                        "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                        "Content-Length: " +
                                        std::to_string(form.size()) + "\r\n\r\n" + form}));
    EXPECT_EQ(Request([](CNetwork& n) { n.DisableLEDs(kPlug, false); }, INetworkEvent::eDisableLEDs, kPlug),
              (Outcomes{"complete action_not_supported (thread)"}));

    // VDSL: the FAQ device's fixed request for mode 0; the device API for the plug, whose
    // FAQ side has no active patch, and for the modes only it serves.
    EXPECT_EQ(Request([](CNetwork& n) { n.SetVDSLCompatibility(kLiving, 0, "mimo_vdsl35b"); },
                      INetworkEvent::eSetVDSLCompatibility, kLiving),
              (Outcomes{"running  (thread)", "complete ok (thread)"}));
    ASSERT_EQ(vdsl->Requests().size(), 1u);
    EXPECT_EQ(CTestHttpServer::BodyOf(vdsl->Requests()[0]),
              "version=1&type=sync&target=HomePlug&key=ActiveNotchSet&value=9");
    for (int mode : {0, 2})
        EXPECT_EQ(
            Request([mode](CNetwork& n) { n.SetVDSLCompatibility(kPlug, mode, "p" + std::to_string(mode)); },
                    INetworkEvent::eSetVDSLCompatibility, kPlug),
            (Outcomes{"running  (thread)", "complete ok (thread)"}))
            << mode;

    // Reset: the device API where it offers "reset", else the powerline task.
    EXPECT_EQ(Request([](CNetwork& n) { n.ResetAdapterToFactoryDefaults(kPlug); },
                      INetworkEvent::eResetAdapterToFactoryDefaults, kPlug),
              (Outcomes{"running  (thread)", "complete ok (thread)"}));
    EXPECT_EQ(Request([](CNetwork& n) { n.ResetAdapterToFactoryDefaults(kGigle); },
                      INetworkEvent::eResetAdapterToFactoryDefaults, kGigle),
              (Outcomes{"complete ok (thread)"})); // from the worker
    EXPECT_EQ(f.port.Control(kNic, "show gigle\n").find("factory-resets 1\n") != std::string::npos, true);

    std::vector<std::string> lines;
    for (const std::string& request : api->Requests())
        lines.push_back(request.substr(0, request.find('\r')));
    EXPECT_EQ(lines, (std::vector<std::string>{"POST /api/v0/InterferenceMitigationProfileSet HTTP/1.0",
                                               "POST /api/v0/InterferenceMitigationSettingsSet HTTP/1.0",
                                               "GET /api/v0/FactoryResetStart HTTP/1.0"}));
    EXPECT_EQ(iptest::ProtocDecode("InterferenceMitigationSettingsSet", "interferencemitigation.proto",
                                   CTestHttpServer::BodyOf(api->Requests().at(1))),
              "mode: STATIC_PROFILE\nselected_profile: \"p2\"\n");
    EXPECT_EQ(StatusesOf(INetworkEvent::eDisableLEDs), 3u);
}

TEST_F(IpRequestsTest, TvSatAddressesAreWrittenOverUdpAndAnUnverifiedRecordReportsFailed) {
    f.layer->OnFaqUpdate({Faq(kTvSat, {{"status.dvb-streaming.client-address", "10.66.0.9"}})});
    const auto adapter = [&](int verifyStatus) {
        tvsattest::FakeTvSatAdapter::Script script;
        script.verifyStatus = verifyStatus;
        std::unique_ptr<tvsattest::FakeTvSatAdapter> fake;
        m_devices->Run([&] {
            fake = std::make_unique<tvsattest::FakeTvSatAdapter>(*m_devices, kDevice, "10.66.0.255",
                                                                 "10.66.0.3", kTvSat, script);
        });
        return fake;
    };
    const auto setIpConfig = [](CNetwork& n) { n.SetIpConfig(kTvSat, "192.168.7.50", "255.255.0.0"); };
    {
        auto refusing = adapter(1);
        EXPECT_EQ(Request(setIpConfig, INetworkEvent::eSetIpConfig, kTvSat),
                  (Outcomes{"running  (thread)", "complete failed (thread)"}));
        EXPECT_TRUE(
            f.log.Has("[kweltvsatlib] The new address may have been written to the adapter's EEPROM\n"));
    }
    auto fake = adapter(-1);
    EXPECT_EQ(Request(setIpConfig, INetworkEvent::eSetIpConfig, kTvSat),
              (Outcomes{"running  (thread)", "complete ok (thread)"}));
    // Broadcast to the subnet of the interface that heard the adapter: netmask and
    // address in the record, and the reboot last.
    const std::string eeprom = fake->Eeprom();
    EXPECT_EQ(eeprom.substr(24, 8), std::string("\xFF\xFF\x00\x00\xC0\xA8\x07\x32", 8));
    ASSERT_EQ(fake->Received().size(), 5u);
    EXPECT_EQ(fake->Received().back(), std::string("\x00\x04\xC2\xF3", 4));
}

TEST_F(IpRequestsTest, ARequestThreadStuckOnATricklingDeviceDoesNotHoldTheTeardown) {
    auto trickle = Serve(Trickle());
    f.layer->OnFaqUpdate({Faq(Mac("02:56:58:50:00:0C"),
                              {{"status.powerline.mac-address", kLiving.ToString(":")},
                               {"status.management.leds-enable.field", "on"},
                               {"status.management.leds-enable.port", std::to_string(trickle->Port())}})});
    OnClient([&] { f.Network().DisableLEDs(kLiving, false); });
    ASSERT_TRUE(f.sink.WaitForMore(INetworkEvent::eDisableLEDs, 0));
    vxtest::WaitUntil([&] { return !trickle->Requests().empty(); }); // the device is trickling by now
    const auto start = std::chrono::steady_clock::now();
    f.layer.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    const auto statuses = f.sink.Of(INetworkEvent::eDisableLEDs);
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[1].outcome, "complete failed");
}

TEST_F(IpRequestsTest, ARequestBeyondTheThreadCapIsAnsweredFailedAtOnce) {
    auto trickle = Serve(Trickle());
    f.layer->OnFaqUpdate({Faq(Mac("02:56:58:50:00:0C"),
                              {{"status.powerline.mac-address", kLiving.ToString(":")},
                               {"status.management.leds-enable.field", "on"},
                               {"status.management.leds-enable.port", std::to_string(trickle->Port())}})});
    const size_t cap = util::CSettings::Get().RequestThreadCap();
    ASSERT_EQ(cap, 16u);
    OnClient([&] {
        CNetwork network = f.Network();
        for (size_t i = 0; i < cap; ++i)
            network.DisableLEDs(kLiving, false);
    });
    ASSERT_TRUE(f.sink.WaitForMore(INetworkEvent::eDisableLEDs, cap - 1)); // each thread said "running"
    EXPECT_EQ(Request([](CNetwork& network) { network.DisableLEDs(kLiving, false); },
                      INetworkEvent::eDisableLEDs, kLiving),
              Outcomes{"complete failed"});
    EXPECT_TRUE(f.log.Has("[network] 16 request threads are running: further requests are refused\n"));

    const auto start = std::chrono::steady_clock::now();
    f.layer.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}
