/*
 * Runs a packet scheduler with a monitor on a worker thread and shares both with the test's
 * threads through one lock. Start launches the thread and waits for the promise that Run fulfils
 * once Open has succeeded or failed; Loop then alternates between scheduler work under the lock
 * and waiting for packets without it. AddTask and Stop call StopReceiving on the port to cut that
 * wait short. The promise hands out its future once, so a driver can be started a single time.
 */
#include "support/CMonitorDriver.h"

#include "network/CWorkerPacing.h"
#include "packet/CPeriodicFunctionTask.h"
#include "packet/IPacketInterfaceFactory.h"
#include "support/NetNamespace.h"
#include "support/WaitUntil.h"
#include "util/OsTime.h"

namespace vxtest {

// Hands each received frame to the scheduler under the lock.
class CMonitorDriver::LockedReceiver : public IPacketReceiver {
public:
    explicit LockedReceiver(CMonitorDriver& driver) : m_driver(driver) {}
    bool PacketIndication(const CMACAddress& adapter, const IPacket& packet) override {
        util::CCriticalSectionLocker lock(m_driver.m_lock);
        return m_driver.m_scheduler->PacketIndication(adapter, packet);
    }

private:
    CMonitorDriver& m_driver;
};

CMonitorDriver::CMonitorDriver(Options options) : m_options(std::move(options)) {}

CMonitorDriver::~CMonitorDriver() {
    Stop();
}

// Open sets the error text before Run fulfils the promise, so it can be read as soon as this
// returns false.
bool CMonitorDriver::Start() {
    std::future<bool> started = m_started.get_future();
    m_thread = std::thread([this] { Run(); });
    return started.get();
}

void CMonitorDriver::Stop() {
    if (!m_thread.joinable())
        return;
    // The flag is set before the wait is interrupted, so that the woken worker sees it and leaves
    // the loop.
    m_stop = true;
    {
        // This lock must be released before the join, because Run takes it again for its clean-up.
        util::CCriticalSectionLocker lock(m_lock);
        if (m_port)
            m_port->StopReceiving();
    }
    m_thread.join();
}

bool CMonitorDriver::OnUpdate() {
    ++m_updates;
    return false;
}

// Works only between a successful Start and Stop, as Run drops the monitor at its end.
std::list<CKwelLocalDevice> CMonitorDriver::LocalDevices() {
    return Locked([](CKwelMonitor& monitor) { return monitor.GetLocalDevices(); });
}

bool CMonitorDriver::WaitFor(const std::function<bool(const std::list<CKwelLocalDevice>&)>& done,
                             std::chrono::milliseconds limit) {
    // Each try locks just for the copy, so the worker can go on in between, and `done` runs
    // without the lock.
    return WaitUntil([&] { return done(LocalDevices()); }, limit, std::chrono::milliseconds(10));
}

void CMonitorDriver::AddTask(std::shared_ptr<IPacketTask> task) {
    util::CCriticalSectionLocker lock(m_lock);
    // Tasks are queued so that the worker's own thread adds them to the scheduler; before the port
    // is open they simply wait here.
    m_incoming.push_back(std::move(task));
    if (m_port)
        m_port->StopReceiving();
}

void CMonitorDriver::Run() {
    const bool opened = Open();
    m_started.set_value(opened);
    if (opened)
        Loop();
    util::CCriticalSectionLocker lock(m_lock);
    // The order matters: the scheduler's refresh task holds a plain pointer to the port and the
    // monitor a reference to it, so the port goes last.
    m_scheduler.reset();
    m_monitor.reset();
    m_port.reset();
}

bool CMonitorDriver::Open() {
    if (m_options.ns && !m_options.ns->Enter()) {
        m_error = "cannot enter the namespace";
        return false;
    }
    IPacketInterfaceFactory& factory = PacketInterfaceFactory();
    // Port and filter stay local until everything has worked; other threads see no half-opened
    // port.
    std::unique_ptr<IPacketInterface, PacketInterfaceReleaser> port(
        factory.CreatePacketInterface(m_options.interfaces));
    std::unique_ptr<IPacketFilter, PacketFilterReleaser> filter(
        factory.CreatePacketFilter(PacketFilterIds::KwelFilter));
    if (!port || port->GetAdapters().empty() || !filter || !port->SetPacketFilter(*filter)) {
        m_error = "no interface of \"" + m_options.interfaces + "\" opened with the filter";
        return false;
    }
    util::CCriticalSectionLocker lock(m_lock);
    m_port = std::move(port);
    m_scheduler = std::make_unique<CPacketTaskScheduler<MSCounter, Handle>>();
    m_monitor = std::make_shared<CKwelMonitor>(*m_port, *this, m_options.mode, m_options.timings,
                                               CMACAddress::Null(), m_options.passwords);
    m_scheduler->AddTask(m_monitor);
    IPacketInterface* refreshed = m_port.get();
    m_scheduler->AddTask(std::make_shared<CPeriodicFunctionTask>(
        m_options.refreshMs, [refreshed] { refreshed->RefreshAdapters(); }));
    return true;
}

void CMonitorDriver::Loop() {
    LockedReceiver receiver(*this);
    CWorkerPacing pacing([] { return util::osGetTickCount(); });
    bool tookPacket = false;
    while (!m_stop) {
        unsigned long wait = 0;
        {
            util::CCriticalSectionLocker lock(m_lock);
            while (m_scheduler->GetFirstCompletedTask())
                m_scheduler->PopFirstCompletedTask();
            for (Handle& task : m_incoming)
                m_scheduler->AddTask(std::move(task));
            m_incoming.clear();
            const unsigned long next = m_scheduler->Drumbeat();
            wait = CWorkerPacing::Wait(next != 0 || !m_scheduler->Complete(), next);
        }
        if (pacing.Pass(tookPacket) != CWorkerPacing::Verdict::Go)
            util::osSleep(CWorkerPacing::cPauseMs);
        // The lock is not held here, or tests would be shut out for the whole wait. Reading m_port
        // without it works because only this thread sets or resets it.
        tookPacket = m_port->ReceivePackets(receiver, wait);
    }
}

} // namespace vxtest
