// HomePlug 1.0 and Turbo discovery: the network statistics, device descriptions and
// channel capacities that publish first-generation adapters directly, without scan nodes
// of their own, and the statistics answers that identify stations.
#include "log/debug.h"
#include "mme/HomePlug10Messages.h"
#include "monitor/CKwelMonitor.h"
#include "monitor/MonitorLog.h"

using namespace HomePlugMMEs;
using KwelMonitorDetail::LogMac;
using KwelMonitorDetail::LogSource;
using KwelMonitorDetail::LogText;

namespace {

const CKwelDevice::teType cHomePlug10 = CKwelDevice::eTypeHomePlug10;
const CKwelDevice::teType cTurbo = CKwelDevice::eTypeTurbo;
const CKwelDevice::teType cUnknown = CKwelDevice::eTypeUnknown;

} // namespace

// Only the rates towards the peer are known on the HomePlug 1.0 paths.
void CKwelMonitor::UpdateHp10Link(Adapter& adapter, LocalDevice& local, const CMACAddress& peer, bool turbo,
                                  double txRate, double txCodedRate) {
    // The type goes in as Turbo or unknown, never as HomePlug 1.0 directly. Only if the device is
    // still unknown after this call does it become HomePlug 1.0, so a more specific type it
    // already holds is not overwritten by a link answer.
    CKwelRemoteDevice* published = UpdateRemoteDevice(adapter, local, peer, turbo ? cTurbo : cUnknown, true);
    if (!published)
        return;
    CKwelRemoteDevice& remote = *published;
    if (remote.m_type == cUnknown)
        UpdateValue(remote.m_type, cHomePlug10, m_changed);
    // Changes gather in the member m_changed, so a caller can update many links in a loop and call
    // NotifyObserver once at the end.
    UpdateValue(remote.m_txRate, txRate, m_changed);
    UpdateValue(remote.m_txCodedRate, txCodedRate, m_changed);
}

// Publishes nothing and notifies nobody. It leaves a mark on the node, which
// OnTurboChannelCapacitiesResponse later reads to decide whether a listed peer may be shown with
// its rates.
void CKwelMonitor::OnParamsAndStatsResponse(const CMACAddress& nic,
                                            const ParamsAndStats::CResponse& response) {
    Adapter* adapter = FindAdapter(nic);
    if (!adapter)
        return;
    const CMACAddress station = response.GetAddress();
    debug_outside_from(LogSource(nic), "[kwel] RX StatRsp %s\n", LogMac(station).c_str());
    if (NetwAdapter::HP10::Node* node = Hp10Node(*adapter, station))
        node->answeredStatReq = true;
}

// The answering station is published as a local device first, because the links need it as their
// owner. Each destination then takes one of two ways: with a valid tone map it becomes a link with
// rates, without one it only gets a mark on its node.
void CKwelMonitor::OnInt51NetStatResponse(const CMACAddress& nic, const Int51NetStat::CResponse& response) {
    Adapter* adapter = FindAdapter(nic);
    if (!adapter)
        return;
    const CMACAddress station = response.GetAddress();
    debug_outside_from(LogSource(nic), "[kwel] RX Int51 NetStat %s\n", LogMac(station).c_str());
    NetwAdapter::HP10& hp10 = adapter->second.hp10;
    hp10.seen = true;
    LocalDevice* local = UpdateLocalDevice(*adapter, station, cHomePlug10, true, 0);
    if (!local)
        return;
    for (const Int51NetStat::Destination& destination : response.GetDestinations()) {
        const CMACAddress peer = destination.GetAddress();
        if (!peer)
            continue;
        if (!destination.IsToneMapValid()) {
            // Listed, but not yet identified: the unknown-station poll asks it.
            if (NetwAdapter::HP10::Node* node = Hp10Node(*adapter, peer, false))
                node->reportedByPeer = true;
            continue;
        }
        // A plain find, so a peer without a node gets none here and counts as not Turbo.
        // UpdateHp10Link then receives false and settles on HomePlug 1.0 if the type is still
        // unknown.
        auto node = hp10.nodes.find(peer);
        const bool turbo = node != hp10.nodes.end() && node->second.isTurbo;
        UpdateHp10Link(*adapter, *local, peer, turbo, destination.GetTxRawRate(),
                       destination.GetTxCodedRate());
    }
    NotifyObserver(false);
}

// A remote answer can only refine a device that some local device already lists, while a local
// answer publishes the station itself. The two parts are joined with a space even when one is
// empty, so an empty manufacturer and product "X" give " X".
void CKwelMonitor::OnTurboDeviceDescriptionResponse(const CMACAddress& nic,
                                                    const TurboDeviceDescription::CResponse& response) {
    Adapter* adapter = FindAdapter(nic);
    if (!adapter)
        return;
    const CMACAddress station = response.GetAddress();
    const std::string manufacturer = response.GetManufacturer();
    const std::string product = response.GetProductName();
    const std::string description = manufacturer + " " + product;
    if (response.IsRemote()) {
        debug_outside_from(LogSource(nic), "[kwel] RX Turbo DevDsc R %s: %s %s\n", LogMac(station).c_str(),
                           LogText(manufacturer).c_str(), LogText(product).c_str());
        // Described under the first local device that lists it; a station no local device
        // lists yet becomes Turbo when a later answer names it.
        for (auto& entry : adapter->second.localDevices) {
            if (!entry.second.remotes.count(station))
                continue;
            CKwelRemoteDevice* remote = UpdateRemoteDevice(*adapter, entry.second, station, cTurbo, true);
            if (remote)
                UpdateValue(remote->m_manufacturingString, description, m_changed);
            break;
        }
        // Set whether or not the loop above found a device listing the station. This mark makes
        // the later link answers pass turbo as true to UpdateHp10Link.
        if (NetwAdapter::HP10::Node* node = Hp10Node(*adapter, station))
            node->isTurbo = true;
    } else {
        debug_outside_from(LogSource(nic), "[kwel] RX Turbo DevDsc L %s: %s %s\n", LogMac(station).c_str(),
                           LogText(manufacturer).c_str(), LogText(product).c_str());
        adapter->second.hp10.seen = true;
        if (LocalDevice* local = UpdateLocalDevice(*adapter, station, cTurbo, true, 0))
            UpdateValue(local->device->m_manufacturingString, description, m_changed);
    }
    NotifyObserver(false);
}

void CKwelMonitor::OnTurboChannelCapacitiesResponse(const CMACAddress& nic,
                                                    const TurboChannelCapacities::CResponse& response) {
    Adapter* adapter = FindAdapter(nic);
    if (!adapter)
        return;
    const CMACAddress station = response.GetAddress();
    // The station must already be in localDevices, so an answer that arrives before the station is
    // published as local is dropped whole.
    auto local = adapter->second.localDevices.find(station);
    if (local == adapter->second.localDevices.end())
        return; // only a local device's view of its links counts
    debug_outside_from(LogSource(nic), "[kwel] RX Turbo ChannelCapacitiesTx %s\n", LogMac(station).c_str());
    for (const TurboChannelCapacities::TxCap& capacity : response.GetTxCapacities()) {
        const CMACAddress peer = capacity.GetAddress();
        NetwAdapter::HP10::Node* node = Hp10Node(*adapter, peer, false);
        if (!node)
            continue;
        // A peer counts as identified once it has answered a statistics request or described
        // itself as Turbo. Until then it is only marked and its rates are dropped; after a
        // ParamsAndStats answer, the next capacities answer publishes it, as HomePlug 1.0 if its
        // type is still unknown.
        if (!node->answeredStatReq && !node->isTurbo) {
            node->reportedByPeer = true;
            continue;
        }
        UpdateHp10Link(*adapter, local->second, peer, node->isTurbo, capacity.GetRawTxRate(),
                       capacity.GetCodedTxRate());
    }
    NotifyObserver(false);
}
