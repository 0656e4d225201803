#pragma once

#include "monitor/CKwelMonitor.h"
#include "packet/CPacketTaskScheduler.h"
#include "util/CCriticalSection.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vxtest {

class NetNamespace;

// Runs the powerline monitor over the real packet interface the way the network layer's
// worker does: a thread (inside the given namespace) opens the interfaces, installs the
// management-frame filter, and then loops: under the lock it admits handed-in tasks,
// drops finished ones and beats the scheduler; outside it, it waits for frames up to the
// time the scheduler asked for and hands each to the scheduler under the lock. The
// adapters are refreshed by a periodic task of the scheduler.
//
// Tests read the monitor (and run other tasks) only under the lock, through Locked.
class CMonitorDriver : public IKwelMonitorObserver {
public:
    struct Options {
        std::string interfaces;           // blank-separated names; empty: every wired one
        const NetNamespace* ns = nullptr; // where the interfaces live (null: here)
        CKwelMonitor::Mode mode = 0x540;
        CKwelMonitor::Timings timings = CKwelMonitor::Timings(250, 20);
        unsigned long refreshMs = 10000;     // adapter refresh interval
        CKwelMonitor::PasswordMap passwords; // G.hn configuration-layer passwords from the start
    };

    explicit CMonitorDriver(Options options);
    // Stops the worker; the monitor and the interfaces go with it.
    ~CMonitorDriver();
    CMonitorDriver(const CMonitorDriver&) = delete;
    CMonitorDriver& operator=(const CMonitorDriver&) = delete;

    // Starts the worker and waits until the monitor runs; false (with the reason in
    // Error) when the interfaces could not be opened.
    bool Start();
    void Stop();
    const std::string& Error() const { return m_error; }

    // Runs `fn` with the monitor under the lock.
    template <class F>
    auto Locked(F&& fn) {
        util::CCriticalSectionLocker lock(m_lock);
        return fn(*m_monitor);
    }
    // A copy of the published local devices.
    std::list<CKwelLocalDevice> LocalDevices();
    // Polls the published devices until `done` holds for them or the time is up.
    bool WaitFor(const std::function<bool(const std::list<CKwelLocalDevice>&)>& done,
                 std::chrono::milliseconds limit);
    // Hands a task to the worker, which starts it at its next pass.
    void AddTask(std::shared_ptr<IPacketTask> task);
    // How often the monitor told its observer of a change.
    int Updates() const { return m_updates.load(); }

    bool OnUpdate() override;

private:
    using Handle = std::shared_ptr<IPacketTask>;
    class LockedReceiver;

    void Run();
    bool Open();
    void Loop();

    Options m_options;
    util::CCriticalSection m_lock;
    std::unique_ptr<IPacketInterface, PacketInterfaceReleaser> m_port; // worker only, after Start
    std::unique_ptr<CPacketTaskScheduler<MSCounter, Handle>> m_scheduler;
    std::shared_ptr<CKwelMonitor> m_monitor;
    std::vector<Handle> m_incoming; // under the lock
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_updates{0};
    std::promise<bool> m_started; // set by the worker: running, or failed to open
    std::string m_error;
    std::thread m_thread;
};

} // namespace vxtest
