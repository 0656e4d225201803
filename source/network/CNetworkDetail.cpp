/*
 * Runs the network worker and starts and stops what it depends on. Each turn of the loop makes one
 * pass under the layer lock (refresh request, reaping, admission of new tasks, scheduler beat),
 * delivers the queued events without the lock and then waits for packets. A refresh or a new task
 * is only noted by the calling thread, which then calls StopReceiving to cut that wait short.
 * Tasks enter the scheduler as bare pointers to their guards, so m_Guards and m_RetiredTasks must
 * keep those guards alive.
 */
#include "network/CNetworkDetail.h"

#include "log/debug.h"
#include "network/INetworkEventSink.h"
#include "packet/CPeriodicFunctionTask.h"
#include "platform/CGatewayLookup.h"
#include "tasks/CAlwaysFreshPibTask.h"
#include "tasks/CForceChannelEstimationTask.h"
#include "util/CSettings.h"
#include "util/OsTime.h"
#include "util/TextEscape.h"

#include <stdexcept>
#include <system_error>

namespace {

const CKwelMonitor::Mode cMonitorMode = CKwelMonitor::eThunder | CKwelMonitor::eGigle | CKwelMonitor::eSpirit;
// Also the delay before the monitor is beaten again after its beat threw.
const uint64_t cMonitorPeriodMs = 250;
const uint64_t cMonitorPaceMs = 20;
const unsigned long cAdapterRefreshMs = 10000;
// How long the gateway discovery waits for the gateways' neighbour entries.
const unsigned long cGatewayWaitMs = 2000;

// The caps of the monitor's tables, from the settings.
CKwelMonitor::Limits MonitorLimits(const util::CSettings& settings) {
    CKwelMonitor::Limits limits;
    limits.locals = settings.MonitorLocalCap();
    limits.nodes = settings.MonitorNodeCap();
    limits.remotes = settings.MonitorRemoteCap();
    limits.stationRates = settings.MonitorStationRateCap();
    limits.rates = settings.MonitorRateCap();
    limits.audioDevices = settings.MonitorAudioDeviceCap();
    limits.bridged = settings.MonitorBridgedAddressCap();
    return limits;
}

} // namespace

CNetwork::Detail::Options::Options()
    : ipDeviceMonitor([](IIPDeviceUpdateSink& sink, const std::shared_ptr<CLanRanks>& ranks) {
          return std::make_unique<CIPDeviceMonitor>(sink, CIPDeviceMonitor::eFlagInterferenceMitigation,
                                                    CIPDeviceMonitor::Timings(),
                                                    IpDeviceLimits::FromSettings(), nullptr, ranks);
      }),
      gateways(
          [](const std::atomic<bool>& stop) { return platform::CGatewayLookup().Run(stop, cGatewayWaitMs); }),
      buildTree(BuildDeviceTree), ranks(std::make_shared<CNetworkRanks>()) {}

CNetwork::Detail::Clock CNetwork::Detail::MonotonicClock() {
    return [] { return util::osGetTickCount(); };
}

// The pacing, the scheduler and the cache policy take m_Clock, not the parameter, which has been
// moved from by then; m_Clock must stay declared ahead of them.
CNetwork::Detail::Detail(INetworkEventSink& sink, const std::string& interfaces,
                         IPacketInterfaceFactory& factory, Clock clock, Options options)
    : m_Sink(sink), m_Clock(std::move(clock)), m_Options(std::move(options)),
      m_strCustomerPortalUrl(CustomerPortalUrl(util::CSettings::Get())),
      m_uWifiBridgePeerCap(util::CSettings::Get().WifiBridgePeerCap()), m_Pacing(m_Clock),
      m_RequestThreads(util::CSettings::Get().RequestThreadCap()), m_Scheduler(Counter{m_Clock}),
      m_uTreeRemoteLinkBudget(util::CSettings::Get().TreeRemoteLinkBudget()),
      m_pPibPolicy(std::make_shared<CPibCachePolicy>(util::CSettings::Get().PibCacheBudget(),
                                                     util::CSettings::Get().PibRefreshPause(), m_Clock)) {
    // CNetwork may hand in null ranks, and the code below dereferences them without a test.
    if (!m_Options.ranks)
        m_Options.ranks = std::make_shared<CNetworkRanks>();
    IPacketInterface* port = factory.CreatePacketInterface(interfaces);
    // Thrown before the gateway thread and the worker start, because the destructor does not run
    // for a constructor that throws.
    if (!port)
        throw std::runtime_error("no packet interface");
    m_pPacketInterface.reset(port, PacketInterfaceReleaser());
    m_pPacketFilter.reset(factory.CreatePacketFilter(PacketFilterIds::KwelFilter), PacketFilterReleaser());
    if (m_pPacketFilter)
        m_pPacketInterface->SetPacketFilter(*m_pPacketFilter);
    {
        util::CCriticalSectionLocker lock(m_Lock);
        StartMonitorTask();
    }
    StartGatewayThread();
    if (!Run())
        debug("[network] cannot start the network worker\n");
    StartIpDeviceMonitor();
}

// The request threads go first because they may use the IP device monitor. The gateway flag is set
// at the top but its thread joined last, so the lookup can wind down while the rest stops.
CNetwork::Detail::~Detail() {
    m_bStopping = true;
    m_bStopGateways = true;
    m_RequestThreads.StopAndJoin();
    debug("[network] stopping ip device monitor\n");
    std::unique_ptr<CIPDeviceMonitor> ipDeviceMonitor;
    {
        util::CCriticalSectionLocker lock(m_Lock);
        // The worker still runs here and may be serving a refresh; under the lock it finds either
        // the whole monitor or null.
        ipDeviceMonitor.swap(m_pIPDeviceMonitor);
    }
    // Its destructor waits for callbacks that take the layer lock: never under the lock.
    ipDeviceMonitor.reset();
    // Cleared before the receive loop is stopped: a worker woken earlier would find the flag still
    // set and go back to waiting.
    m_bRunning = false;
    debug("[network] canceling the packet interface receive loop\n");
    m_pPacketInterface->StopReceiving();
    debug("[network] waiting for the packet interface receive loop to return\n");
    WaitForThread();
    debug("[network] shutdown complete\n");
    if (m_GatewayThread.joinable())
        m_GatewayThread.join();
}

void CNetwork::Detail::StartGatewayThread() {
    try {
        m_GatewayThread = std::thread([this] { RefreshGatewaysThread(); });
    } catch (const std::system_error& e) {
        debug("[network] cannot start the gateway discovery: %s\n", util::EscapeForLog(e.what()).c_str());
    }
}

void CNetwork::Detail::StartIpDeviceMonitor() {
    if (!m_Options.ipDeviceMonitor)
        return;
    std::unique_ptr<CIPDeviceMonitor> monitor;
    try {
        monitor = m_Options.ipDeviceMonitor(*this, m_Options.ranks->lan);
    } catch (const std::exception& e) {
        debug("[network] cannot start the ip device monitor: %s\n", util::EscapeForLog(e.what()).c_str());
        return;
    }
    // The monitor is made without the lock, which its callbacks take; only storing the pointer
    // needs it. After a failed start the pointer stays null, which RefreshOnWorker tests for.
    util::CCriticalSectionLocker lock(m_Lock);
    m_pIPDeviceMonitor = std::move(monitor);
}

void CNetwork::Detail::RefreshNetwork() {
    // The packet interface belongs to the worker: it refreshes at its next pass.
    m_bRefreshRequested = true;
    m_pPacketInterface->StopReceiving();
}

void CNetwork::Detail::NotifyAtOnce(const INetworkEvent& event) {
    util::CCriticalSectionLocker lock(m_Lock);
    m_Sink.Notify(event);
}

void CNetwork::Detail::StartMonitorTask() {
    if (m_pMonitor)
        StopScheduled(m_pMonitor);
    if (m_pRefreshTask)
        StopScheduled(m_pRefreshTask);
    if (m_pChannelEstimationTask)
        StopScheduled(m_pChannelEstimationTask);
    // Read from the old monitor before it is replaced, so that a refresh keeps the device
    // passwords. At the first start there is no monitor and the map stays empty.
    CKwelMonitor::PasswordMap passwords;
    if (m_pMonitor)
        passwords = m_pMonitor->GetDevicePasswords();
    m_pMonitor = std::make_shared<CKwelMonitor>(
        *m_pPacketInterface, *this, cMonitorMode, CKwelMonitor::Timings(cMonitorPeriodMs, cMonitorPaceMs),
        CMACAddress::Null(), std::move(passwords), MonitorLimits(util::CSettings::Get()),
        m_Options.ranks->stations);
    // The monitor goes on when a frame's handling throws: only that frame is lost.
    Schedule(m_pMonitor, "the monitor", CGuardedTask::OnThrow::GoOn, cMonitorPeriodMs);
    std::shared_ptr<IPacketInterface> port = m_pPacketInterface;
    m_pRefreshTask =
        std::make_shared<CPeriodicFunctionTask>(cAdapterRefreshMs, [port] { port->RefreshAdapters(); });
    Schedule(m_pRefreshTask, "the adapter refresh");
    m_pChannelEstimationTask = std::make_shared<CForceChannelEstimationTask>(*m_pPacketInterface);
    Schedule(m_pChannelEstimationTask, "the channel estimation");
    m_pPacketInterface->RefreshAdapters();
    OnUpdate();
}

// The map entry keeps the guard, and through it the task, alive while the scheduler holds the bare
// pointer. A task must not be scheduled twice at once: the second entry would replace the first
// and free a guard still listed.
CNetwork::Detail::TaskPtr CNetwork::Detail::Schedule(const TaskPtr& task, const char* name,
                                                     CGuardedTask::OnThrow onThrow, unsigned long retryMs,
                                                     const FrameSource& source) {
    auto guard = std::make_shared<CGuardedTask>(task, name, onThrow, retryMs);
    m_Guards[task.get()] = guard;
    m_Scheduler.AddTask(guard.get(), source);
    return guard;
}

void CNetwork::Detail::StopScheduled(const TaskPtr& task) {
    auto guard = m_Guards.find(task.get());
    if (guard == m_Guards.end())
        return; // it threw and was stopped already
    m_Scheduler.StopTask(guard->second.get());
    // Retired before the erase, since the map may hold the last reference to the guard.
    Retire(guard->second);
    m_Guards.erase(guard);
}

void CNetwork::Detail::ForgetGuard(IPacketTask* handle) {
    const auto* guard = static_cast<CGuardedTask*>(handle);
    auto entry = m_Guards.find(guard->Inner().get());
    // The entry is dropped only if it still holds this very guard; the same task may since have
    // been scheduled again behind a newer one.
    if (entry != m_Guards.end() && entry->second.get() == guard)
        m_Guards.erase(entry);
}

void CNetwork::Detail::Retire(TaskPtr task) {
    m_RetiredTasks.push_back(std::move(task));
}

void CNetwork::Detail::StartTask(const TaskPtr& task, INetworkEvent::Type type) {
    m_NewTasks.insert(NewTask(task, type));
    m_pPacketInterface->StopReceiving();
}

// Tasks not yet admitted are simply forgotten. Running ones are only stopped in the scheduler;
// their entries stay until ReapFinishedTasks pops the handle.
void CNetwork::Detail::StopTask(INetworkEvent::Type type) {
    for (auto it = m_NewTasks.begin(); it != m_NewTasks.end();)
        it = it->second == type ? m_NewTasks.erase(it) : std::next(it);
    for (const auto& running : m_RunningTasks)
        if (running.second.second == type)
            m_Scheduler.StopTask(running.first);
}

int CNetwork::Detail::ThreadProc() {
    bool tookPacket = false;
    while (m_bRunning) {
        const unsigned long wait = RunPass();
        DeliverEvents();
        if (m_RequestThreads.Count() > 0)
            m_RequestThreads.Reap();
        const CWorkerPacing::Verdict verdict = m_Pacing.Pass(tookPacket);
        if (verdict != CWorkerPacing::Verdict::Go) {
            if (verdict == CWorkerPacing::Verdict::PauseFirst)
                debug("[network] more than %d worker passes in a second, pausing\n",
                      CWorkerPacing::cMaxPassesPerSecond);
            util::osSleep(CWorkerPacing::cPauseMs);
        }
        // Teardown may have begun during the pass or the pause, so the flag is tested again before
        // another wait for packets.
        if (!m_bRunning)
            break;
        tookPacket = m_pPacketInterface->ReceivePackets(*this, wait);
    }
    return 0;
}

unsigned long CNetwork::Detail::RunPass() {
    util::CCriticalSectionLocker lock(m_Lock);
    // Read and cleared in one step: several requests before a pass cost one refresh, and one
    // arriving during the refresh is kept for the next pass.
    if (m_bRefreshRequested.exchange(false))
        RefreshOnWorker();
    ReapFinishedTasks();
    AdmitNewTasks();
    const unsigned long next = m_Scheduler.Drumbeat();
    // 0 means "due at once" while tasks are pending and "nothing to do" otherwise.
    const bool pending = next != 0 || !m_Scheduler.Complete();
    return CWorkerPacing::Wait(pending, next);
}

void CNetwork::Detail::RefreshOnWorker() {
    if (m_pIPDeviceMonitor)
        m_pIPDeviceMonitor->Refresh();
    StartMonitorTask();
}

void CNetwork::Detail::ReapFinishedTasks() {
    m_Scheduler.Complete();
    while (IPacketTask* task = m_Scheduler.GetFirstCompletedTask()) {
        m_Scheduler.PopFirstCompletedTask();
        m_RunningTasks.erase(task);
        ForgetGuard(task);
    }
    // Released only after the loop, because ForgetGuard reads through each popped handle and a
    // retired guard may be among them.
    m_RetiredTasks.clear();
}

void CNetwork::Detail::AdmitNewTasks() {
    // The set is ordered by task pointer, not by time of arrival, so tasks waiting for the same
    // pass may be admitted in any order.
    while (!m_NewTasks.empty()) {
        NewTask task = *m_NewTasks.begin();
        m_NewTasks.erase(m_NewTasks.begin());
        const TaskPtr guard = Schedule(task.first, "a task");
        m_RunningTasks[guard.get()] = std::move(task);
    }
}

// Runs without the lock so that a slow sink does not hold up other threads. The queue needs no
// lock here because tasks push onto it on this same worker thread.
void CNetwork::Detail::DeliverEvents() {
    while (!m_Events.empty()) {
        m_Sink.Notify(*m_Events.front());
        m_Events.pop();
    }
}

bool CNetwork::Detail::PacketIndication(const CMACAddress& adapter, const IPacket& packet) {
    // Looked at between frames: during teardown a frame costs nothing, and once the run
    // flag is cleared the receive call ends at the next frame, however many keep coming.
    if (m_bStopping)
        return !m_bRunning;
    util::CCriticalSectionLocker lock(m_Lock);
    return m_Scheduler.GetReceiver().PacketIndication(adapter, packet);
}

void CNetwork::Detail::RefreshGatewaysThread() {
    debug("[network] refresh gateways thread started...\n");
    std::set<CMACAddress> gateways;
    if (m_Options.gateways)
        for (const std::string& text : m_Options.gateways(m_bStopGateways)) {
            const CMACAddress address(text);
            if (address)
                gateways.insert(address);
        }
    for (const CMACAddress& gateway : gateways)
        debug("[network] gateway: %s\n", gateway.ToString("").c_str());
    // The lookup may take seconds and runs without the lock; the finished set is then swapped in
    // whole, so readers never see a partial one.
    util::CCriticalSectionLocker lock(m_Lock);
    m_Gateways.swap(gateways);
}
