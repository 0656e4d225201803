// IP device records merged into the layer's maps, and the debounced network update.
#include "LayerFixture.h"
#include "ipdevices/CFaqDeviceIntern.h"

#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using nettest::CVirtualPort;
using nettest::LayerFixture;
using nettest::Mac;

namespace {

// The own MAC goes in as the text it was given, so a test can pass dashes or no address at all and
// leave the parsing to the layer. The status entries are what the layer picks its other keys from.
CFaqDeviceIntern Faq(const std::string& mac, const std::map<std::string, std::string>& status) {
    CFaqDeviceIntern device("plug", mac, 0x0100000A, 0x00FFFFFF);
    for (const auto& value : status)
        device.m_StatusObject[value.first] = value.second;
    return device;
}

// An empty argument leaves its TXT entry out altogether, so a device can come with a powerline
// MAC, a serial number, both or neither. A malformed MAC is put in as it is.
CSimpleMdnsSD::Device Mdns(const std::string& plcMac, const std::string& serial) {
    CSimpleMdnsSD::Device device;
    device.deviceApiPort = 80;
    if (!plcMac.empty())
        device.plcNetApiTxt.push_back("plcmacaddress=" + plcMac);
    if (!serial.empty())
        device.deviceApiTxt.push_back("sn=" + serial);
    return device;
}

CIPDeviceMonitor::DeviceApiInfo Record(const std::string& mac, const std::string& serial) {
    CIPDeviceMonitor::DeviceApiInfo record;
    record.macAddress = Mac(mac);
    record.serialNumber = serial;
    return record;
}

template <class Map>
std::set<typename Map::key_type> Keys(const Map& map) {
    std::set<typename Map::key_type> keys;
    for (const auto& entry : map)
        keys.insert(entry.first);
    return keys;
}

// The port is stopped before the layer starts, so time moves by the tests' own Advance calls and
// the trees they check come from the IP device records alone.
class RecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        f.port.SetMode(CVirtualPort::Mode::Stopped);
        f.Start();
        // The update asked for at construction is built and delivered.
        ASSERT_TRUE(f.WaitLocked([this](CNetwork::Detail&) { return f.port.Receives() > 0; }));
        // Takes the update from construction out of the way: left pending, it would merge with the
        // first one a test asks for, and the counts below would be one short.
        f.port.Advance(500);
        ASSERT_TRUE(f.sink.WaitForMore(INetworkEvent::eNetworkUpdate, 0));
    }

    size_t Updates() const { return f.sink.Of(INetworkEvent::eNetworkUpdate).size(); }

    LayerFixture f;
};

} // namespace

TEST_F(RecordsTest, FaqDevicesAreKeyedByOwnMacAndByPowerlineMacOrElseBySerialNumber) {
    const std::list<CFaqDeviceIntern> devices = {
        // Both powerline keys: the HomePlug one wins.
        Faq("02:56:58:00:01:01", {{"status.homeplug.mac-address", "02:56:58:00:02:01"},
                                  {"status.powerline.mac-address", "02:56:58:00:03:01"}}),
        // The second powerline key, written with dashes.
        Faq("02-56-58-00-01-02", {{"status.powerline.mac-address", "02-56-58-00-02-02"}}),
        // A powerline MAC that is no address, with MT and serial number: by serial.
        Faq("02:56:58:00:01:03", {{"status.powerline.mac-address", "none"},
                                  {"status.mt-number", "3011"},
                                  {"status.serial-number", "S-3"}}),
        // A serial number without MT number: in no serial map.
        Faq("02:56:58:00:01:04", {{"status.serial-number", "S-4"}, {"status.mt-number", ""}}),
        // An own MAC that is no address: only its serial number counts.
        Faq("not a mac", {{"status.mt-number", "3012"}, {"status.serial-number", "S-5"}}),
        // A later record with the same powerline MAC replaces the earlier one.
        Faq("02:56:58:00:01:06", {{"status.homeplug.mac-address", "02:56:58:00:02:01"}}),
    };
    // The maps are filled when the call returns. No time has to pass, since the half second delays
    // the update and not the merge.
    f.layer->OnFaqUpdate(devices);
    f.Locked([](CNetwork::Detail& layer) {
        EXPECT_EQ(Keys(layer.FaqByMac()),
                  (std::set<CMACAddress>{Mac("02:56:58:00:01:01"), Mac("02:56:58:00:01:02"),
                                         Mac("02:56:58:00:01:03"), Mac("02:56:58:00:01:04"),
                                         Mac("02:56:58:00:01:06")}));
        // Three records name a usable powerline MAC, but the first and the last share
        // 02:56:58:00:02:01, which leaves two keys. 02:56:58:00:03:01 is absent because the
        // HomePlug key won.
        EXPECT_EQ(Keys(layer.FaqByPowerlineMac()),
                  (std::set<CMACAddress>{Mac("02:56:58:00:02:01"), Mac("02:56:58:00:02:02")}));
        EXPECT_EQ(layer.FaqByPowerlineMac().at(Mac("02:56:58:00:02:01")).m_strMacAddress,
                  "02:56:58:00:01:06");
        EXPECT_EQ(Keys(layer.FaqBySerial()), (std::set<std::string>{"S-3", "S-5"}));
    });
}

TEST_F(RecordsTest, MdnsDevicesAreKeyedByPowerlineMacOrElseBySerialAndNullDeviceApiMacsAreDropped) {
    f.layer->OnMdnsUpdate(
        {Mdns("02:56:58:00:04:01", "S-7"), Mdns("bad", "S-8"), Mdns("", ""), Mdns("02:56:58:00:04:02", "")});
    // The serial number S-10 does not save the second record: these records are looked up by MAC,
    // and a null one is no key.
    f.layer->OnDeviceApiUpdate({Record("02:56:58:00:05:01", "S-9"), Record("00:00:00:00:00:00", "S-10")});
    f.Locked([](CNetwork::Detail& layer) {
        EXPECT_EQ(Keys(layer.MdnsByMac()),
                  (std::set<CMACAddress>{Mac("02:56:58:00:04:01"), Mac("02:56:58:00:04:02")}));
        // S-7 is missing here because its device has a usable powerline MAC. "bad" is none, so S-8
        // stands in for it. The device with neither gets no entry.
        EXPECT_EQ(Keys(layer.MdnsBySerial()), std::set<std::string>{"S-8"});
        EXPECT_EQ(Keys(layer.DeviceApiByMac()), std::set<CMACAddress>{Mac("02:56:58:00:05:01")});
    });
}

TEST_F(RecordsTest, CallbacksWithinHalfASecondMakeOneUpdateAndEmptyListsClearTheirSource) {
    f.layer->OnFaqUpdate(
        {Faq("02:56:58:00:01:01", {{"status.mt-number", "3011"}, {"status.serial-number", "S-1"}})});
    f.layer->OnMdnsUpdate({Mdns("", "S-2")});
    f.layer->OnDeviceApiUpdate({Record("02:56:58:00:05:01", "S-9")});
    f.AwaitPass();
    // One millisecond short of the half second. The sleep is real time and gives the worker thread
    // the chance to deliver an update too early; the one counted is SetUp's.
    f.port.Advance(499);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(Updates(), 1u);
    f.port.Advance(1);
    ASSERT_TRUE(f.sink.WaitForMore(INetworkEvent::eNetworkUpdate, 1));
    // Both serial-only devices are in the tree: one local device with the other beneath.
    const auto tree = f.sink.Of(INetworkEvent::eNetworkUpdate).back().devices;
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree.front().product, "MT3011");
    // Three records but two devices: the device API record adds none of its own to the tree.
    EXPECT_EQ(tree.front().remotes.size(), 1u);

    // An empty list clears that source alone and still asks for an update.
    f.layer->OnFaqUpdate({});
    EXPECT_TRUE(f.Locked([](CNetwork::Detail& layer) { return layer.UpdatePending(); }));
    f.Locked([](CNetwork::Detail& layer) {
        EXPECT_TRUE(layer.FaqByMac().empty());
        EXPECT_TRUE(layer.FaqBySerial().empty());
        EXPECT_EQ(layer.MdnsBySerial().size(), 1u);
    });
    f.AwaitPass();
    f.port.Advance(500);
    ASSERT_TRUE(f.sink.WaitForMore(INetworkEvent::eNetworkUpdate, 2));
    // With the FAQ device gone, the mDNS device that stood beneath it is the one left to head the
    // tree.
    EXPECT_EQ(f.sink.Of(INetworkEvent::eNetworkUpdate).back().devices.size(), 1u);
    EXPECT_EQ(Updates(), 3u);
}

// 4 threads with 200 rounds of 3 callbacks make 2400 calls. A new list replaces what its source
// had before; if lists added up, a serial map would end with 800 entries. Which thread comes last
// is open, so the sizes are compared and not the serial numbers.
TEST_F(RecordsTest, CallbacksFromSeveralThreadsAtOnceLeaveOneConsistentState) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i) {
                const std::string serial = "S-" + std::to_string(t) + "-" + std::to_string(i);
                f.layer->OnFaqUpdate({Faq("02:56:58:00:01:01",
                                          {{"status.mt-number", "1"}, {"status.serial-number", serial}})});
                f.layer->OnMdnsUpdate({Mdns("", serial)});
                f.layer->OnDeviceApiUpdate({Record("02:56:58:00:05:01", serial)});
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    f.Locked([](CNetwork::Detail& layer) {
        EXPECT_EQ(layer.FaqBySerial().size(), 1u);
        EXPECT_EQ(layer.MdnsBySerial().size(), 1u);
        EXPECT_EQ(layer.DeviceApiByMac().size(), 1u);
        EXPECT_TRUE(layer.UpdatePending());
    });
    f.AwaitPass();
    f.port.Advance(500);
    ASSERT_TRUE(f.sink.WaitForMore(INetworkEvent::eNetworkUpdate, 1));
    std::this_thread::sleep_for(30ms);
    // The clock stood still during the callbacks, so they all fall into one half second: SetUp's
    // update and a single one more.
    EXPECT_EQ(Updates(), 2u);
}
