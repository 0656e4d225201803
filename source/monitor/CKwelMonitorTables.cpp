// The device tables: finding and creating published devices, the unseen counters that
// make them vanish, and the ageing of the scan values.
#include "log/debug.h"
#include "monitor/CKwelMonitor.h"
#include "monitor/MonitorLog.h"
#include "monitor/MonitorScan.h"

using KwelMonitorDetail::LogMac;

namespace {

const char cRemoteTable[] = "remote devices per local device";

} // namespace

// Finds the published device for a station or creates it, and returns null if the station cannot
// be claimed. start is the value its unseen counter begins with, and returns to on a reset. The
// returned pointer refers to the index entry and must not be used after that entry is erased.
CKwelMonitor::LocalDevice* CKwelMonitor::UpdateLocalDevice(Adapter& adapter, const CMACAddress& device,
                                                           CKwelDevice::teType type, bool reset,
                                                           int32_t start) {
    const CMACAddress& nic = adapter.first;
    auto& index = adapter.second.localDevices;
    auto entry = index.find(device);
    if (entry == index.end()) {
        const Family family = FamilyOf(type);
        // Claimed before any table is touched, so a refusal leaves everything as it was.
        // EraseLocalDevice gives the claim back.
        if (!ClaimLocalStation(adapter, family, device))
            return nullptr;
        m_changed = true;
        debug("[kwel] ++ local device found: %s [%d]\n", LogMac(device).c_str(), start);
        // The iterator is kept in the index entry and used later to erase the device, so
        // m_localDevices must be a container whose iterators survive other insertions and
        // removals.
        auto element = m_localDevices.insert(
            KwelMonitorDetail::InsertionPoint(m_localDevices, nic, device),
            CKwelLocalDevice(nic, device, type, "", "", "", "", 0, 0, CKwelDevice::EthState(),
                             CMACAddress::Null(), ByteString(), 0, CKwelLocalDevice::RemoteList()));
        StandingTable& locals = adapter.second.localStations[family];
        // Published first, so that the standing copied into the device below is the one that
        // results from it.
        locals.Publish(device, Ms(m_timings.localVanish));
        element->m_standing = locals.Standing(device);
        // Its remotes stand as the stations of its family on the NIC.
        return &index.emplace(device, LocalDevice{start, element, {}, family, TableOf(nic, family)})
                    .first->second;
    }
    // RemoveDevices tests the counter for equality with the limit, so start has to lie below
    // localVanish. A negative start buys extra rounds: from -2 with a limit of 3, the device goes
    // on the fifth count.
    if (reset) {
        entry->second.unseen = start;
        adapter.second.localStations[entry->second.family].Hear(device, adapter.second.ageClock,
                                                                Ms(m_timings.localVanish));
    }
    // A caller that does not know the type passes eTypeUnknown, which must not overwrite a type
    // learned earlier.
    if (type != CKwelDevice::eTypeUnknown)
        UpdateValue(entry->second.device->m_type, type, m_changed);
    return &entry->second;
}

// RemotePosition yields either the device or the place where it belongs, so inserting there keeps
// the list in order. Returns null when the list is full and nothing gives way. The pointer refers
// into the list and should not be kept across later changes to it.
CKwelRemoteDevice* CKwelMonitor::UpdateRemoteDevice(Adapter& adapter, LocalDevice& local,
                                                    const CMACAddress& device, CKwelDevice::teType type,
                                                    bool reset) {
    auto& remotes = local.device->m_remoteDevices;
    auto position = local.device->RemotePosition(device);
    if (position == remotes.end() || position->GetAddress() != device) {
        // At the limit a newcomer gets in only by displacing the remote GivingWay names; without a
        // victim it is turned away and nothing changes.
        if (remotes.size() >= m_limits.remotes) {
            const auto victim = GivingWay(adapter, local.remoteStandings, device, cRemoteTable, device);
            if (!victim)
                return nullptr;
            debug("[kwel] -- remote device displaced: %s\n", LogMac(*victim).c_str());
            m_changed = true;
            EraseRemoteDevice(local, *victim);
            // The removal may have shifted the list or invalidated the old position, so the place
            // is looked up again.
            position = local.device->RemotePosition(device);
        }
        position = remotes.insert(position, CKwelRemoteDevice(device, type, "", "", "", "", 0, 0,
                                                              CKwelDevice::EthState(), 0, 0, 0, 0, "unknown",
                                                              "unknown", RateMap(), MACSet()));
        // The order counts: the station is admitted, then published, and only then is its standing
        // copied into the device.
        local.remoteStandings.Admit(device, adapter.second.ageClock);
        local.remoteStandings.Publish(device, Ms(m_timings.remoteVanish));
        position->m_standing = local.remoteStandings.Standing(device);
        m_changed = true;
        debug("[kwel] ++ remote device found: %s\n", LogMac(device).c_str());
    } else if (type != CKwelDevice::eTypeUnknown) {
        UpdateValue(position->m_type, type, m_changed);
    }
    // A remote created without reset gets no entry in local.remotes, and RemoveDevices counts only
    // the entries there.
    if (reset)
        RenewRemoteDevice(adapter, local, device);
    return &*position;
}

// Renews both records of a remote's freshness together: the counter that RemoveDevices compares
// with its limit and the standing handed to GivingWay when the list is full. Renewing just one
// would let them disagree.
void CKwelMonitor::RenewRemoteDevice(Adapter& adapter, LocalDevice& local, const CMACAddress& device) {
    // Only a confirmation starts (or restarts) a remote's unseen counter.
    local.remotes[device] = 0;
    local.remoteStandings.Hear(device, adapter.second.ageClock, Ms(m_timings.remoteVanish));
}

// Copies a link's rates into the published remote and notes any difference in m_changed. With
// paths false, the remote keeps the path values it already has.
void CKwelMonitor::CopyLink(const CKwelDataRates& link, bool paths, CKwelRemoteDevice& remote) {
    UpdateValue(remote.m_txRate, link.m_txRate, m_changed);
    UpdateValue(remote.m_rxRate, link.m_rxRate, m_changed);
    UpdateValue(remote.m_txCodedRate, link.m_txCodedRate, m_changed);
    UpdateValue(remote.m_rxCodedRate, link.m_rxCodedRate, m_changed);
    if (paths) {
        UpdateValue(remote.m_txPath, link.m_txPath, m_changed);
        UpdateValue(remote.m_rxPath, link.m_rxPath, m_changed);
    }
}

// Works in two modes. An empty set means one ageing round: counters rise and devices reaching
// their limit vanish. A filled set removes the named addresses on all adapters and leaves the
// counters alone.
void CKwelMonitor::RemoveDevices(const MACSet& devices) {
    auto named = [&](const CMACAddress& mac) { return devices.count(mac) != 0; };
    for (Adapter& adapter : m_adapters) {
        NetwAdapter& nic = adapter.second;
        // An adapter whose ageing flag is off keeps its counters where they are, so its devices do
        // not come closer to vanishing.
        const bool count = devices.empty() && nic.ageing;
        for (auto local = nic.localDevices.begin(); local != nic.localDevices.end();) {
            LocalDevice& entry = local->second;
            if (count)
                ++entry.unseen;
            // Tested after the increment: from 0 with a limit of 3, the device survives two rounds
            // and goes in the third.
            if (entry.unseen == m_timings.localVanish || named(local->first)) {
                m_changed = true;
                debug("[kwel] -- local device vanished: %s\n", LogMac(local->first).c_str());
                // The erased entry held the remotes too, so the loop goes on from the returned
                // iterator without visiting them.
                local = EraseLocalDevice(adapter, local);
                continue;
            }
            for (auto remote = entry.remotes.begin(); remote != entry.remotes.end();) {
                // Copied because EraseRemoteDevice removes the element that holds the key, while
                // the address is still needed.
                const CMACAddress mac = remote->first;
                if (count)
                    ++remote->second;
                const bool vanished = remote->second == m_timings.remoteVanish || named(mac);
                // Advanced before the removal below, which would invalidate an iterator still on
                // that element. The audio loop follows the same pattern.
                ++remote;
                if (vanished) {
                    m_changed = true;
                    debug("[kwel] -- remote device vanished: %s\n", LogMac(mac).c_str());
                    EraseRemoteDevice(entry, mac);
                }
            }
            ++local;
        }
        for (auto audio = nic.audioDevices.begin(); audio != nic.audioDevices.end();) {
            const CMACAddress mac = audio->first;
            if (count)
                ++audio->second.unseen;
            const bool vanished = audio->second.unseen == m_timings.audioVanish || named(mac);
            ++audio;
            if (vanished) {
                m_changed = true;
                debug("[kwel] -- audio device vanished: %s\n", LogMac(mac).c_str());
                EraseAudioDevice(adapter, mac);
            }
        }
        // Does nothing in an ageing round. The caller gives addresses without a family, so the
        // station is erased from all three.
        for (const CMACAddress& mac : devices)
            for (Family family : {eFamilyHp10, eFamilyHpav, eFamilyGhn})
                EraseStation(adapter, family, mac);
    }
}

// Undoes UpdateLocalDevice: the published device goes first, since its iterator is stored in the
// index entry, then the entry, the publication and finally the claim. Returns the following entry
// so that RemoveDevices can continue its loop.
CKwelMonitor::LocalIndex::iterator CKwelMonitor::EraseLocalDevice(Adapter& adapter,
                                                                  LocalIndex::iterator local) {
    NetwAdapter& nic = adapter.second;
    // Address and family are copied because the entry they come from is gone before their last
    // use.
    const CMACAddress device = local->first;
    const Family family = local->second.family;
    m_localDevices.erase(local->second.device);
    auto next = nic.localDevices.erase(local);
    nic.localStations[family].Unpublish(device);
    ReleaseLocalStation(adapter, family, device);
    return next;
}

// A remote is recorded in three places, which have to be cleared together. device must not refer
// to a key inside these tables, because it is read again after the first removals.
void CKwelMonitor::EraseRemoteDevice(LocalDevice& local, const CMACAddress& device) {
    local.device->RemoveRemoteDevice(device);
    local.remotes.erase(device);
    local.remoteStandings.Erase(device);
}

void CKwelMonitor::RemoveFromDeviceLists(const CMACAddress& device) {
    RemoveFromDeviceLists(MACSet{device});
}

void CKwelMonitor::RemoveFromDeviceLists(const MACSet& devices) {
    if (devices.empty())
        return; // an empty set would age the tables instead
    RemoveDevices(devices);
    NotifyObserver(true);
}

// Ages each node's values by one round and returns whether any of them expired. Nodes are only
// marked here, not removed.
bool CKwelMonitor::AgeHpavNodes(Adapter& adapter) {
    const int32_t maximum = m_timings.expireAge;
    bool expired = false;
    size_t rateEntries = 0; // counted afresh: expired rates are gone
    for (auto& entry : adapter.second.hpav.nodes) {
        NetwAdapter::HPAV::Node& node = entry.second;
        // Reset for each node, while expired gathers over the whole adapter.
        bool alive = false;
        AgeValue(node.version, maximum, alive, expired);
        AgeValue(node.manufacturer, maximum, alive, expired);
        AgeValue(node.userDeviceName, maximum, alive, expired);
        AgeValue(node.userNetworkName, maximum, alive, expired);
        AgeValue(node.serialNumber, maximum, alive, expired);
        AgeValue(node.revision, maximum, alive, expired);
        AgeValue(node.rates, maximum, alive, expired);
        AgeValue(node.ethState, maximum, alive, expired);
        AgeValue(node.ccoAddress, maximum, alive, expired);
        AgeValue(node.bridged, maximum, alive, expired);
        AgeValue(node.nid, maximum, alive, expired);
        AgeValue(node.snid, maximum, alive, expired);
        AgeValue(node.tei, maximum, alive, expired);
        AgeValue(node.securityLevel, maximum, alive, expired);
        // One value still alive is enough to keep the node from being marked.
        node.expired = !alive;
        rateEntries += node.rates.get().size();
    }
    adapter.second.hpav.rateEntries = rateEntries;
    return expired;
}

// Withdraws the adapter's published devices before its entry goes, because the iterators needed to
// erase them are stored in that entry. Returns the next adapter so that a caller can remove while
// looping.
CKwelMonitor::AdapterMap::iterator CKwelMonitor::RemoveAdapter(AdapterMap::iterator adapter) {
    NetwAdapter& nic = adapter->second;
    if (!nic.localDevices.empty())
        m_changed = true;
    for (auto& local : nic.localDevices)
        m_localDevices.erase(local.second.device);
    for (auto& audio : nic.audioDevices)
        m_audioDevices.erase(audio.second.device);
    debug("[kwel] ## adapter removed: %s\n", LogMac(adapter->first).c_str());
    nic.sendQueue.Clear(); // frees the frames unsent
    return m_adapters.erase(adapter);
}

// serialNumber is left out on purpose of the check's use: it is requested only for one firmware
// prefix, and requiring it would keep other stations incomplete. A value that is set but empty
// counts as known.
bool CKwelMonitor::NetwAdapter::HPAV::Node::infoIsComplete() const {
    return version.is_set() && manufacturer.is_set() && userDeviceName.is_set() && userNetworkName.is_set() &&
           revision.is_set() && rates.is_set() && ethState.is_set() && ccoAddress.is_set() &&
           bridged.is_set() && nid.is_set() && snid.is_set() && tei.is_set() && securityLevel.is_set();
}

// An adapter without nodes counts as complete.
bool CKwelMonitor::NetwAdapter::HPAV::nodesAreComplete() const {
    for (const auto& node : nodes)
        if (!node.second.infoIsComplete())
            return false;
    return true;
}

// A negative tick makes the adapter incomplete whatever its nodes hold, so empty node tables alone
// do not pass as a finished scan.
bool CKwelMonitor::NetwAdapter::isComplete() const {
    return tick >= 0 && hpav.nodesAreComplete() && ghn.nodesAreComplete();
}
