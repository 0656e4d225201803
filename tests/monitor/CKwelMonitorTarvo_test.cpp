// Streaming audio devices: the device value each Hello becomes, its URLs, and how the
// devices are kept, replaced and dropped.
#include "MonitorRig.h"
#include "SimAdapter.h"
#include "SimTarvo.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace monitortest;
using vxtest::MmeFrame;

namespace {

CMACAddress Radio(unsigned char last) {
    return CMACAddress(0x00, 0x0E, 0x0D, 0x00, 0x00, last);
}

struct Hello {
    CMACAddress mac = Radio(1);
    uint32_t ip = 0xC0A80128; // 192.168.1.40
    bool server = true;
    uint8_t channel = 3;
    uint16_t port = 8080;
    std::string file = "/live.mp3";
};

// The Hello the device sends to the NIC's WhoIsThere.
MmeFrame HelloFrame(const Hello& h, const CMACAddress& nic = kNic1) {
    sim::CSimAdapter device("radio");
    device.mac = h.mac;
    device.ip = h.ip;
    device.server = h.server;
    device.channel = h.channel;
    device.streamPort = h.port;
    device.streamFile = h.file;
    std::vector<Bytes> out;
    sim::CSimTarvo::Answer(device, sim::CSimTarvo::WhoIsThere(nic), out);
    return MmeFrame(out.at(0));
}

} // namespace

TEST(KwelMonitorTarvo, AHelloBecomesADeviceWithItsUrls) {
    struct Case {
        Hello hello;
        std::string web, stream;
    } cases[] = {
        {Hello{}, "http://192.168.1.40/", "http://192.168.1.40:8080/live.mp3"},
        {Hello{Radio(1), 0x0A0000FE, true, 3, 80, "/live.mp3"}, "http://10.0.0.254/",
         "http://10.0.0.254/live.mp3"},
        {Hello{Radio(1), 0x0A0000FE, false, 3, 8080, "/live.mp3"}, "http://10.0.0.254/", ""},
        // A port of 0 is no port; a file name that makes no URL path makes no stream URL.
        {Hello{Radio(1), 0x0A0000FE, true, 3, 0, "/live.mp3"}, "http://10.0.0.254/",
         "http://10.0.0.254/live.mp3"},
        {Hello{Radio(1), 0x0A0000FE, true, 3, 8080, "live.mp3"}, "http://10.0.0.254/", ""},
        {Hello{Radio(1), 0x0A0000FE, true, 3, 8080, "/a b"}, "http://10.0.0.254/", ""},
        {Hello{Radio(1), 0x0A0000FE, true, 3, 8080, "/a\r\nb"}, "http://10.0.0.254/", ""},
    };
    for (const Case& c : cases) {
        vxtest::CLogCapture log;
        MonitorRig rig(CKwelMonitor::eTarvo);
        rig.Beat();
        rig.Deliver(kNic1, HelloFrame(c.hello));
        ASSERT_EQ(rig.monitor->GetAudioDevices().size(), 1u);
        const CKwelAudioDevice& device = rig.monitor->GetAudioDevices().front();
        EXPECT_EQ(device.GetAddress(), Radio(1));
        EXPECT_EQ(device.GetNICAddress(), kNic1);
        EXPECT_EQ(device.GetType(),
                  c.hello.server ? CKwelAudioDevice::eTypeServer : CKwelAudioDevice::eTypeClient);
        EXPECT_EQ(device.GetChannel(), 3);
        EXPECT_EQ(device.GetWebUrl(), c.web);
        EXPECT_EQ(device.GetStreamUrl(), c.stream) << c.hello.file;
        EXPECT_EQ(rig.observer.calls, 1);
        EXPECT_TRUE(log.Has("[kwel] RX Tarvo Hello 000E0D000001\n"));
        EXPECT_TRUE(log.Has("[kwel] ++ audio device found: 000E0D000001\n"));
    }
}

TEST(KwelMonitorTarvo, DevicesAreKeptInNicAndAddressOrderUntilTheyFallSilent) {
    MonitorRig rig(CKwelMonitor::eTarvo, {kNic1, kNic2});
    rig.Beat();
    Hello second;
    second.mac = Radio(2);
    rig.Deliver(kNic1, HelloFrame(second));
    rig.Deliver(kNic2, HelloFrame(Hello{}, kNic2));
    std::vector<std::pair<CMACAddress, CMACAddress>> order;
    for (const CKwelAudioDevice& d : rig.monitor->GetAudioDevices())
        order.emplace_back(d.GetNICAddress(), d.GetAddress());
    EXPECT_EQ(order,
              (std::vector<std::pair<CMACAddress, CMACAddress>>{{kNic2, Radio(1)}, {kNic1, Radio(2)}}));

    // The same Hello again changes nothing, a changed one replaces the device.
    const int calls = rig.observer.calls;
    rig.Deliver(kNic1, HelloFrame(second));
    EXPECT_EQ(rig.observer.calls, calls);
    second.channel = 9;
    rig.Deliver(kNic1, HelloFrame(second));
    EXPECT_EQ(rig.observer.calls, calls + 1);
    EXPECT_EQ(rig.monitor->GetAudioDevices().back().GetChannel(), 9);

    // A device that keeps answering stays; one that falls silent goes at 160 periods.
    rig.RunPeriods(100);
    rig.Deliver(kNic1, HelloFrame(second));
    rig.RunPeriods(59);
    EXPECT_EQ(rig.monitor->GetAudioDevices().size(), 2u);
    rig.RunPeriods(1);
    ASSERT_EQ(rig.monitor->GetAudioDevices().size(), 1u);
    EXPECT_EQ(rig.monitor->GetAudioDevices().front().GetAddress(), Radio(2));

    // A flood of further devices keeps the NIC's table at its cap.
    const size_t cap = rig.monitor->GetLimits().audioDevices;
    for (unsigned i = 0; i < cap + 20; ++i) {
        Hello flood;
        flood.mac =
            CMACAddress(0x02, 0xAA, 0, 0, static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i));
        rig.Deliver(kNic2, HelloFrame(flood, kNic2));
    }
    EXPECT_EQ(rig.monitor->GetAudioDevices().size(), 1 + cap);
}
