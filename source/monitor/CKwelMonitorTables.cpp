// The device tables: finding and creating published devices, the unseen counters that
// make them vanish, and the ageing of the scan values.
#include "log/debug.h"
#include "monitor/CKwelMonitor.h"
#include "monitor/MonitorLog.h"
#include "monitor/MonitorScan.h"

using KwelMonitorDetail::LogMac;

CKwelMonitor::LocalDevice& CKwelMonitor::UpdateLocalDevice(Adapter& adapter, const CMACAddress& device,
                                                           CKwelDevice::teType type, bool reset,
                                                           int32_t start) {
    const CMACAddress& nic = adapter.first;
    auto& index = adapter.second.localDevices;
    auto entry = index.find(device);
    if (entry == index.end()) {
        m_changed = true;
        debug_outside("[kwel] ++ local device found: %s [%d]\n", LogMac(device).c_str(), start);
        auto element = m_localDevices.insert(
            KwelMonitorDetail::InsertionPoint(m_localDevices, nic, device),
            CKwelLocalDevice(nic, device, type, "", "", "", "", 0, 0, CKwelDevice::EthState(),
                             CMACAddress::Null(), ByteString(), 0, CKwelLocalDevice::RemoteList()));
        return index.emplace(device, LocalDevice{start, element, {}}).first->second;
    }
    if (reset)
        entry->second.unseen = start;
    if (type != CKwelDevice::eTypeUnknown)
        UpdateValue(entry->second.device->m_type, type, m_changed);
    return entry->second;
}

CKwelRemoteDevice& CKwelMonitor::UpdateRemoteDevice(LocalDevice& local, const CMACAddress& device,
                                                    CKwelDevice::teType type, bool reset) {
    auto& remotes = local.device->m_remoteDevices;
    auto position = local.device->RemotePosition(device);
    if (position == remotes.end() || position->GetAddress() != device) {
        position = remotes.insert(position, CKwelRemoteDevice(device, type, "", "", "", "", 0, 0,
                                                              CKwelDevice::EthState(), 0, 0, 0, 0, "unknown",
                                                              "unknown", RateMap(), MACSet()));
        m_changed = true;
        debug_outside("[kwel] ++ remote device found: %s\n", LogMac(device).c_str());
    } else if (type != CKwelDevice::eTypeUnknown) {
        UpdateValue(position->m_type, type, m_changed);
    }
    // Only a confirmation starts (or restarts) a remote's unseen counter.
    if (reset)
        local.remotes[device] = 0;
    return *position;
}

void CKwelMonitor::RemoveDevices(const MACSet& devices) {
    const bool count = devices.empty();
    auto named = [&](const CMACAddress& mac) { return devices.count(mac) != 0; };
    for (Adapter& adapter : m_adapters) {
        NetwAdapter& nic = adapter.second;
        for (auto local = nic.localDevices.begin(); local != nic.localDevices.end();) {
            LocalDevice& entry = local->second;
            if (count)
                ++entry.unseen;
            if (entry.unseen == m_timings.localVanish || named(local->first)) {
                m_changed = true;
                debug_outside("[kwel] -- local device vanished: %s\n", LogMac(local->first).c_str());
                m_localDevices.erase(entry.device);
                local = nic.localDevices.erase(local);
                continue;
            }
            for (auto remote = entry.remotes.begin(); remote != entry.remotes.end();) {
                if (count)
                    ++remote->second;
                if (remote->second == m_timings.remoteVanish || named(remote->first)) {
                    m_changed = true;
                    debug_outside("[kwel] -- remote device vanished: %s\n", LogMac(remote->first).c_str());
                    entry.device->RemoveRemoteDevice(remote->first);
                    remote = entry.remotes.erase(remote);
                } else {
                    ++remote;
                }
            }
            ++local;
        }
        for (auto audio = nic.audioDevices.begin(); audio != nic.audioDevices.end();) {
            if (count)
                ++audio->second.unseen;
            if (audio->second.unseen == m_timings.audioVanish || named(audio->first)) {
                m_changed = true;
                debug_outside("[kwel] -- audio device vanished: %s\n", LogMac(audio->first).c_str());
                m_audioDevices.erase(audio->second.device);
                audio = nic.audioDevices.erase(audio);
            } else {
                ++audio;
            }
        }
        for (const CMACAddress& mac : devices) {
            nic.hp10.nodes.erase(mac);
            nic.hpav.nodes.erase(mac);
            nic.ghn.nodes.erase(mac);
        }
    }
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

bool CKwelMonitor::AgeHpavNodes(Adapter& adapter) {
    const int32_t maximum = m_timings.expireAge;
    bool expired = false;
    for (auto& entry : adapter.second.hpav.nodes) {
        NetwAdapter::HPAV::Node& node = entry.second;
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
        node.expired = !alive;
    }
    return expired;
}

void CKwelMonitor::NodeTableFull(Adapter& adapter) {
    if (!adapter.second.nodeTableFullLogged)
        debug("[kwel] ## too many stations on %s: answers of further stations are dropped\n",
              LogMac(adapter.first).c_str());
    adapter.second.nodeTableFullLogged = true;
}

template <class Map>
typename Map::mapped_type* CKwelMonitor::FindOrInsertNode(Adapter& adapter, Map& nodes,
                                                          const CMACAddress& station) {
    auto it = nodes.find(station);
    if (it != nodes.end())
        return &it->second;
    if (nodes.size() >= cMaxNodesPerAdapter) {
        NodeTableFull(adapter);
        return nullptr;
    }
    return &nodes[station];
}

CKwelMonitor::NetwAdapter::HPAV::Node* CKwelMonitor::HpavNode(Adapter& adapter, const CMACAddress& station) {
    return FindOrInsertNode(adapter, adapter.second.hpav.nodes, station);
}

CKwelMonitor::NetwAdapter::HP10::Node* CKwelMonitor::Hp10Node(Adapter& adapter, const CMACAddress& station) {
    return FindOrInsertNode(adapter, adapter.second.hp10.nodes, station);
}

CKwelMonitor::NetwAdapter::GHN::Node* CKwelMonitor::GhnNode(Adapter& adapter, const CMACAddress& station) {
    return FindOrInsertNode(adapter, adapter.second.ghn.nodes, station);
}

CKwelMonitor::AdapterMap::iterator CKwelMonitor::RemoveAdapter(AdapterMap::iterator adapter) {
    NetwAdapter& nic = adapter->second;
    if (!nic.localDevices.empty())
        m_changed = true;
    for (auto& local : nic.localDevices)
        m_localDevices.erase(local.second.device);
    for (auto& audio : nic.audioDevices)
        m_audioDevices.erase(audio.second.device);
    debug("[kwel] ## adapter removed: %s\n", LogMac(adapter->first).c_str());
    nic.sendQueue.clear(); // frees the frames unsent
    return m_adapters.erase(adapter);
}

bool CKwelMonitor::NetwAdapter::HPAV::Node::infoIsComplete() const {
    return version.is_set() && manufacturer.is_set() && userDeviceName.is_set() && userNetworkName.is_set() &&
           revision.is_set() && rates.is_set() && ethState.is_set() && ccoAddress.is_set() &&
           bridged.is_set() && nid.is_set() && snid.is_set() && tei.is_set() && securityLevel.is_set();
}

bool CKwelMonitor::NetwAdapter::HPAV::nodesAreComplete() const {
    for (const auto& node : nodes)
        if (!node.second.infoIsComplete())
            return false;
    return true;
}

bool CKwelMonitor::NetwAdapter::isComplete() const {
    return tick >= 0 && hpav.nodesAreComplete() && ghn.nodesAreComplete();
}
