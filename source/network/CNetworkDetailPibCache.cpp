// The parameter-block cache: one always-fresh reader per Thunder or Panther adapter and
// host interface.
#include "network/CNetworkDetail.h"

#include "log/debug.h"

#include "tasks/CAlwaysFreshPibTask.h"
#include <cstdint>

namespace {

// Keeps one reading task per adapter and interface in m_PibCache, keyed by host first and adapter
// second. UpdateFreshConfigTasks matches the map to the monitor's lists: it moves surviving
// entries to a new map, starts tasks for newcomers and stops what is left over. UpdateCachedPib
// replaces a single task after a write or to force a new read. Each task gets a callback that asks
// for a network update.
bool IsCached(const CKwelDevice& device) {
    return device.GetType() == CKwelDevice::eTypeThunder || device.GetType() == CKwelDevice::eTypePanther;
}

// "adapter@host", twelve hexadecimal digits each.
std::string Label(const CMACAddress& adapter, const CMACAddress& host) {
    return adapter.ToString("") + "@" + host.ToString("");
}

} // namespace

// A non-null block gives the task its content from the start. The rank is set before scheduling,
// so the task cannot run without it. The update callback captures this and must not be called once
// the layer is gone.
std::shared_ptr<CAlwaysFreshPibTask> CNetwork::Detail::NewCacheTask(const CMACAddress& host,
                                                                    const CKwelDevice& device,
                                                                    const util::CSecureBytes* block,
                                                                    const util::CByteBudget::Rank& rank) {
    auto update = [this] { OnNetworkUpdate(); };
    auto task = block ? std::make_shared<CAlwaysFreshPibTask>(*m_pPacketInterface, host, device, update,
                                                              *block, m_pPibPolicy)
                      : std::make_shared<CAlwaysFreshPibTask>(*m_pPacketInterface, host, device, update,
                                                              m_pPibPolicy);
    task->SetRank(rank);
    // It reads one adapter's block: the segment's other frames are not its business.
    Schedule(task, "a parameter-block cache task", CGuardedTask::OnThrow::Stop, 0,
             FrameSource::From(host, device.GetAddress()));
    return task;
}

void CNetwork::Detail::StopCacheTask(const std::shared_ptr<CAlwaysFreshPibTask>& task) {
    StopScheduled(task);
    // The scheduler may keep the task until its next pass: its room is free now.
    task->ReleaseRoom();
}

void CNetwork::Detail::CacheTaskFor(PibCache& cache, const PibCacheKey& key, const CKwelInternDevice& device,
                                    uint64_t order, const char* which) {
    // A pair listed twice is served once: the second sighting finds its key in cache, and the
    // first one's rank stands.
    if (!IsCached(device) || cache.count(key) != 0)
        return;
    // The greater the adapter's standing, the more senior its claim.
    const util::CByteBudget::Rank rank{UINT64_MAX - device.GetStanding(), order};
    // Standing 5 gives UINT64_MAX - 5 and standing 3 gives UINT64_MAX - 3, so the smaller number
    // is the more senior.
    auto old = m_PibCache.find(key);
    if (old != m_PibCache.end()) {
        old->second.Task().SetRank(rank);
        cache.emplace(key, std::move(old->second));
        // The entry has been moved from and must leave m_PibCache, because UpdateFreshConfigTasks
        // stops whatever remains there.
        m_PibCache.erase(old);
        return;
    }
    debug_outside("[network] creating CAlwaysFreshPibTask for %s %s\n", which,
                  Label(key.second, key.first).c_str());
    cache.emplace(key, CPibCacheEntry(NewCacheTask(key.first, device, nullptr, rank)));
}

void CNetwork::Detail::UpdateFreshConfigTasks() {
    PibCache cache;
    // Counts every listed adapter, cached or not: a local adapter takes 0, its two remote ones 1
    // and 2, the next local one 3.
    uint64_t order = 0;
    for (const CKwelLocalDevice& local : m_pMonitor->GetLocalDevices()) {
        const CMACAddress& host = local.GetNICAddress();
        CacheTaskFor(cache, PibCacheKey(host, local.GetAddress()), local, order++, "local");
        for (const CKwelRemoteDevice& remote : local.GetRemoteDevices())
            CacheTaskFor(cache, PibCacheKey(host, remote.GetAddress()), remote, order++, "remote");
    }
    // Surviving entries have moved to cache by now, so only adapters that left the lists are still
    // here.
    for (auto& gone : m_PibCache) {
        debug_outside("[network] stopping CAlwaysFreshPibTask for %s\n",
                      Label(gone.first.second, gone.first.first).c_str());
        StopCacheTask(gone.second.TaskPtr());
    }
    m_PibCache.swap(cache);
}

void CNetwork::Detail::UpdateCachedPib(const CMACAddress& host, const CKwelDevice& device,
                                       const util::CSecureBytes& block) {
    auto entry = m_PibCache.find(PibCacheKey(host, device.GetAddress()));
    if (entry == m_PibCache.end())
        return;
    // Read before the entry is replaced, so that the new task inherits the old one's claim.
    const util::CByteBudget::Rank rank = entry->second.Task().GetRank();
    StopCacheTask(entry->second.TaskPtr());
    const std::string label = Label(device.GetAddress(), host);
    if (block.empty()) {
        debug("[network] replacing CAlwaysFreshPibTask for %s to force refresh\n", label.c_str());
        entry->second = CPibCacheEntry(NewCacheTask(host, device, nullptr, rank));
        return;
    }
    debug("[network] replacing CAlwaysFreshPibTask for %s with freshly written pib\n", label.c_str());
    entry->second = CPibCacheEntry(NewCacheTask(host, device, &block, rank));
    // The new content is already known here; the forced refresh above returns earlier, having
    // nothing new to show yet.
    OnNetworkUpdate();
}
