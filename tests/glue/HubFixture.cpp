/*
 * Runs a CNetworkGlue on a thread of its own with a fake network layer and a fake updater behind
 * it. The constructor fills the options, whose two factories make the fakes, then builds the hub
 * and starts its loop. Calls that reach the fakes leave text lines in one call log, which tests
 * compare or count; the layer's answers go back through the sink it was given. Finish stops the
 * loop and joins its thread, and must come before the hub is destroyed.
 */
#include "HubFixture.h"

#include "messages/CLocalDevice.h"
#include "messages/CNetworkUpdate.h"
#include "messages/CNetworkUpdateEvent.h"
#include "messages/CSetAdapterNameStatus.h"
#include "messages/CSupportInfoGenerateStatus.h"
#include "report/CDataCollectionEvent.h"

#include <sstream>
#include <unistd.h>

namespace vxtest {

namespace {

// A collection that saw no adapter: it adds nothing to either file.
class CEmptyCollection : public CDataCollectionEvent {
public:
    void WriteCollectedData(std::ostream&, const std::string&, const std::string&) const override {}
    void WriteSupportHistory(std::ostream&) const override {}
};

// Two equal texts mean the same object only while both objects are alive.
std::string AddressText(const void* address) {
    std::ostringstream text;
    text << address;
    return text.str();
}

} // namespace

FakeNetwork::FakeNetwork(INetworkEventSink& sink, CallLog& log, const LayerBehaviour& behaviour,
                         std::atomic<int>& alive)
    : m_sink(sink), m_log(log), m_behaviour(behaviour), m_alive(alive) {
    ++m_alive;
    m_log.Add("CNetwork");
}

// The collection threads use this object and its sink, so they are joined first. The count drops
// last: whoever sees it at zero finds "~CNetwork" logged.
FakeNetwork::~FakeNetwork() {
    for (std::thread& t : m_threads)
        t.join();
    m_log.Add("~CNetwork");
    --m_alive;
}

void FakeNetwork::DataCollection() {
    m_log.Add("DataCollection");
    if (!m_behaviour.answerCollection)
        return;
    std::lock_guard<std::mutex> lock(m_threadsLock);
    m_threads.emplace_back([this] {
        CEmptyCollection event;
        m_sink.Notify(event);
    });
}

void FakeNetwork::SupportInfoGenerate(const CSupportInfoGenerateParams& p) {
    std::string firmware;
    // Entries are joined without a separator: a=1 and b=2 give "a=1b=2".
    for (const auto& entry : p.firmwareLogs)
        firmware += entry.first + "=" + entry.second;
    m_log.Add("SupportInfoGenerate " + p.htmlFile + " " + p.zipFile + " " + p.installationId + " " +
              p.statisticsPrevious + " " + p.statisticsCurrent + " " + p.historyPrevious + " " +
              p.historyCurrent + " " + p.logPrevious + " " + p.logCurrent + " " + firmware);
}

void FakeNetwork::UseEncryptionPasswords(const PasswordList& devices) {
    std::string text = "UseEncryptionPasswords";
    for (const auto& device : devices)
        text += " " + device.first.ToString(":") + "=" + device.second;
    m_log.Add(text);
}

void FakeNetwork::SetAdapterName(const CMACAddress& mac, const std::string& name) {
    m_log.Add("SetAdapterName " + mac.ToString(":") + " " + name);
    // Unknown adapter: answered at once on the calling thread.
    CNetworkEvent<CSetAdapterNameStatus, INetworkEvent::eSetAdapterName> event(
        CSetAdapterNameStatus(mac, CSetAdapterNameStatus::device_not_found()));
    // Notify runs inside the caller's own call, before SetAdapterName returns.
    m_sink.Notify(event);
}

// Notify is called on a worker thread, and the join keeps the caller here until it has returned. A
// test calls this on the event loop itself, so Notify must not wait for that loop.
void FakeNetwork::PublishUpdate(bool shared) {
    std::thread worker([this, shared] {
        CLocalDevice device;
        device.macAddress = CMACAddress(std::string("00:0B:3B:00:00:01"));
        if (!shared) {
            CNetworkEvent<CNetworkUpdate, INetworkEvent::eNetworkUpdate> event;
            event.localDeviceList.push_back(device);
            m_sink.Notify(event);
            return;
        }
        auto event = std::make_shared<CNetworkUpdateEvent>();
        event->localDeviceList.push_back(device);
        // Logged ahead of Notify, so this line precedes the updater's line for the same list.
        m_log.Add("Published " + AddressText(&event->localDeviceList));
        m_sink.Notify(*event);
    });
    worker.join();
}

void FakeUpdater::FirmwareExecute(const FirmwareList& devices) {
    std::string text = "FirmwareExecute";
    for (const auto& device : devices)
        text += " " + device.first.ToString(":") + "=" + device.second;
    m_log.Add(text);
}

IUpdater::FirmwareDevices FakeUpdater::FirmwareUpdatesAvailableDevices() {
    return {{CMACAddress(std::string("00:0B:3B:00:00:02")), true}};
}

void FakeUpdater::NetworkUpdate(LocalDevices devices) {
    std::string text = "NetworkUpdate";
    for (const CLocalDevice& device : *devices)
        text += " " + device.macAddress.ToString(":");
    m_log.Add("NetworkUpdate list " + AddressText(devices.get())); // first: the test waits for the next
    m_log.Add(text);
}

HubFixture::HubFixture(const LayerBehaviour& behaviour, const std::string& configXml,
                       std::function<void(CNetworkGlueOptions&)> adjust)
    : m_behaviour(behaviour) {
    if (!configXml.empty())
        m_dir.Write("config.xml", configXml);
    CNetworkGlueOptions options;
    // Port 0 lets the system pick a free port; the real one is read back from the hub below.
    options.port = 0;
    options.triggerFile = m_dir.File("notify");
    options.idleTime = std::chrono::milliseconds(100);
    options.idleMargin = std::chrono::milliseconds(1000);
    options.startRetry = std::chrono::milliseconds(100);
    options.consoleUser = [] { return std::optional<uint32_t>(); };
    // The runner's own clients are welcome whoever runs the suite (root always is).
    options.extraUids = std::vector<uint64_t>{getuid()};
    // Unless a test says otherwise, clients come at any rate and every refresh they ask
    // for runs at once.
    options.admissionRate = 100000;
    options.refreshWindow = std::chrono::milliseconds(0);
    options.makeNetwork = [this](INetworkEventSink& sink, const std::string& interfaces,
                                 const std::shared_ptr<CNetworkRanks>&) {
        m_log.Add("interfaces=" + interfaces);
        ++m_created;
        auto network = std::make_unique<FakeNetwork>(sink, m_log, m_behaviour, m_alive);
        // The hub owns the layer; this raw pointer follows the newest one and is valid only while
        // that layer lives.
        m_network = network.get();
        return network;
    };
    options.makeUpdater = [this](boost::asio::io_context&, CConfig::AutoUpdates&, CConfig::DataCollection&,
                                 IAutoUpdateEventSink&) {
        return std::make_shared<FakeUpdater>(m_log, m_behaviour);
    };
    // Runs after the defaults, so a test can replace any of them or wrap a factory already set.
    if (adjust)
        adjust(options);
    m_hub = std::make_unique<CNetworkGlue>(false, "eth7 eth8", options);
    m_port = m_hub->Port();
    m_loop = std::thread([this] { m_hub->Run(); });
}

HubFixture::~HubFixture() {
    Finish();
    // Destroyed here, while the log and the counters that the fakes write to still exist.
    m_hub.reset();
}

void HubFixture::Finish() {
    // A second call, such as the destructor's after a test's own, finds the thread joined and does
    // nothing.
    if (!m_loop.joinable())
        return;
    m_hub->Stop();
    m_loop.join();
}

// Tries the condition through OnLoop about every 10 ms. The limit is checked only between tries,
// so a slow condition can overrun it, and a limit of zero returns false untried.
bool HubFixture::Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (OnLoop(condition))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace vxtest
