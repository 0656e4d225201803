// The caps of the tables that answers from the Ethernet segment fill, per NIC and chip
// family, and what gives way when one is full: the scan nodes heard from longest ago, the
// local and remote devices confirmed longest ago. Any host on the segment may pose as an
// adapter; a flood of invented stations keeps the tables at their caps and a real adapter
// that answers again gets its place back.
#include "log/debug.h"
#include "monitor/CKwelMonitor.h"
#include "monitor/MonitorLog.h"
#include "monitor/MonitorScan.h"

#include <cstdint>
#include <iterator>
#include <utility>

using KwelMonitorDetail::eAskedOnly;
using KwelMonitorDetail::eLocal;
using KwelMonitorDetail::LogMac;

namespace {

const char* const cLocalTables[CKwelMonitor::cFamilies] = {
    "HomePlug AV local stations",
    "G.hn local stations",
    "HomePlug 1.0 local stations",
};
const char cHpavNodes[] = "HomePlug AV scan nodes";
const char cGhnNodes[] = "G.hn scan nodes";
const char cHp10Nodes[] = "HomePlug 1.0 scan nodes";
const char cHpavRates[] = "HomePlug AV rate entries";
const char cGhnRates[] = "G.hn rate entries";
const char cRemoteDevices[] = "remote devices per local device";
const char cStationRates[] = "rate entries per station";
const char cBridged[] = "bridged addresses per station";

} // namespace

CKwelMonitor::Family CKwelMonitor::FamilyOf(CKwelDevice::teType type) {
    switch (type) {
    case CKwelDevice::eTypeThunder:
    case CKwelDevice::eTypePanther:
    case CKwelDevice::eTypeGigle:
        return eFamilyHpav;
    case CKwelDevice::eTypeSpirit:
        return eFamilyGhn;
    default:
        return eFamilyHp10;
    }
}

void CKwelMonitor::CapReached(Adapter& adapter, const char* table, size_t cap) {
    if (adapter.second.capsReached.insert(table).second)
        debug("[kwel] ## %s on %s reached the cap of %u\n", table, LogMac(adapter.first).c_str(),
              static_cast<unsigned>(cap));
}

template <class Scan>
typename Scan::Node* CKwelMonitor::ScanNode(Adapter& adapter, Scan& scan, const char* table,
                                            const CMACAddress& station, bool heard, const CMACAddress& keep) {
    auto found = scan.nodes.find(station);
    if (found == scan.nodes.end()) {
        while (scan.nodes.size() >= m_limits.Nodes()) {
            CapReached(adapter, table, m_limits.Nodes());
            const CMACAddress* oldest = scan.heard.Oldest(keep);
            if (!oldest)
                return nullptr;
            const CMACAddress victim = *oldest;
            debug_outside("[kwel] -- scan node displaced: %s\n", LogMac(victim).c_str());
            EraseScanNode(scan, victim);
        }
        found = scan.nodes.emplace(station, typename Scan::Node()).first;
        heard = true; // a new node comes last in the order
    }
    if (heard)
        scan.heard.Touch(station);
    return &found->second;
}

CKwelMonitor::NetwAdapter::HPAV::Node* CKwelMonitor::HpavNode(Adapter& adapter, const CMACAddress& station,
                                                              bool heard) {
    return ScanNode(adapter, adapter.second.hpav, cHpavNodes, station, heard, station);
}

CKwelMonitor::NetwAdapter::HP10::Node* CKwelMonitor::Hp10Node(Adapter& adapter, const CMACAddress& station,
                                                              bool heard) {
    return ScanNode(adapter, adapter.second.hp10, cHp10Nodes, station, heard, station);
}

CKwelMonitor::NetwAdapter::GHN::Node* CKwelMonitor::GhnNode(Adapter& adapter, const CMACAddress& station,
                                                            bool heard, const CMACAddress* keep) {
    return ScanNode(adapter, adapter.second.ghn, cGhnNodes, station, heard, keep ? *keep : station);
}

namespace {

// Takes a node's rate entries off its family's count.
template <class Scan>
void ForgetRates(Scan& scan, size_t entries) {
    scan.rateEntries -= std::min(entries, scan.rateEntries);
}

} // namespace

void CKwelMonitor::EraseScanNode(NetwAdapter::HPAV& hpav, const CMACAddress& station) {
    auto found = hpav.nodes.find(station);
    if (found == hpav.nodes.end())
        return;
    ForgetRates(hpav, found->second.rates.get().size());
    hpav.locals.erase(station);
    hpav.heard.Erase(station);
    hpav.nodes.erase(found);
}

void CKwelMonitor::EraseScanNode(NetwAdapter::GHN& ghn, const CMACAddress& station) {
    auto found = ghn.nodes.find(station);
    if (found == ghn.nodes.end())
        return;
    ForgetRates(ghn, found->second.rates.size());
    ghn.locals.erase(station);
    ghn.heard.Erase(station);
    ghn.nodes.erase(found);
}

void CKwelMonitor::EraseScanNode(NetwAdapter::HP10& hp10, const CMACAddress& station) {
    hp10.heard.Erase(station);
    hp10.nodes.erase(station);
}

void CKwelMonitor::DisplaceLocal(Adapter& adapter, const CMACAddress& device) {
    NetwAdapter& nic = adapter.second;
    debug_outside("[kwel] -- local device displaced: %s\n", LogMac(device).c_str());
    auto local = nic.localDevices.find(device);
    if (local != nic.localDevices.end()) {
        m_changed = true;
        EraseLocalDevice(nic, local);
    }
    // Its node would publish it again: it is local again once it answers so. It may still
    // be shown as the remote of another local.
    if (nic.hpav.locals.erase(device))
        nic.hpav.nodes.at(device).isLocal = false;
    if (nic.ghn.locals.erase(device))
        nic.ghn.nodes.at(device).state = eAskedOnly;
}

void CKwelMonitor::MakeRoomForLocalDevice(Adapter& adapter, Family family, const CMACAddress& device) {
    TSeenOrder<CMACAddress>& order = adapter.second.localOrder[family];
    while (order.Size() >= m_limits.locals) {
        CapReached(adapter, cLocalTables[family], m_limits.locals);
        const CMACAddress* oldest = order.Oldest(device);
        if (!oldest)
            return;
        DisplaceLocal(adapter, CMACAddress(*oldest));
    }
}

void CKwelMonitor::MakeRoomForRemoteDevice(Adapter& adapter, LocalDevice& local, const CMACAddress& device) {
    while (local.device->GetRemoteDevices().size() >= m_limits.remotes) {
        CapReached(adapter, cRemoteDevices, m_limits.remotes);
        const CMACAddress* oldest = local.remoteOrder.Oldest(device);
        if (!oldest)
            return;
        const CMACAddress victim = *oldest;
        m_changed = true;
        debug_outside("[kwel] -- remote device displaced: %s\n", LogMac(victim).c_str());
        EraseRemoteDevice(local, victim);
    }
}

template <class Scan>
void CKwelMonitor::MakeRoomForLocal(Adapter& adapter, Scan& scan, const char* table,
                                    const CMACAddress& station) {
    while (scan.locals.size() >= m_limits.locals) {
        CapReached(adapter, table, m_limits.locals);
        const CMACAddress* oldest = nullptr;
        for (const CMACAddress& local : scan.locals)
            if (local != station && (!oldest || scan.heard.Stamp(local) < scan.heard.Stamp(*oldest)))
                oldest = &local;
        if (!oldest)
            return;
        DisplaceLocal(adapter, CMACAddress(*oldest));
    }
}

void CKwelMonitor::MarkHpavLocal(Adapter& adapter, const CMACAddress& station, NetwAdapter::HPAV::Node& node,
                                 bool& changed) {
    if (node.isLocal)
        return;
    NetwAdapter::HPAV& hpav = adapter.second.hpav;
    MakeRoomForLocal(adapter, hpav, cLocalTables[eFamilyHpav], station);
    node.isLocal = true;
    hpav.locals.insert(station);
    changed = true;
}

void CKwelMonitor::SetGhnState(Adapter& adapter, const CMACAddress& station, NetwAdapter::GHN::Node& node,
                               int32_t state) {
    NetwAdapter::GHN& ghn = adapter.second.ghn;
    if (state == eLocal && node.state != eLocal) {
        MakeRoomForLocal(adapter, ghn, cLocalTables[eFamilyGhn], station);
        ghn.locals.insert(station);
    } else if (state != eLocal) {
        ghn.locals.erase(station);
    }
    node.state = state;
}

template <class Scan>
void CKwelMonitor::MakeRoomForRates(Adapter& adapter, Scan& scan, const char* table,
                                    const CMACAddress& station, size_t count) {
    while (scan.rateEntries + count > m_limits.rates) {
        CapReached(adapter, table, m_limits.rates);
        const CMACAddress* oldest = scan.heard.Oldest(station);
        if (!oldest)
            return;
        const CMACAddress victim = *oldest;
        debug_outside("[kwel] -- scan node displaced: %s\n", LogMac(victim).c_str());
        EraseScanNode(scan, victim);
    }
}

void CKwelMonitor::StoreHpavLinks(Adapter& adapter, const CMACAddress& station, NetwAdapter::HPAV::Node& node,
                                  RateMap&& links, bool cut, bool& changed) {
    NetwAdapter::HPAV& hpav = adapter.second.hpav;
    if (cut)
        CapReached(adapter, cStationRates, m_limits.Links());
    MACSet peers;
    for (const auto& link : links)
        peers.insert(peers.end(), link.first);
    UpdateValue(node.peers, peers, changed);
    ForgetRates(hpav, node.rates.get().size());
    MakeRoomForRates(adapter, hpav, cHpavRates, station, links.size());
    hpav.rateEntries += links.size();
    StoreValue(node.rates, SharedRates(std::move(links)), changed);
}

void CKwelMonitor::StoreGhnRates(Adapter& adapter, const CMACAddress& station, NetwAdapter::GHN::Node& node,
                                 RateMap&& links, bool cut, bool& changed) {
    NetwAdapter::GHN& ghn = adapter.second.ghn;
    if (cut)
        CapReached(adapter, cStationRates, m_limits.Links());
    ForgetRates(ghn, node.rates.size());
    MakeRoomForRates(adapter, ghn, cGhnRates, station, links.size());
    ghn.rateEntries += links.size();
    UpdateValue(node.rates, SharedRates(std::move(links)), changed);
}

CKwelMonitor::MACSet CKwelMonitor::CappedAddresses(Adapter& adapter, MACSet&& addresses, size_t cap,
                                                   const char* table) {
    if (addresses.size() > cap) {
        CapReached(adapter, table, cap);
        addresses.erase(std::next(addresses.begin(), static_cast<std::ptrdiff_t>(cap)), addresses.end());
    }
    return std::move(addresses);
}

CKwelMonitor::MACSet CKwelMonitor::CappedBridged(Adapter& adapter, MACSet&& addresses) {
    return CappedAddresses(adapter, std::move(addresses), m_limits.bridged, cBridged);
}
