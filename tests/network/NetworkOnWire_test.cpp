// The network layer in process over the real packet interface, on a veth pair with the
// adapter simulator behind it: what the GUI's updates show of a wire with many networks.
#include "CSimTestBed.h"
#include "LayerFixture.h"
#include "messages/CNetworkUpdate.h"
#include "packet/IPacketInterfaceFactory.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

const unsigned kNetworks = 6;

CMACAddress LocalOf(unsigned network) {
    return CMACAddress(0x02, 0x56, 0x58, 0x50, 0x00, static_cast<unsigned char>(network));
}
CMACAddress RemoteOf(unsigned network) {
    return CMACAddress(0x02, 0x56, 0x58, 0x50, 0x01, static_cast<unsigned char>(network));
}

// Per network a local adapter (Thunder and Panther in turn) and one remote, under the
// network's own password.
std::string Networks() {
    std::string config;
    for (unsigned n = 1; n <= kNetworks; ++n) {
        const std::string password = "  password Network " + std::to_string(n) + "\n";
        config += "adapter local" + std::to_string(n) + "\n  mac " + LocalOf(n).ToString(":") + "\n  local\n";
        config +=
            n % 2 ? "  family thunder\n  firmware INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B\n  device-id "
                    "1\n"
                  : "  family panther\n  firmware MAC-QCA7500-2.10.0.0032-00-20190101-CS\n  device-id 32\n";
        config += "  user-name Local " + std::to_string(n) + "\n" + password;
        config += "adapter remote" + std::to_string(n) + "\n  mac " + RemoteOf(n).ToString(":") + "\n";
        config +=
            "  family thunder\n  firmware INT7400-MAC-5-2-5203-01-1234-20120101-FINAL-B\n  device-id 3\n";
        config += "  user-name Remote " + std::to_string(n) + "\n" + password;
    }
    return config;
}

// Local device -> its remote devices, as a device tree or the monitor shows them.
using Shown = std::map<CMACAddress, std::set<CMACAddress>>;

Shown ShownIn(const std::list<CLocalDevice>& tree) {
    Shown shown;
    for (const CLocalDevice& local : tree) {
        std::set<CMACAddress>& remotes = shown[local.macAddress];
        for (const CRemoteDevice& remote : local.remotes)
            remotes.insert(remote.macAddress);
    }
    return shown;
}

Shown ShownIn(const std::list<CKwelLocalDevice>& locals) {
    Shown shown;
    for (const CKwelLocalDevice& local : locals) {
        std::set<CMACAddress>& remotes = shown[local.GetAddress()];
        for (const CKwelRemoteDevice& remote : local.GetRemoteDevices())
            remotes.insert(remote.GetAddress());
    }
    return shown;
}

// The adapters of the networks not shown in their place: a local adapter as a local
// device, its remote under it.
std::vector<CMACAddress> Missing(const Shown& shown) {
    std::vector<CMACAddress> missing;
    for (unsigned n = 1; n <= kNetworks; ++n) {
        auto local = shown.find(LocalOf(n));
        if (local == shown.end())
            missing.push_back(LocalOf(n));
        if (local == shown.end() || !local->second.count(RemoteOf(n)))
            missing.push_back(RemoteOf(n));
    }
    return missing;
}

std::string Text(const std::vector<CMACAddress>& macs) {
    std::string text;
    for (const CMACAddress& mac : macs)
        text += " " + mac.ToString(":");
    return text;
}

// Looks into every network update: whether one has listed every adapter yet, and, from then
// on, the updates that missed one.
class UpdateWatch : public INetworkEventSink {
public:
    void Notify(const INetworkEvent& event) override {
        auto update = event.GetXmlMessage().getMessage<CNetworkUpdate>();
        if (!update)
            return;
        const std::vector<CMACAddress> missing = Missing(ShownIn(update->localDeviceList));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_last = missing;
        if (m_listed)
            ++m_updates;
        if (m_listed && !missing.empty())
            m_missed.push_back("update " + std::to_string(m_updates) + " missed" + Text(missing));
        m_listed = m_listed || missing.empty();
    }
    bool Listed() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_listed;
    }
    std::string Last() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return "the last update missed" + Text(m_last);
    }
    // The updates after the first complete one, and those of them that missed an adapter.
    size_t Updates() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_updates;
    }
    std::vector<std::string> Missed() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_missed;
    }

private:
    mutable std::mutex m_mutex;
    bool m_listed = false;
    size_t m_updates = 0;
    std::vector<CMACAddress> m_last;
    std::vector<std::string> m_missed;
};

// The monitor's lines about its caps and what gave way, to show why an adapter went missing.
std::string CapLines(const std::string& log) {
    std::istringstream lines(log);
    std::string line, found;
    for (size_t kept = 0; std::getline(lines, line) && kept < 20;)
        if (line.find("cap of") != std::string::npos || line.find("displaced") != std::string::npos ||
            line.find("refused") != std::string::npos) {
            found += line + "\n";
            ++kept;
        }
    return found;
}

} // namespace

TEST(NetworkOnWire, SixLocalAdaptersEachHeadingItsOwnNetworkAreListedWithinTenSecondsAndInEveryUpdateFor60) {
    VX_REQUIRE_ROOT();
    simtest::CSimTestBed bed;
    ASSERT_TRUE(bed.Start(Networks())) << bed.Output();
    vxtest::CLogCapture log;
    UpdateWatch watch;
    std::unique_ptr<CNetwork::Detail> layer;
    bed.InNear([&] {
        layer = std::make_unique<CNetwork::Detail>(watch, bed.NearNames(), PacketInterfaceFactory(),
                                                   CNetwork::Detail::MonotonicClock(),
                                                   nettest::LayerFixture::QuietOptions());
    });

    ASSERT_TRUE(vxtest::WaitUntil([&] { return watch.Listed(); }, 10s, 10ms)) << watch.Last() << "\n"
                                                                              << CapLines(log.Text());
    std::this_thread::sleep_for(60s);
    const std::vector<std::string> missed = watch.Missed();
    EXPECT_EQ(missed.size(), 0u) << "of " << watch.Updates()
                                 << " updates; first: " << (missed.empty() ? "" : missed.front()) << "\n"
                                 << CapLines(log.Text());
    // The monitor still holds them all: a quiet minute without updates proves it too.
    util::CCriticalSectionLocker lock(layer->Lock());
    EXPECT_EQ(Text(Missing(ShownIn(layer->Monitor().GetLocalDevices()))), "");
}
