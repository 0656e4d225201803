#pragma once

// A packet interface (and its factory) for running the whole network layer in process on
// a fake clock: behind each host interface stands the adapter simulator's core, which
// answers what the layer sends. While time runs, a wait for packets with nothing to
// deliver moves the clock on to the end of the wait (or to the simulator's next answer),
// so minutes of the layer's life pass in a fraction of a second; stopped, the clock moves
// only when the test says so.
#include "CSimulator.h"
#include "packet/IPacketInterfaceFactory.h"
#include "support/FakeClock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace nettest {

class CVirtualPort : public IPacketInterface, public IPacketInterfaceFactory {
public:
    enum class Mode {
        Running, // waits pass in virtual time
        Stopped, // waits end after a little real time; the clock stands still
        Spinning // every wait returns at once and the clock stands still
    };

    explicit CVirtualPort(vxtest::FakeClock& clock) : m_clock(clock) {}

    // Puts a simulator with these adapter lines behind a new host interface.
    void Simulate(const CMACAddress& nic, const std::string& adapters);
    // Control lines for the simulator behind the interface; its reply.
    std::string Control(const CMACAddress& nic, const std::string& lines);
    // Runs fn on the simulator behind the interface while it stands still.
    template <class F>
    auto WithSimulator(const CMACAddress& nic, F&& fn) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return fn(*m_simulators.at(nic));
    }
    void SetMode(Mode mode);
    // While set, every send throws (a fault of the port, for the layer's guards).
    void ThrowOnSend(bool on) { m_throwOnSend = on; }
    // Moves the clock (any mode) and wakes the waiting receiver.
    void Advance(uint64_t ms);

    // How often ReceivePackets was called and with which time-outs (the last 100000).
    uint64_t Receives() const;
    std::vector<unsigned long> Waits() const;
    int Refreshes() const;

    const std::set<CMACAddress>& GetAdapters() override { return m_adapters; }
    bool RefreshAdapters() override;
    bool SendPacket(const CMACAddress& adapter, const IPacket& packet) override;
    bool ReceivePackets(IPacketReceiver& receiver, unsigned long milliseconds) override;
    void StopReceiving() override;
    bool SetPacketFilter(const IPacketFilter&) override { return true; }
    bool Release() override { return true; } // the test owns the port

    IPacketInterface* CreatePacketInterface() override { return this; }
    IPacketInterface* CreatePacketInterface(const std::string&) override { return this; }
    IPacketInterface* CreatePacketInterface(const CMACAddress&) override { return this; }
    IPacketInterface* CreatePacketInterface(const std::set<CMACAddress>&) override { return this; }
    IPacketFilter* CreatePacketFilter(const std::string& id) override;

private:
    struct Frame {
        CMACAddress nic;
        sim::Bytes bytes;
    };

    // With the mutex held.
    void CollectDue();
    long NextDue() const;
    // Waits for a frame or a stop; false when the wait ended with neither.
    bool WaitForFrames(std::unique_lock<std::mutex>& lock, unsigned long& milliseconds);

    vxtest::FakeClock& m_clock;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    Mode m_mode = Mode::Running;
    bool m_stop = false;
    std::atomic<bool> m_throwOnSend{false};
    std::set<CMACAddress> m_adapters; // written only before the layer starts
    std::map<CMACAddress, std::unique_ptr<sim::CSimulator>> m_simulators;
    std::deque<Frame> m_inbox;
    uint64_t m_receives = 0;
    std::deque<unsigned long> m_waits;
    int m_refreshes = 0;
};

} // namespace nettest
