#pragma once

#include "WorkDir.h"
#include "glue/CNetworkGlue.h"
#include "messages/CNetworkEvent.h"
#include "messages/CXmlMessage.h"
#include "messages/INetworkEvent.h"
#include "network/INetworkEventSink.h"
#include "support/GuiClient.h"
#include "support/MessageBody.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vxtest {

// Calls recorded by the layer doubles, as text ("SetAdapterName 00:11:22:33:44:55 box").
class CallLog {
public:
    void Add(const std::string& call) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.push_back(call);
    }
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }
    bool Has(const std::string& call) const {
        auto calls = Calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    int Count(const std::string& call) const {
        auto calls = Calls();
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
};

// What the doubles do beyond recording.
struct LayerBehaviour {
    // Answer a data collection with its event from a thread of the layer (else never).
    bool answerCollection = true;
    // Pending updater state reported at accept.
    bool updatesAvailable = false;
    bool updatesDownloaded = false;
    bool firmwareAvailable = false;
};

// A network layer that records its calls and answers a rename at once, like the real one
// does for an unknown adapter, and a data collection from a thread of its own.
class FakeNetwork : public INetworkLayer {
public:
    FakeNetwork(INetworkEventSink& sink, CallLog& log, const LayerBehaviour& behaviour,
                std::atomic<int>& alive);
    ~FakeNetwork() override;

    void RefreshNetwork() override { m_log.Add("RefreshNetwork"); }
    void DataCollection() override;
    void SupportInfoGenerate(const CSupportInfoGenerateParams& params) override;
    void AddRemoteAdapter(const CMACAddress& mac, const std::string& id) override {
        m_log.Add("AddRemoteAdapter " + mac.ToString(":") + " " + id);
    }
    void AddRemoteAdapterCancel() override { m_log.Add("AddRemoteAdapterCancel"); }
    void RemoveAdapter(const CMACAddress& mac) override { m_log.Add("RemoveAdapter " + mac.ToString(":")); }
    void ResetAdapterToFactoryDefaults(const CMACAddress& mac) override {
        m_log.Add("ResetAdapterToFactoryDefaults " + mac.ToString(":"));
    }
    void IdentifyDevice(const CMACAddress& mac) override { m_log.Add("IdentifyDevice " + mac.ToString(":")); }
    void UseEncryptionPassword(const CMACAddress& mac, const std::string& pw) override {
        m_log.Add("UseEncryptionPassword " + mac.ToString(":") + " " + pw);
    }
    void UseEncryptionPasswords(const PasswordList& devices) override;
    void SetNetworkPassword(const CMACAddress& mac, const std::string& pw) override {
        m_log.Add("SetNetworkPassword " + mac.ToString(":") + " " + pw);
    }
    void SetAdapterName(const CMACAddress& mac, const std::string& name) override;
    void SetIpConfig(const CMACAddress& mac, const std::string& a, const std::string& m) override {
        m_log.Add("SetIpConfig " + mac.ToString(":") + " " + a + " " + m);
    }
    void DisableLEDs(const CMACAddress& mac, bool s) override {
        m_log.Add("DisableLEDs " + mac.ToString(":") + " " + std::to_string(s));
    }
    void DisableStandby(const CMACAddress& mac, bool s) override {
        m_log.Add("DisableStandby " + mac.ToString(":") + " " + std::to_string(s));
    }
    void DisableTraffic(const CMACAddress& mac, bool s) override {
        m_log.Add("DisableTraffic " + mac.ToString(":") + " " + std::to_string(s));
    }
    void SetVDSLCompatibility(const CMACAddress& mac, int mode, const std::string& profile) override {
        m_log.Add("SetVDSLCompatibility " + mac.ToString(":") + " " + std::to_string(mode) + " " + profile);
    }

    // Sends a network update with one local device from a thread, like the worker does: a
    // plain event, or (shared) the layer's own kind, whose list the updater may share;
    // that one is logged as "Published LIST", LIST the address of its device list.
    void PublishUpdate(bool shared = false);

private:
    INetworkEventSink& m_sink;
    CallLog& m_log;
    LayerBehaviour m_behaviour;
    std::atomic<int>& m_alive;
    std::mutex m_threadsLock;
    std::vector<std::thread> m_threads;
};

// An updater that records its calls and reports the pending state it is given.
class FakeUpdater : public IUpdater {
public:
    FakeUpdater(CallLog& log, const LayerBehaviour& behaviour) : m_log(log), m_behaviour(behaviour) {}
    ~FakeUpdater() override { m_log.Add("~Updater"); }

    void ConfigChanged() override { m_log.Add("ConfigChanged"); }
    void CheckNow() override { m_log.Add("CheckNow"); }
    void Download() override { m_log.Add("Download"); }
    void Execute() override { m_log.Add("Execute"); }
    void Executed() override { m_log.Add("Executed"); }
    void Skip() override { m_log.Add("Skip"); }
    void FirmwareExecute(const FirmwareList& devices) override;
    void FirmwareSkip() override { m_log.Add("FirmwareSkip"); }
    bool UpdatesAvailable() override { return m_behaviour.updatesAvailable; }
    bool UpdatesDownloaded() override { return m_behaviour.updatesDownloaded; }
    bool FirmwareUpdatesAvailable() override { return m_behaviour.firmwareAvailable; }
    std::string UpdatesDownloadedCommandLine() override { return "setup --quiet"; }
    std::string UpdatesDownloadedWorkdir() override { return "/var/cache/updates/install"; }
    FirmwareDevices FirmwareUpdatesAvailableDevices() override;
    std::string GetManualForProduct(const std::string& product, const std::string& language) override {
        m_log.Add("GetManualForProduct " + product + " " + language);
        return "/manuals/" + product + "_" + language + ".pdf";
    }
    std::map<std::string, std::string> GetFirmwareUpdateLogfiles() override {
        return {{"fw1", "/fw/fw1/update.log"}};
    }
    void NetworkUpdate(LocalDevices devices) override;

private:
    CallLog& m_log;
    LayerBehaviour m_behaviour;
};

// A hub on a free loopback port in a fresh working directory, with both layers replaced
// by doubles and short timers; its event loop runs on a thread of the test.
class HubFixture {
public:
    explicit HubFixture(const LayerBehaviour& behaviour = LayerBehaviour(), const std::string& configXml = "",
                        std::function<void(CNetworkGlueOptions&)> adjust = nullptr);
    ~HubFixture();

    CNetworkGlue& Hub() { return *m_hub; }
    uint16_t Port() const { return m_port; }
    CallLog& Log() { return m_log; }
    WorkDir& Dir() { return m_dir; }
    std::string TriggerFile() const { return m_dir.File("notify"); }
    int NetworksCreated() const { return m_created.load(); }
    int NetworksAlive() const { return m_alive.load(); }
    FakeNetwork* Network() { return m_network.load(); }

    // Runs fn on the hub's event loop and waits for it.
    template <class Fn>
    auto OnLoop(Fn fn) -> decltype(fn()) {
        std::packaged_task<decltype(fn())()> task(fn);
        auto result = task.get_future();
        boost::asio::post(m_hub->EventLoop(), [&task] { task(); });
        return result.get();
    }
    // Stops the hub's event loop and waits for Run to return; the hub itself stays.
    void Finish();
    // Waits until the condition (checked on the event loop) holds; false on time-out.
    bool Eventually(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

private:
    WorkDir m_dir;
    CallLog m_log;
    LayerBehaviour m_behaviour;
    std::atomic<int> m_created{0};
    std::atomic<int> m_alive{0};
    std::atomic<FakeNetwork*> m_network{nullptr};
    std::unique_ptr<CNetworkGlue> m_hub;
    uint16_t m_port = 0;
    std::thread m_loop;
};

} // namespace vxtest
