#pragma once

// The network layer's implementation run in process over the virtual port, on a fake
// clock, with a sink that records what the layer reports.
#include "VirtualPort.h"
#include "messages/CLocalDevice.h"
#include "messages/INetworkEvent.h"
#include "network/CNetwork.h"
#include "network/CNetworkDetail.h"
#include "network/INetworkEventSink.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

// Keeps every event the layer delivers: its type, the fake time, the message body, the
// calling thread and, for a network update, its device list; for a device status its MAC
// and outcome ("STATUS RESULT", or "STATUS TOTAL/SUCCESS/FAILED" for counted statuses).
class CRecordingSink : public INetworkEventSink {
public:
    struct Record {
        INetworkEvent::Type type;
        uint64_t at;
        std::string body;
        std::list<CLocalDevice> devices;
        std::thread::id thread;
        CMACAddress mac = CMACAddress::Null();
        std::string outcome;
    };

    explicit CRecordingSink(const vxtest::FakeClock& clock) : m_clock(clock) {}

    void Notify(const INetworkEvent& event) override;
    std::vector<Record> Records() const;
    std::vector<Record> Of(INetworkEvent::Type type) const;
    // Polls the records until `done` holds for them; false when the real time ran out.
    bool WaitFor(const std::function<bool(const std::vector<Record>&)>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Waits for more than `count` events of the type.
    bool WaitForMore(INetworkEvent::Type type, size_t count,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // Runs inside each Notify, before the event is recorded.
    std::function<void(const INetworkEvent&)> during;

private:
    const vxtest::FakeClock& m_clock;
    mutable std::mutex m_mutex;
    std::vector<Record> m_records;
};

class LayerFixture {
public:
    LayerFixture() : port(clock), sink(clock) {}
    ~LayerFixture() { layer.reset(); }

    // Options without an IP device monitor and with no gateways.
    static CNetwork::Detail::Options QuietOptions();
    void Start(CNetwork::Detail::Options options = QuietOptions());

    // The facade over the layer, as the hub calls it (it shares the layer while it lives).
    CNetwork Network() { return CNetwork(layer); }

    template <class F>
    auto Locked(F&& fn) {
        util::CCriticalSectionLocker lock(layer->Lock());
        return fn(*layer);
    }
    // Waits until the worker has begun a pass after this call, so that tasks handed in
    // before it are admitted (at the clock's time).
    void AwaitPass();
    // Polls, with the lock, until `done` holds; false when the real time ran out.
    bool WaitLocked(const std::function<bool(CNetwork::Detail&)>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(10));

    vxtest::CLogCapture log;
    vxtest::FakeClock clock;
    CVirtualPort port;
    CRecordingSink sink;
    std::shared_ptr<CNetwork::Detail> layer;
};

// A MAC address from its text ("00:B0:52:10:00:01").
inline CMACAddress Mac(const std::string& text) {
    return CMACAddress(text);
}

// The device of the list (locals and their remotes) with that MAC, or null.
const CDevice* FindInTree(const std::list<CLocalDevice>& tree, const CMACAddress& mac);

} // namespace nettest
