// The beat: periods, the per-NIC tick schedule, the broadcasts and polls the monitor
// queues itself, the pacing of the send queues and the observer notification.
#include "log/debug.h"
#include "mme/GhnLcmpMessages.h"
#include "mme/GigleMessages.h"
#include "mme/HomePlug10Messages.h"
#include "mme/TarvoMessages.h"
#include "mme/ThunderDeviceMessages.h"
#include "monitor/CKwelMonitor.h"
#include "monitor/MonitorLog.h"
#include "monitor/MonitorScan.h"

using KwelMonitorDetail::cGhnScanTransaction;
using KwelMonitorDetail::LogMac;
using KwelMonitorDetail::LogSource;

namespace {

// RunSchedule's last step is tick 19, so a shorter cycle would drop steps from the schedule.
const int32_t cTicksPerCycle = 20;
// All ones and all zeros read the same in either byte order, so these addresses need no
// conversion.
const uint32_t cIpv4Broadcast = 0xFFFFFFFF;
const uint32_t cIpv4Any = 0;

} // namespace

// Does one beat and returns the time to wait until the next call; 0 means the monitor has stopped.
// Upkeep and scheduling run only at phase 0, once a period, while the beats in between only send
// queued frames.
unsigned long CKwelMonitor::Drumbeat() {
    if (m_stopped)
        return 0;
    if (m_phase == 0) {
        ++m_periods;
        // The order matters: adapters are brought up to date before their drop counts are read,
        // the counts decide whether HandlePendingChanges may age nodes, and standings are
        // refreshed just before the observer looks at the devices.
        UpdateAdapters(m_packetInterface.GetAdapters());
        ReadDropCounts();
        RemoveDevices(MACSet());
        HandlePendingChanges();
        RefreshStandings();
        NotifyObserver(true);
        if (m_stopped)
            return 0;
        // Requests are queued after the observer had its say, so a stop asked for in OnUpdate
        // queues none for this period.
        TickAdapters();
        if (m_stopped)
            return 0;
    }
    // While frames remain, the next beat comes after `pace`; otherwise it comes at the period's
    // end. With a period of 1000 and a pace of 50, a queue emptied at phase 150 gives a delay of
    // 850 and phase 0. The pace must divide the period, or a long queue would step past phase 0
    // and the upkeep would be missed.
    const uint64_t delay = SendQueuedPackets() ? m_timings.pace : m_timings.period - m_phase;
    m_phase = (m_phase + delay) % m_timings.period;
    return static_cast<unsigned long>(delay);
}

// `force` only overrides eDeferUpdates; without a flagged change the observer is not called in
// either case.
void CKwelMonitor::NotifyObserver(bool force) {
    if (!force && (m_mode & eDeferUpdates))
        return;
    // A change made from inside the observer's call stays flagged for the next notification.
    if (!m_changed || m_notifying)
        return;
    m_changed = false;
    m_notifying = true;
    bool stop = false;
    try {
        stop = OnUpdate();
    } catch (...) {
        // The observer failed: the change stays flagged for the next notification, and
        // later notifications are not blocked.
        m_notifying = false;
        m_changed = true;
        throw;
    }
    m_notifying = false;
    // OnUpdate can only set the stop: a later false does not take back an earlier one.
    if (stop)
        m_stopped = true;
}

void CKwelMonitor::UpdateAdapters(const MACSet& nics) {
    for (const CMACAddress& nic : nics) {
        // A null address gets no adapter, and a NIC already known keeps its scan state and tick.
        if (!nic || m_adapters.count(nic))
            continue;
        // Drops before the NIC was added are no loss of its answers.
        m_adapters.emplace(nic, NetwAdapter(*m_ranks, nic, Ms(m_timings.expireAge)))
            .first->second.kernelDrops = m_packetInterface.DroppedFrames(nic);
        debug("[kwel] ## adapter added: %s\n", LogMac(nic).c_str());
    }
    // The iterator moves on either by itself or through RemoveAdapter's result, since a removed
    // entry's iterator can no longer be advanced.
    for (auto it = m_adapters.begin(); it != m_adapters.end();) {
        if (nics.count(it->first))
            ++it;
        else
            it = RemoveAdapter(it);
    }
}

// Decides for each NIC whether this period counts toward ageing. Lost frames may have held
// answers, so silence in such a period says nothing about a station.
void CKwelMonitor::ReadDropCounts() {
    for (Adapter& adapter : m_adapters) {
        NetwAdapter& nic = adapter.second;
        const uint64_t drops = m_packetInterface.DroppedFrames(adapter.first);
        // With 7 drops noted before, 7 again lets the period count, 9 pauses ageing, and 2 lets it
        // count once more.
        nic.ageing = drops <= nic.kernelDrops; // a count that went down belongs to a new socket
        nic.kernelDrops = drops;
        if (nic.ageing) {
            ++nic.ageClock;
        } else {
            ++nic.pausedPeriods;
            // The clock is held back for the scan entries; the published devices are kept up
            // separately here.
            HearPublished(adapter);
        }
        // At most one line per window, with the periods that did not count since the last.
        if (nic.pausedPeriods == 0 || LogNow() < nic.pauseLineDue)
            continue;
        // Periods go on adding up while a line is not yet due, so the number covers the whole
        // stretch, and the line may appear after the drops have ended.
        debug("[kwel] ## the kernel dropped frames of %s: %u periods not counted toward ageing\n",
              LogMac(adapter.first).c_str(), nic.pausedPeriods);
        nic.pausedPeriods = 0;
        nic.pauseLineDue = LogNow() + CRefusalLog::cWindowMs;
    }
}

// Renews the standings of all that is published on the NIC, as if it had been heard, each table
// with the vanishing time of its own kind: local, remote or audio.
void CKwelMonitor::HearPublished(Adapter& adapter) {
    NetwAdapter& nic = adapter.second;
    for (StandingTable& locals : nic.localStations)
        locals.HearPublished(Ms(m_timings.localVanish));
    for (auto& local : nic.localDevices)
        local.second.remoteStandings.HearPublished(Ms(m_timings.remoteVanish));
    nic.audioStandings.HearPublished(Ms(m_timings.audioVanish));
}

void CKwelMonitor::HandlePendingChanges() {
    for (Adapter& adapter : m_adapters) {
        NetwAdapter& nic = adapter.second;
        FlushRefusals(adapter);
        // The short circuit matters: in a period with dropped frames AgeHpavNodes is not called,
        // so no node grows older.
        const bool expired = nic.ageing && AgeHpavNodes(adapter);
        if (expired || nic.hpav.changed) {
            UpdateHpavDevices(adapter, nic.hpav.changedSeen);
            nic.hpav.changedSeen = false;
            nic.hpav.changed = false;
        }
        // With eDeferUpdates, GhnInfoChanged only sets this flag, and the answers gathered since
        // the last period are published here in one go.
        if (nic.ghn.changed) {
            UpdateGhnDevices(adapter);
            nic.ghn.changed = false;
        }
    }
}

void CKwelMonitor::TickAdapters() {
    if (m_mode & eStopWhenComplete) {
        // Judged before any request of this tick is queued, so a stop sends nothing more.
        size_t complete = 0;
        for (const Adapter& adapter : m_adapters)
            if (adapter.second.isComplete())
                ++complete;
        // With no adapters at all the monitor goes on, as zero complete out of zero is not taken
        // as finished. A single incomplete NIC also keeps it running.
        if (complete > 0 && complete == m_adapters.size()) {
            m_stopped = true;
            return;
        }
    }
    for (Adapter& adapter : m_adapters) {
        RunSchedule(adapter);
        // In C++ the remainder keeps the sign, so negative start ticks count up through zero: -2
        // becomes -1, -1 becomes 0, and 19 wraps to 0.
        adapter.second.tick = (adapter.second.tick + 1) % cTicksPerCycle;
    }
}

// Negative ticks are the start-up phase, which repeats the whole round of requests each period.
// From tick 0 on, the steps are spread over the cycle, with periods between them for answers to
// arrive; ticks without a case send no scheduled requests.
void CKwelMonitor::RunSchedule(Adapter& adapter) {
    const int32_t tick = adapter.second.tick;
    if (tick < 0 || (m_mode & eRescanEachPeriod)) {
        // During start-up the clearing is partial, so the nodes found by earlier broadcasts stay
        // and add up; with eRescanEachPeriod each period starts from a full reset.
        ClearScanResults(adapter, (m_mode & eRescanEachPeriod) != 0);
        SendBroadcasts(adapter);
        SendRemoteHp10Broadcasts(adapter);
        RequestAdditionalHpavInfo(adapter);
        TriggerUnknownHp10(adapter);
        if (tick == -1)
            RetrySpiritDetailedParams(adapter);
        return;
    }
    switch (tick) {
    case 3:
    case 7:
        RetrySpiritDetailedParams(adapter);
        break;
    case 11:
        TriggerUnknownHp10(adapter);
        break;
    case 15:
        // The reset comes before the broadcasts, so their answers fill a fresh scan.
        ClearScanResults(adapter, true);
        SendBroadcasts(adapter);
        break;
    case 19:
        SendRemoteHp10Broadcasts(adapter);
        RequestAdditionalHpavInfo(adapter);
        RetrySpiritDetailedParams(adapter);
        // By now the scan begun at tick 15 has had four periods, so a listed device still missing
        // from it is asked directly.
        AskListedAgain(adapter);
        break;
    default:
        break;
    }
}

// A full clearing starts a new scan; a partial one only lets the HomePlug AV follow-up requests be
// made again.
void CKwelMonitor::ClearScanResults(Adapter& adapter, bool full) {
    NetwAdapter& nic = adapter.second;
    if (full) {
        // The stations keep their standing (and the published local devices their places among
        // the local stations) until their own ageing ends them.
        nic.hp10 = NetwAdapter::HP10(); // not seen, no nodes
        nic.ghn.nodes.clear();
        nic.ghn.locals.clear();
        // This count is the sum over the nodes just cleared and has to fall with them, or RatesFit
        // would refuse new rates. The HomePlug AV nodes keep their rates, so their count is left
        // alone.
        nic.ghn.rateEntries = 0;
        nic.hpav.locals.clear();
    }
    for (auto it = nic.hpav.nodes.begin(); it != nic.hpav.nodes.end();) {
        NetwAdapter::HPAV::Node& node = it->second;
        // The address is copied and the iterator moved on first, because EraseStation below may
        // erase this node together with its key.
        const CMACAddress station = it->first;
        ++it;
        if (full) {
            node.isLocal = false;
            // For the rest of the scan an unknown type stands for not heard yet; AskListedAgain
            // goes by it.
            node.type = CKwelDevice::eTypeUnknown;
            node.peers.clear();
        }
        node.networkInfoRequested = false;
        node.pibOffset = 0;
        node.ethPhyQuery = 0;
        // A node marked as expired is removed only at a full reset and stays through partial ones.
        if (full && node.expired)
            EraseStation(adapter, eFamilyHpav, station);
    }
    if (full) {
        // Both calls need the reset above: ExpireStations skips stations that have a node, and
        // ReleaseLocalStations keeps the places of nodes marked local.
        ExpireStations(adapter);
        ReleaseLocalStations(adapter);
    }
}

// Asks again for published devices that the current scan has not confirmed, so that one lost
// answer need not cost a device its place in the list.
void CKwelMonitor::AskListedAgain(Adapter& adapter) {
    NetwAdapter& nic = adapter.second;
    bool localUnconfirmed = false;
    for (const auto& entry : nic.localDevices) {
        const CMACAddress& local = entry.first;
        const CKwelDevice::teType type = entry.second.device->GetType();
        if (type == CKwelDevice::eTypeSpirit) {
            AskGhnAgain(adapter, local);
            for (const CKwelRemoteDevice& remote : entry.second.device->GetRemoteDevices())
                AskGhnAgain(adapter, remote.GetAddress());
            continue;
        }
        // Other types get no repeat here, nor do these two when Thunder scanning is switched off.
        if ((type != CKwelDevice::eTypeThunder && type != CKwelDevice::eTypePanther) || !(m_mode & eThunder))
            continue;
        auto node = nic.hpav.nodes.find(local);
        const bool heard = node != nic.hpav.nodes.end() && node->second.type != CKwelDevice::eTypeUnknown;
        // The node exists but no answer has marked it local since the reset; one such device is
        // enough to repeat the magic requests for the NIC.
        if (node != nic.hpav.nodes.end() && !node->second.isLocal)
            localUnconfirmed = true;
        if (node != nic.hpav.nodes.end() && node->second.peers.empty())
            node->second.networkInfoRequested = false; // its network information went missing
        // A missing node and a node whose type is still unknown both count as not heard.
        if (!heard)
            AskHpavAgain(adapter, local);
        for (const CKwelRemoteDevice& remote : entry.second.device->GetRemoteDevices()) {
            auto peer = nic.hpav.nodes.find(remote.GetAddress());
            if (peer == nic.hpav.nodes.end() || peer->second.type == CKwelDevice::eTypeUnknown)
                AskHpavAgain(adapter, remote.GetAddress());
        }
    }
    if (localUnconfirmed) {
        // The next version answer sends the magic request again.
        nic.hpav.magicReadSent = false;
        nic.hpav.magicAttributesSent = false;
    }
}

void CKwelMonitor::AskHpavAgain(Adapter& adapter, const CMACAddress& device) {
    debug_outside_from(LogSource(adapter.first), "[kwel] TX Thunder GetVersion %s (not heard in this scan)\n",
                       LogMac(device).c_str());
    Queue<HomePlugAvMMEs::ThunderGetVersion::CRequest>(adapter, device, 0u);
}

void CKwelMonitor::AskGhnAgain(Adapter& adapter, const CMACAddress& device) {
    // A full reset clears the G.hn nodes, so a node here means the station was heard or named
    // since then and needs no repeat.
    if (!(m_mode & eSpirit) || adapter.second.ghn.nodes.count(device))
        return;
    debug_outside_from(LogSource(adapter.first),
                       "[kwel] TX Spirit LCMP HgfTopoTable %s (not heard in this scan)\n",
                       LogMac(device).c_str());
    // The request carries the scan's transaction id because OnLCMPReadTopoTableConfirm drops
    // answers with any other.
    Queue<GhnMMs::LCMP::ReadTopoTable::CRequest>(adapter, device, cGhnScanTransaction);
}

// Queues one discovery request per protocol switched on in m_mode. Nothing is sent here;
// SendQueuedPackets spreads the frames over the beats.
void CKwelMonitor::SendBroadcasts(Adapter& adapter) {
    // Clearing both marks lets the magic requests go out again in this round.
    adapter.second.hpav.magicReadSent = false;
    adapter.second.hpav.magicAttributesSent = false;
    const CMACAddress all = CMACAddress::Broadcast();
    const std::string nic = LogMac(adapter.first);
    if (m_mode & eHomePlug10) {
        debug("[kwel] ## sending Int51 NetStat broadcast on %s\n", nic.c_str());
        Queue<HomePlugMMEs::Int51NetStat::CRequest>(adapter, all);
    }
    if (m_mode & eTurbo) {
        debug("[kwel] ## sending Turbo DevDsc broadcast on %s\n", nic.c_str());
        Queue<HomePlugMMEs::TurboDeviceDescription::CRequest>(adapter, all);
    }
    if (m_mode & eThunder) {
        debug("[kwel] ## sending Thunder GetVersion broadcast on %s\n", nic.c_str());
        Queue<HomePlugAvMMEs::ThunderGetVersion::CRequest>(adapter, all, 0u);
    }
    if (m_mode & eGigle) {
        debug("[kwel] ## sending Gigle Discovery broadcast on %s\n", nic.c_str());
        Queue<HomePlugAvMMEs::GigleDiscovery::CRequest>(adapter, all);
    }
    if (m_mode & eSpirit) {
        debug("[kwel] ## sending Spirit LCMP HgfTopoTable broadcast on %s\n", nic.c_str());
        Queue<GhnMMs::LCMP::ReadTopoTable::CRequest>(adapter, all, cGhnScanTransaction);
    }
}

void CKwelMonitor::SendRemoteHp10Broadcasts(Adapter& adapter) {
    // A full reset clears `seen`, so these broadcasts wait until HomePlug 1.0 has been noticed
    // again in the current scan.
    if (!adapter.second.hp10.seen)
        return;
    const CMACAddress all = CMACAddress::Broadcast();
    const std::string nic = LogMac(adapter.first);
    if (m_mode & (eHomePlug10 | eTurbo)) {
        debug("[kwel] ## sending StatReq broadcast on %s\n", nic.c_str());
        Queue<HomePlugMMEs::ParamsAndStats::CRequest>(adapter, all);
        debug("[kwel] ## sending Turbo ChannelCapacitiesTx broadcast on %s\n", nic.c_str());
        Queue<HomePlugMMEs::TurboChannelCapacities::CRequest>(adapter, all, static_cast<unsigned char>(1));
    }
    if (m_mode & eTarvo) {
        debug("[kwel] ## sending Tarvo WhoIsThere broadcast on %s\n", nic.c_str());
        Queue<Tarvo::CWhoIsThere>(adapter, all, cIpv4Broadcast, cIpv4Any);
    }
}

// Sends direct requests to two groups: scan nodes not yet published, and published remotes whose
// counter has reached remotePoll.
void CKwelMonitor::TriggerUnknownHp10(Adapter& adapter) {
    NetwAdapter& nic = adapter.second;
    if (!nic.hp10.seen || !(m_mode & (eHomePlug10 | eTurbo)))
        return;
    auto published = [&](const CMACAddress& station) {
        // A station counts as published either as a local device or as a remote of one.
        if (nic.localDevices.count(station))
            return true;
        for (const auto& local : nic.localDevices)
            if (local.second.remotes.count(station))
                return true;
        return false;
    };
    for (const auto& entry : nic.hp10.nodes) {
        const NetwAdapter::HP10::Node& node = entry.second;
        // A bare node is not enough: it must have answered a StatReq, be marked Turbo or have been
        // reported by a peer before a frame is spent on it.
        if (!(node.answeredStatReq || node.isTurbo || node.reportedByPeer) || published(entry.first))
            continue;
        debug_outside_from(LogSource(adapter.first), "[kwel] ## sending StatReq to unknown device: %s\n",
                           LogMac(entry.first).c_str());
        Queue<HomePlugMMEs::ParamsAndStats::CRequest>(adapter, entry.first);
    }
    for (const auto& local : nic.localDevices) {
        for (const auto& remote : local.second.remotes) {
            if (remote.second < m_timings.remotePoll)
                continue;
            debug_outside_from(LogSource(adapter.first), "[kwel] ## sending StatReq to remote device: %s\n",
                               LogMac(remote.first).c_str());
            Queue<HomePlugMMEs::ParamsAndStats::CRequest>(adapter, remote.first);
        }
    }
}

// Returns true while a queue still holds frames, which makes Drumbeat come back after `pace`
// instead of waiting for the next period.
bool CKwelMonitor::SendQueuedPackets() {
    // At least one frame per NIC and beat, and a larger share of a longer queue.
    const uint64_t divisor = 4 * m_timings.period / m_timings.pace;
    bool remaining = false;
    for (Adapter& adapter : m_adapters) {
        CSendQueue& queue = adapter.second.sendQueue;
        if (queue.Empty())
            continue;
        // With a period of 1000 and a pace of 50 the divisor is 80, so 79 waiting frames send 1
        // and 100 send 2. As long as the pace is no longer than the period the divisor is at least
        // 4, and the loop cannot pop more frames than the queue holds.
        for (uint64_t k = queue.Size() / divisor + 1; k > 0; --k)
            m_packetInterface.SendPacket(adapter.first, *queue.Pop());
        if (!queue.Empty())
            remaining = true;
    }
    return remaining;
}

// Gives the earliest time noted for the station in the NIC's registers, audio included, or cNone
// when none of them has one.
uint64_t CKwelMonitor::SinceOf(const Adapter& adapter, const CMACAddress& station) const {
    static_assert(CStationRanks::Register::cNone == CSendQueue::cNone, "one mark for no standing");
    const uint64_t now = m_ranks->Clock()->Now();
    // Starting from cNone works only because it compares greater than any real time, so the first
    // time found replaces it.
    uint64_t earliest = CSendQueue::cNone;
    for (int family = 0; family <= cAudioRanks; ++family)
        earliest = std::min(earliest, m_ranks->Of(adapter.first, family).Since(station, now));
    return earliest;
}

// Copies the current standings into the published devices. It leaves m_changed alone, so a
// standing that merely grew does not call the observer.
void CKwelMonitor::RefreshStandings() {
    // The clock is read once, so all standings are measured at the same moment and can be
    // compared.
    const uint64_t now = m_ranks->Clock()->Now();
    for (Adapter& adapter : m_adapters) {
        NetwAdapter& nic = adapter.second;
        for (auto& entry : nic.localDevices) {
            LocalDevice& local = entry.second;
            local.device->m_standing = nic.localStations[local.family].Standing(entry.first, now);
            // A remote's standing comes from the table of the local device it is listed under, not
            // from the NIC's scan table.
            for (CKwelRemoteDevice& remote : local.device->m_remoteDevices)
                remote.m_standing = local.remoteStandings.Standing(remote.GetAddress(), now);
        }
    }
}
