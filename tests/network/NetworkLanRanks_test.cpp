// The standing of LAN devices outlives the network layer: the IP device monitor of each
// layer keeps it in the registers the layers share, so that a device listed before a flood
// gets back into a full list under the next layer.
#include "LayerFixture.h"
#include "ipdevices/CIPDeviceMonitor.h"
#include "ipdevices/FakeUdpSockets.h"
#include "ipdevices/IpTestNet.h"
#include "network/CNetworkRanks.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

using nettest::CVirtualPort;
using nettest::LayerFixture;

namespace {

uint32_t Ip(const char* dotted) {
    return static_cast<uint32_t>(static_cast<unsigned long>(CIPAddress(dotted)));
}

const char kReal[] = "02:56:58:00:00:01";
const char kFirst[] = "02:56:58:00:00:21";
const char kSecond[] = "02:56:58:00:00:22";

class LanRanksTest : public ::testing::Test {
protected:
    LanRanksTest() : m_system(std::make_shared<vxtest::FakeUdpSockets>(m_clock)) {
        m_system->realWaits = true;
        m_system->interfaces = {vxtest::UpInterface("eth2", 2, "10.1.0.1")};
        m_options.ranks =
            std::make_shared<CNetworkRanks>(std::make_shared<util::CStandingClock>(m_clock.AsFunction()));
        // A list of two devices, on the scripted sockets.
        m_options.ipDeviceMonitor = [this](IIPDeviceUpdateSink& sink,
                                           const std::shared_ptr<CLanRanks>& ranks) {
            CIPDeviceMonitor::Timings timings;
            timings.faq.clock = timings.mdns.clock = timings.clock = m_clock.AsFunction();
            IpDeviceLimits limits;
            limits.faqDevices = 2;
            return std::make_unique<CIPDeviceMonitor>(sink, 0, timings, limits, m_system, ranks);
        };
    }

    void Start(LayerFixture& f) {
        f.port.SetMode(CVirtualPort::Mode::Stopped);
        f.Start(m_options);
        ASSERT_TRUE(vxtest::WaitUntil([&] { return m_system->BoundTo(0, 19375) >= 0; }));
    }

    void Hello(const char* mac, const char* source) {
        platform::DatagramInfo info;
        info.interfaceIndex = 2;
        info.source = Ip(source);
        m_system->Queue(m_system->BoundTo(0, 19375), iptest::Hello(mac, source), info);
    }

    static bool Listed(LayerFixture& f, const std::vector<const char*>& macs) {
        return f.WaitLocked([&](CNetwork::Detail& layer) {
            if (layer.FaqByMac().size() != macs.size())
                return false;
            for (const char* mac : macs)
                if (!layer.FaqByMac().count(nettest::Mac(mac)))
                    return false;
            return true;
        });
    }

    vxtest::FakeClock m_clock; // of the IP device monitor and of standing
    std::shared_ptr<vxtest::FakeUdpSockets> m_system;
    CNetwork::Detail::Options m_options = LayerFixture::QuietOptions();
};

TEST_F(LanRanksTest, ADeviceListedUnderOneLayerTakesItsPlaceBackInAFullListOfTheNext) {
    {
        LayerFixture f;
        Start(f);
        Hello(kReal, "10.1.0.7");
        ASSERT_TRUE(Listed(f, {kReal}));
        m_clock.Advance(5000); // it is listed for a while before the flood
        Hello(kFirst, "10.1.0.9");
        Hello(kSecond, "10.1.0.9");
        EXPECT_TRUE(Listed(f, {kReal, kFirst}));
    }
    LayerFixture f;
    Start(f);
    Hello(kSecond, "10.1.0.9"); // the flood comes first and fills the list
    Hello(kFirst, "10.1.0.9");
    ASSERT_TRUE(Listed(f, {kFirst, kSecond}));
    Hello(kReal, "10.1.0.7");
    // The flood's two stand alike: the one admitted later gives way.
    EXPECT_TRUE(Listed(f, {kReal, kSecond})) << f.log.Text();
}

} // namespace
