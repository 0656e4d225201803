#pragma once

#include "ipdevices/CFaqDevice.h"
#include "ipdevices/CIPDeviceMonitor.h"
#include "ipdevices/IIPDeviceUpdateSink.h"
#include "messages/INetworkEvent.h"
#include "messages/NetworkEventQueue.h"
#include "mme/GhnTools.h"
#include "monitor/CKwelMonitor.h"
#include "monitor/IKwelMonitorObserver.h"
#include "network/CDeviceTreeBuilder.h"
#include "network/CGuardedTask.h"
#include "network/CNetwork.h"
#include "network/CNetworkRanks.h"
#include "network/CPibCacheEntry.h"
#include "network/CRequestThreads.h"
#include "network/CWorkerPacing.h"
#include "packet/CPacketTaskScheduler.h"
#include "packet/IPacketInterfaceFactory.h"
#include "packet/IPacketReceiver.h"
#include "tasks/CPibCachePolicy.h"
#include "util/CCriticalSection.h"
#include "util/CSecureBytes.h"
#include "util/CThread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>

class CAlwaysFreshPibTask;
class CForceChannelEstimationTask;
class INetworkEventSink;

// The network layer's state and its worker. The worker thread drives every packet task
// (the powerline monitor, the parameter-block readers, the user operations) under the
// layer lock, delivers queued events to the sink outside it, and otherwise waits for
// packets. The IP device monitor reports its lists through IIPDeviceUpdateSink on threads
// of its own; every change ends in one network update, built 500 ms after the first
// request.
//
// Methods documented "lock held" expect the caller to hold Lock(); the worker holds it
// for each pass, so tasks and the monitor's observer call run with it held.
class CNetwork::Detail : public util::CThread,
                         public IPacketReceiver,
                         public IKwelMonitorObserver,
                         public IIPDeviceUpdateSink {
public:
    using Clock = std::function<uint64_t()>;
    using PibCacheKey = std::pair<CMACAddress, CMACAddress>; // host interface, adapter
    using PibCache = std::map<PibCacheKey, CPibCacheEntry>;
    using TaskPtr = std::shared_ptr<IPacketTask>;

    // What tests replace besides the packet interface and the clock.
    struct Options {
        // Makes the IP device monitor with the standing kept across layers (null: none). The
        // default runs the real one with the interference-mitigation queries only.
        std::function<std::unique_ptr<CIPDeviceMonitor>(IIPDeviceUpdateSink&,
                                                        const std::shared_ptr<CLanRanks>&)>
            ipDeviceMonitor;
        // Finds the hardware address texts of the default gateways; looks at the flag
        // often enough to end soon after it is set. The default asks the system.
        std::function<std::vector<std::string>(const std::atomic<bool>& stop)> gateways;
        // Builds the device tree from the layer's inputs; the default is BuildDeviceTree.
        std::function<std::list<CLocalDevice>(const DeviceTreeInput& input)> buildTree;
        // The standing kept across layers; the default (and null) is a set of its own.
        std::shared_ptr<CNetworkRanks> ranks;
        Options();
    };

    static Clock MonotonicClock();

    // Opens the packet interface over `interfaces` (blank-separated names; empty: every
    // wired one), starts the monitor, the gateway discovery, the worker and last the IP
    // device monitor.
    Detail(INetworkEventSink& sink, const std::string& interfaces,
           IPacketInterfaceFactory& factory = PacketInterfaceFactory(), Clock clock = MonotonicClock(),
           Options options = Options());
    // Joins the request threads, stops the IP device monitor, the worker and the gateway
    // discovery, in this order. Events not yet delivered are dropped. Frames that arrive
    // meanwhile are dropped unread, so a flood cannot hold the teardown.
    ~Detail() override;
    Detail(const Detail&) = delete;
    Detail& operator=(const Detail&) = delete;

    util::CCriticalSection& Lock() { return m_Lock; }

    // Facade operations (the hub's thread; they take the lock themselves).
    // Asks the worker to start the IP device discovery and the powerline monitor afresh.
    void RefreshNetwork();
    // Start one statistics snapshot, or one support document; each reports through the
    // event queue when it is done.
    void DataCollection();
    void SupportInfoGenerate(const CSupportInfoGenerateParams& params);
    // Replaces the monitor's device passwords (the entry under the null address is the
    // default of every G.hn adapter).
    void UseEncryptionPasswords(const CKwelMonitor::PasswordMap& passwords);
    // Answers a request at once, on the calling thread with the lock held.
    void NotifyAtOnce(const INetworkEvent& event);
    // At most request_thread_cap (a setting) run at once.
    CRequestThreads& RequestThreads() { return m_RequestThreads; }

    // Lock held. (Re)creates the monitor, the periodic adapter refresh and the forced
    // channel estimation.
    void StartMonitorTask();
    // Lock held. Hands a task to the worker, which admits it at its next pass; `type`
    // tags it for StopTask.
    void StartTask(const TaskPtr& task, INetworkEvent::Type type);
    // Lock held. Cancels every task with that tag, handed in or running; a cancelled task
    // sends no status.
    void StopTask(INetworkEvent::Type type);

    bool PacketIndication(const CMACAddress& adapter, const IPacket& packet) override;

    // IP device records (any thread; they take the lock).
    void OnFaqUpdate(const std::list<CFaqDeviceIntern>& devices) override;
    void OnMdnsUpdate(const std::list<CSimpleMdnsSD::Device>& devices) override;
    void OnDeviceApiUpdate(const std::list<CIPDeviceMonitor::DeviceApiInfo>& records) override;
    // The monitor's tables changed (worker, lock held). Always false.
    bool OnUpdate() override;
    // Lock held. Asks for a network update 500 ms from now, unless one is scheduled.
    void OnNetworkUpdate();
    // Lock held (worker). Builds the device tree and queues it as a network update.
    bool OnDelayedUpdate();

    // Lookups in the monitor's lists (lock held); false, with the outputs untouched, when
    // nothing matches.
    bool FindLocalDevice(const CMACAddress& mac, CMACAddress& host, CKwelDevice& device, CMACAddress& cco,
                         std::list<CKwelDevice>* remotes = nullptr, std::string* version = nullptr) const;
    bool FindLocalDevice(const CMACAddress& mac, CMACAddress& host, CKwelDevice& device,
                         std::list<CKwelDevice>* remotes = nullptr, std::string* version = nullptr) const;
    bool FindRemoteDevice(const CMACAddress& mac, CMACAddress& host, CKwelDevice& device,
                          std::string* version = nullptr) const;
    bool FindDevice(const CMACAddress& mac, CMACAddress& host, CKwelDevice& device,
                    std::string* version = nullptr) const;
    // Lock held. The G.hn configuration-layer key of the adapter: from its own password,
    // else from the default password, else the built-in key.
    GhnTools::CfgLayerKey GetCfgLayerKey(const CMACAddress& mac) const;
    // Lock held; callbacks of the removal and password tasks.
    void RemoveAdapterFromMonitor(const CMACAddress& mac);
    void UseEncryptionPassword(const CMACAddress& mac, const util::CSecureText& password);

    // Lock held. The parameter-block cache follows the monitor's adapters.
    void UpdateFreshConfigTasks();
    // Lock held. Replaces an adapter's cache task after the service changed its block: an
    // empty block is read afresh at once, a written one is kept and shown at once.
    void UpdateCachedPib(const CMACAddress& host, const CKwelDevice& device, const util::CSecureBytes& block);

    // Read-only views for the device tree and for tests (lock held).
    const CKwelMonitor& Monitor() const { return *m_pMonitor; }
    const PibCache& PibCacheEntries() const { return m_PibCache; }
    const std::map<CMACAddress, CFaqDevice>& FaqByMac() const { return m_FaqByMac; }
    const std::map<CMACAddress, CFaqDevice>& FaqByPowerlineMac() const { return m_FaqByPowerlineMac; }
    const std::map<std::string, CFaqDevice>& FaqBySerial() const { return m_FaqBySerial; }
    const std::map<CMACAddress, CSimpleMdnsSD::Device>& MdnsByMac() const { return m_MdnsByMac; }
    const std::map<std::string, CSimpleMdnsSD::Device>& MdnsBySerial() const { return m_MdnsBySerial; }
    const std::map<CMACAddress, CIPDeviceMonitor::DeviceApiInfo>& DeviceApiByMac() const {
        return m_DeviceApiByMac;
    }
    const std::set<CMACAddress>& Gateways() const { return m_Gateways; }
    // Lock held. What the device tree is built from, borrowed from the layer's tables (the
    // views of the cached blocks are decoded on the way, once per block).
    DeviceTreeInput TreeInput();
    bool UpdatePending() const { return m_bUpdatePending; }
    // The event queue that tasks push onto (worker, lock held).
    NetworkEventQueue& Events() { return m_Events; }
    // What the request operations hand to tasks and request threads (lock held).
    IPacketInterface& PacketInterface() { return *m_pPacketInterface; }
    INetworkEventSink& Sink() { return m_Sink; }
    // Null while there is none; it outlives every request thread.
    CIPDeviceMonitor* IPDeviceMonitor() { return m_pIPDeviceMonitor.get(); }

protected:
    int ThreadProc() override;

private:
    // The scheduler's clock: the layer's clock in the form the scheduler takes.
    struct Counter {
        Clock clock;
        unsigned long operator()() const { return static_cast<unsigned long>(clock()); }
    };
    using Scheduler = CPacketTaskScheduler<Counter, IPacketTask*>;
    using NewTask = std::pair<TaskPtr, INetworkEvent::Type>;

    // Worker steps (lock held unless named otherwise).
    unsigned long RunPass();
    void RefreshOnWorker();
    void ReapFinishedTasks();
    void AdmitNewTasks();
    void DeliverEvents(); // without the lock
    // Keeps a task that left the scheduler alive until the next reap, so that no pointer
    // the scheduler still lists dangles.
    void Retire(TaskPtr task);
    // Adds the task to the scheduler behind a guard that keeps what it throws from the
    // worker (`name` names it in the log); returns the guard, the scheduler's handle.
    // A task given a frame source is offered only the frames from it.
    TaskPtr Schedule(const TaskPtr& task, const char* name,
                     CGuardedTask::OnThrow onThrow = CGuardedTask::OnThrow::Stop, unsigned long retryMs = 0,
                     const FrameSource& source = FrameSource::Any());
    void StopScheduled(const TaskPtr& task);
    // Drops the guard that is this scheduler handle.
    void ForgetGuard(IPacketTask* handle);
    // Moves or makes the cache entry of an adapter into `cache`; `order` is its place in the
    // monitor's lists, which breaks ties of standing.
    void CacheTaskFor(PibCache& cache, const PibCacheKey& key, const CKwelInternDevice& device,
                      uint64_t order, const char* which);
    std::shared_ptr<CAlwaysFreshPibTask> NewCacheTask(const CMACAddress& host, const CKwelDevice& device,
                                                      const util::CSecureBytes* block,
                                                      const util::CByteBudget::Rank& rank);
    // Stops a cache task and gives its room back at once.
    void StopCacheTask(const std::shared_ptr<CAlwaysFreshPibTask>& task);
    void RefreshGatewaysThread();
    void StartGatewayThread();
    void StartIpDeviceMonitor();

    std::atomic<bool> m_bRunning{true};
    // Set first at teardown: frames are dropped unread from then on, without the lock.
    std::atomic<bool> m_bStopping{false};
    std::atomic<bool> m_bRefreshRequested{false};
    std::atomic<bool> m_bStopGateways{false};
    bool m_bUpdatePending = false;
    mutable util::CCriticalSection m_Lock;
    INetworkEventSink& m_Sink;
    Clock m_Clock;
    Options m_Options;
    std::string m_strCustomerPortalUrl;
    size_t m_uWifiBridgePeerCap;
    CWorkerPacing m_Pacing;
    CRequestThreads m_RequestThreads;
    std::shared_ptr<IPacketInterface> m_pPacketInterface;
    std::shared_ptr<IPacketFilter> m_pPacketFilter;
    std::shared_ptr<CKwelMonitor> m_pMonitor;
    std::shared_ptr<IPacketTask> m_pRefreshTask;
    std::unique_ptr<CIPDeviceMonitor> m_pIPDeviceMonitor;
    std::shared_ptr<CForceChannelEstimationTask> m_pChannelEstimationTask;
    Scheduler m_Scheduler;
    // The guard of every task in the scheduler, by the task it guards.
    std::map<const IPacketTask*, std::shared_ptr<CGuardedTask>> m_Guards;
    std::set<NewTask> m_NewTasks;
    std::map<IPacketTask*, NewTask> m_RunningTasks; // by scheduler handle (the guard)
    std::list<TaskPtr> m_RetiredTasks;
    NetworkEventQueue m_Events;
    std::map<CMACAddress, CFaqDevice> m_FaqByMac;
    std::map<CMACAddress, CFaqDevice> m_FaqByPowerlineMac;
    std::map<CMACAddress, CSimpleMdnsSD::Device> m_MdnsByMac;
    std::map<std::string, CFaqDevice> m_FaqBySerial;
    std::map<std::string, CSimpleMdnsSD::Device> m_MdnsBySerial;
    std::map<CMACAddress, CIPDeviceMonitor::DeviceApiInfo> m_DeviceApiByMac;
    // Links that remotes report which the device tree shows.
    const size_t m_uTreeRemoteLinkBudget;
    // Shared by the cache tasks: their pause, and the room their blocks and reads draw on.
    const std::shared_ptr<CPibCachePolicy> m_pPibPolicy;
    PibCache m_PibCache;
    std::set<CMACAddress> m_Gateways;
    std::thread m_GatewayThread;
};
