// What the service runs its monitors with, read from the monitors the layer builds: the
// powerline monitor hears Thunder, Gigle and G.hn in periods of 250 ms paced at 20 ms with
// the default thresholds; the IP device monitor asks devices for their interference-
// mitigation settings and never for firmware updates.
#include "LayerFixture.h"
#include "support/NetNamespace.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <tuple>

using nettest::CVirtualPort;
using nettest::LayerFixture;

TEST(NetworkMonitorSettings, ThePowerlineMonitorHearsThunderGigleAndGhnEvery250MsPacedAt20) {
    LayerFixture f;
    f.port.SetMode(CVirtualPort::Mode::Stopped);
    f.Start();
    f.Locked([](CNetwork::Detail& layer) {
        const CKwelMonitor& monitor = layer.Monitor();
        EXPECT_EQ(monitor.GetMode(), 0x540u);
        EXPECT_EQ(monitor.GetMode(), CKwelMonitor::eThunder | CKwelMonitor::eGigle | CKwelMonitor::eSpirit);
        const CKwelMonitor::Timings& t = monitor.GetTimings();
        EXPECT_EQ(std::make_tuple(t.period, t.pace), std::make_tuple(250u, 20u));
        EXPECT_EQ(std::make_tuple(t.localVanish, t.remotePoll, t.remoteVanish, t.audioVanish, t.refreshAge,
                                  t.expireAge),
                  std::make_tuple(60, 60, 120, 160, 240, 300));
        EXPECT_EQ(monitor.GetDevicePasswords(), CKwelMonitor::PasswordMap());
    });
}

// The layer's own IP device monitor, kept in a network namespace of the test's: its
// discovery reaches nothing outside.
TEST(NetworkMonitorSettings, TheIpDeviceMonitorAsksForInterferenceMitigationOnly) {
    VX_REQUIRE_ROOT();
    vxtest::NetNamespace ns;
    LayerFixture f;
    f.port.SetMode(CVirtualPort::Mode::Stopped);
    CNetwork::Detail::Options options = LayerFixture::QuietOptions();
    options.ipDeviceMonitor = CNetwork::Detail::Options().ipDeviceMonitor;
    ns.Run([&] { f.Start(options); });
    EXPECT_EQ(f.Locked([](CNetwork::Detail& layer) {
        return layer.IPDeviceMonitor() ? layer.IPDeviceMonitor()->GetFlags() : -1;
    }),
              CIPDeviceMonitor::eFlagInterferenceMitigation);
    EXPECT_EQ(CIPDeviceMonitor::eFlagInterferenceMitigation, 1);
}
