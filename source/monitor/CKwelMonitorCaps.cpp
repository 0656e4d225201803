// The caps of the tables that answers from the Ethernet segment fill, per NIC and chip
// family, and their standing: every station has one standing per NIC and family, earned
// while it is published and heard, which outlives the monitor; a full table refuses
// newcomers (counted, one log line per window) and entries leave only by their own ageing.
// Any host on the segment may pose as many adapters; what it invents fills only places that
// are free, and the network that keeps answering keeps its places. A station that stands
// higher than a full table's lowest entry takes that entry's place, so a real adapter
// unplugged during a flood, or one that a new monitor hears after the flood's stations,
// comes back while its standing is the greater; stations published alike gain alike, so two
// stations never push each other out in turn.
#include "log/debug.h"
#include "monitor/CKwelMonitor.h"
#include "monitor/MonitorLog.h"
#include "monitor/MonitorScan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

using KwelMonitorDetail::eAskedOnly;
using KwelMonitorDetail::eLocal;
using KwelMonitorDetail::LogMac;

namespace {

// The position in each name table is the Family value that indexes it, so the order has to follow
// FamilyTables: HomePlug AV, G.hn, HomePlug 1.0.
const char* const cLocalTables[CKwelMonitor::cFamilies] = {
    "HomePlug AV local stations",
    "G.hn local stations",
    "HomePlug 1.0 local stations",
};
const char* const cStationTables[CKwelMonitor::cFamilies] = {
    "HomePlug AV scan nodes",
    "G.hn scan nodes",
    "HomePlug 1.0 scan nodes",
};
const char cHpavRates[] = "HomePlug AV rate entries";
const char cGhnRates[] = "G.hn rate entries";
const char cStationRates[] = "rate entries per station";
const char cBridged[] = "bridged addresses per station";

// One table per family, each on the NIC's register of that family.
std::array<CKwelMonitor::StandingTable, CKwelMonitor::cFamilies>
FamilyTables(CStationRanks& ranks, const CMACAddress& nic, uint64_t grace) {
    return {CKwelMonitor::StandingTable(ranks.Of(nic, CKwelMonitor::eFamilyHpav), grace),
            CKwelMonitor::StandingTable(ranks.Of(nic, CKwelMonitor::eFamilyGhn), grace),
            CKwelMonitor::StandingTable(ranks.Of(nic, CKwelMonitor::eFamilyHp10), grace)};
}

// Takes a node's rate entries off its family's count.
template <class Scan>
void ForgetRates(Scan& scan, size_t entries) {
    // The count is unsigned, so no more than it holds is taken off: 5 entries off a count of 3
    // leave 0 instead of wrapping to a huge number that would make RatesFit refuse everything.
    scan.rateEntries -= std::min(entries, scan.rateEntries);
}

} // namespace

// Types without a case of their own, eTypeUnknown among them, count as HomePlug 1.0.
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

// The scan table and the local table of a family are built on the same register, so a station has
// one standing in both. Audio has a register of its own under cAudioRanks.
CKwelMonitor::NetwAdapter::NetwAdapter(CStationRanks& ranks, const CMACAddress& nic, uint64_t grace)
    : stations(FamilyTables(ranks, nic, grace)), localStations(FamilyTables(ranks, nic, grace)),
      audioStandings(ranks.Of(nic, cAudioRanks), grace) {}

void CKwelMonitor::Refused(Adapter& adapter, const char* table) {
    auto& refusals = adapter.second.refusals;
    auto found = refusals.find(table);
    // The log text is put together only at a table's first refusal; later ones reuse the entry,
    // which keeps a flood of newcomers cheap.
    if (found == refusals.end())
        found = refusals
                    .emplace(table,
                             CRefusalLog("[kwel] ## " + std::string(table) + " on " + LogMac(adapter.first)))
                    .first;
    found->second.Refused(LogNow());
}

// HandlePendingChanges calls this in each period, so the refusal logs get the current time even
// when no further newcomer is refused.
void CKwelMonitor::FlushRefusals(Adapter& adapter) {
    for (auto& refusals : adapter.second.refusals)
        refusals.second.Flush(LogNow());
}

// The insert succeeds only the first time a table name is put in, so later cuts of the same table
// on this NIC add no line.
void CKwelMonitor::CapReached(Adapter& adapter, const char* table, size_t cap) {
    if (adapter.second.capsReached.insert(table).second)
        debug("[kwel] ## %s on %s reached the cap of %u\n", table, LogMac(adapter.first).c_str(),
              static_cast<unsigned>(cap));
}

// Picks the entry that leaves a full table, or counts a refusal and returns nullopt. It erases
// nothing itself: the caller removes the victim. An entry named by `keep` is to stay; a caller
// with none to protect passes the newcomer, which is not in the table.
std::optional<CMACAddress> CKwelMonitor::GivingWay(Adapter& adapter, const StandingTable& table,
                                                   const CMACAddress& newcomer, const char* name,
                                                   const CMACAddress& keep) {
    // The address is returned as a copy because the caller goes on to erase the very entry this
    // pointer leads to.
    if (const CMACAddress* newest = table.GivingWayTo(newcomer, keep))
        return *newest;
    Refused(adapter, name);
    return std::nullopt;
}

// Makes sure the station has a place in the family's scan table, displacing a lower one if the
// table is full. False means refused. It creates no scan node; ScanNode does that afterwards.
bool CKwelMonitor::AdmitStation(Adapter& adapter, Family family, const CMACAddress& station, bool heard,
                                const CMACAddress& keep) {
    StandingTable& stations = adapter.second.stations[family];
    // A place can outlast its node: a full ClearScanResults drops the G.hn and HomePlug 1.0 nodes
    // but leaves their entries, so a returning station gets in here without meeting the cap.
    if (stations.Contains(station)) {
        // A station merely named by another keeps its old time, so mentions alone do not hold off
        // ExpireStations.
        if (heard)
            stations.Hear(station, adapter.second.ageClock, 0);
        return true;
    }
    if (stations.Size() >= m_limits.nodes) {
        // The station whose answer named this one stays.
        const auto victim = GivingWay(adapter, stations, station, cStationTables[family], keep);
        if (!victim)
            return false;
        debug("[kwel] -- scan node displaced: %s\n", LogMac(*victim).c_str());
        // The victim goes before the newcomer is admitted, so the table stays within the cap: with
        // a cap of 4, it shrinks from 4 to 3 and grows back to 4. Its node, rate entries and local
        // place are given up along with it.
        EraseStation(adapter, family, *victim);
    }
    stations.Admit(station, adapter.second.ageClock);
    return true;
}

// Finds the station's node or creates it once AdmitStation has given it a place; null means the
// table refused it. Creating one node may erase another, so a caller still holding a node must
// name its station in `keep`, or its reference could dangle.
template <class Scan>
typename Scan::Node* CKwelMonitor::ScanNode(Adapter& adapter, Scan& scan, Family family,
                                            const CMACAddress& station, bool heard, const CMACAddress& keep) {
    auto found = scan.nodes.find(station);
    if (found != scan.nodes.end()) {
        if (heard)
            adapter.second.stations[family].Hear(station, adapter.second.ageClock, 0);
        return &found->second;
    }
    if (!AdmitStation(adapter, family, station, heard, keep))
        return nullptr;
    return &scan.nodes.emplace(station, typename Scan::Node()).first->second;
}

CKwelMonitor::NetwAdapter::HPAV::Node* CKwelMonitor::HpavNode(Adapter& adapter, const CMACAddress& station,
                                                              bool heard) {
    return ScanNode(adapter, adapter.second.hpav, eFamilyHpav, station, heard, station);
}

CKwelMonitor::NetwAdapter::HP10::Node* CKwelMonitor::Hp10Node(Adapter& adapter, const CMACAddress& station,
                                                              bool heard) {
    return ScanNode(adapter, adapter.second.hp10, eFamilyHp10, station, heard, station);
}

// OnLCMPReadCfgLayerConfirm passes the answering station as `keep`, because it goes on using that
// station's node while it creates nodes for the peers.
CKwelMonitor::NetwAdapter::GHN::Node* CKwelMonitor::GhnNode(Adapter& adapter, const CMACAddress& station,
                                                            bool heard, const CMACAddress* keep) {
    return ScanNode(adapter, adapter.second.ghn, eFamilyGhn, station, heard, keep ? *keep : station);
}

// The second erase is needed for G.hn and HomePlug 1.0, whose entries EraseScanNode leaves in
// place, and for an entry that has no node at all.
void CKwelMonitor::EraseStation(Adapter& adapter, Family family, const CMACAddress& station) {
    EraseScanNode(adapter, family, station);
    adapter.second.stations[family].Erase(station);
}

// Drops what the scan knows of a station. For G.hn and HomePlug 1.0 the table entry stays and ages
// by itself in ExpireStations.
void CKwelMonitor::EraseScanNode(Adapter& adapter, Family family, const CMACAddress& station) {
    NetwAdapter& nic = adapter.second;
    switch (family) {
    case eFamilyHpav: {
        auto found = nic.hpav.nodes.find(station);
        if (found == nic.hpav.nodes.end())
            return;
        // The number of rates is read from the node, so the count has to be corrected before the
        // node is erased.
        ForgetRates(nic.hpav, found->second.rates.get().size());
        nic.hpav.locals.erase(station);
        nic.hpav.nodes.erase(found);
        // A HomePlug AV station's entry lives as long as its node.
        nic.stations[family].Erase(station);
        break;
    }
    case eFamilyGhn: {
        auto found = nic.ghn.nodes.find(station);
        if (found == nic.ghn.nodes.end())
            return;
        ForgetRates(nic.ghn, found->second.rates.size());
        // The set of locals must not name a station without a node: DisplaceLocal looks its
        // members up with nodes.at, which throws on a missing key.
        nic.ghn.locals.erase(station);
        nic.ghn.nodes.erase(found);
        break;
    }
    default:
        nic.hp10.nodes.erase(station);
        break;
    }
    // This comes after the node is gone; a node still marked local would make ReleaseLocalStation
    // keep the place.
    ReleaseLocalStation(adapter, family, station);
}

void CKwelMonitor::ExpireStations(Adapter& adapter) {
    NetwAdapter& nic = adapter.second;
    // HomePlug AV is left out because its entries are erased together with their nodes.
    for (Family family : {eFamilyGhn, eFamilyHp10}) {
        // Addresses are collected first and erased after the walk, so the table does not change
        // under ForEach.
        std::vector<CMACAddress> unheard;
        nic.stations[family].ForEach([&](const CMACAddress& station, const StandingTable::Entry& entry) {
            const bool node =
                family == eFamilyGhn ? nic.ghn.nodes.count(station) : nic.hp10.nodes.count(station);
            // Age is counted on ageClock, which stands still in periods with dropped frames. With
            // an expireAge of 10, a station last heard at 5 stays at clock 15 and goes at 16.
            if (!node && nic.ageClock - entry.heard > m_timings.expireAge)
                unheard.push_back(station);
        });
        for (const CMACAddress& station : unheard)
            nic.stations[family].Erase(station);
    }
}

// Reserves a place among the family's local stations, which MarkHpavLocal and SetGhnState require
// before they mark a node local. A station that already holds one succeeds at once.
bool CKwelMonitor::ClaimLocalStation(Adapter& adapter, Family family, const CMACAddress& station) {
    StandingTable& locals = adapter.second.localStations[family];
    if (locals.Contains(station))
        return true;
    if (locals.Size() >= m_limits.locals) {
        const auto victim = GivingWay(adapter, locals, station, cLocalTables[family], station);
        if (!victim)
            return false;
        DisplaceLocal(adapter, family, *victim);
    }
    locals.Admit(station, adapter.second.ageClock);
    return true;
}

// Frees a local place only when nothing uses it any more: neither a published local device of this
// family nor a node marked local. Callers therefore clear the mark first and call this afterwards.
void CKwelMonitor::ReleaseLocalStation(Adapter& adapter, Family family, const CMACAddress& station) {
    NetwAdapter& nic = adapter.second;
    if (!nic.localStations[family].Contains(station))
        return;
    auto published = nic.localDevices.find(station);
    // The family is compared because a device published under the same address in another family
    // uses that family's place, not this one.
    if (published != nic.localDevices.end() && published->second.family == family)
        return;
    if (family == eFamilyHpav) {
        auto node = nic.hpav.nodes.find(station);
        if (node != nic.hpav.nodes.end() && node->second.isLocal)
            return;
    } else if (family == eFamilyGhn) {
        auto node = nic.ghn.nodes.find(station);
        if (node != nic.ghn.nodes.end() && node->second.state == eLocal)
            return;
    }
    nic.localStations[family].Erase(station);
}

void CKwelMonitor::ReleaseLocalStations(Adapter& adapter) {
    for (Family family : {eFamilyHpav, eFamilyGhn, eFamilyHp10}) {
        // The addresses are copied out because releasing a station erases it from the table being
        // walked.
        std::vector<CMACAddress> stations;
        adapter.second.localStations[family].ForEach(
            [&](const CMACAddress& station, const StandingTable::Entry&) { stations.push_back(station); });
        for (const CMACAddress& station : stations)
            ReleaseLocalStation(adapter, family, station);
    }
}

void CKwelMonitor::DisplaceLocal(Adapter& adapter, Family family, const CMACAddress& device) {
    NetwAdapter& nic = adapter.second;
    debug("[kwel] -- local device displaced: %s\n", LogMac(device).c_str());
    // Its node would publish it again: it is local again only once a place is free.
    if (family == eFamilyHpav && nic.hpav.locals.erase(device))
        nic.hpav.nodes.at(device).isLocal = false;
    // The state is set directly: SetGhnState would go through ReleaseLocalStation, which keeps the
    // place while the device is still published.
    if (family == eFamilyGhn && nic.ghn.locals.erase(device))
        nic.ghn.nodes.at(device).state = eAskedOnly;
    auto local = nic.localDevices.find(device);
    if (local != nic.localDevices.end() && local->second.family == family) {
        m_changed = true;
        EraseLocalDevice(adapter, local);
    }
    // The victim's place is erased without the checks of ReleaseLocalStation, since the newcomer
    // needs it now.
    nic.localStations[family].Erase(device);
}

// The flag and the set of locals change together. A refused station stays unmarked, and a later
// call tries again.
void CKwelMonitor::MarkHpavLocal(Adapter& adapter, const CMACAddress& station, NetwAdapter::HPAV::Node& node,
                                 bool& changed) {
    if (node.isLocal || !ClaimLocalStation(adapter, eFamilyHpav, station))
        return;
    node.isLocal = true;
    adapter.second.hpav.locals.insert(station);
    changed = true;
}

void CKwelMonitor::SetGhnState(Adapter& adapter, const CMACAddress& station, NetwAdapter::GHN::Node& node,
                               int32_t state) {
    NetwAdapter::GHN& ghn = adapter.second.ghn;
    if (state == eLocal) {
        // When no place is free the node keeps its former state, so a refused station does not
        // appear as local.
        if (node.state != eLocal && ClaimLocalStation(adapter, eFamilyGhn, station)) {
            ghn.locals.insert(station);
            node.state = eLocal;
        }
        return;
    }
    // The new state is written before the release, because ReleaseLocalStation keeps the place of
    // a node that still reads eLocal.
    const bool wasLocal = node.state == eLocal;
    node.state = state;
    if (wasLocal) {
        ghn.locals.erase(station);
        ReleaseLocalStation(adapter, eFamilyGhn, station);
    }
}

// The new list replaces the held one, so the held entries are taken off first. With a cap of 100,
// 90 entries in use and 20 of them held by this node, a list of 25 fits: 90 - 20 + 25 = 95.
bool CKwelMonitor::RatesFit(Adapter& adapter, size_t entries, size_t held, size_t count, const char* table) {
    if (entries - std::min(held, entries) + count <= m_limits.rates)
        return true;
    Refused(adapter, table);
    return false;
}

// Replaces a node's links as a whole or not at all: on a refusal the peers, the rates and the
// digest all stay those of the earlier view.
void CKwelMonitor::StoreHpavLinks(Adapter& adapter, NetwAdapter::HPAV::Node& node, RateMap&& links, bool cut,
                                  bool& changed, uint64_t linksDigest) {
    NetwAdapter::HPAV& hpav = adapter.second.hpav;
    if (cut)
        CapReached(adapter, cStationRates, m_limits.Links());
    const size_t held = node.rates.get().size();
    if (!RatesFit(adapter, hpav.rateEntries, held, links.size(), cHpavRates))
        return; // the view held stays
    // The peers and the size are read from `links` before the move below empties it.
    UpdateValue(node.peers, KwelMonitorDetail::PeersOf(links), changed);
    ForgetRates(hpav, held);
    hpav.rateEntries += links.size();
    StoreValue(node.rates, SharedRates(std::move(links)), changed);
    node.linksDigest = linksDigest;
}

// Works like StoreHpavLinks, but on the G.hn count; a refused list leaves the node's earlier rates
// and their count untouched.
void CKwelMonitor::StoreGhnRates(Adapter& adapter, NetwAdapter::GHN::Node& node, RateMap&& links, bool cut,
                                 bool& changed) {
    NetwAdapter::GHN& ghn = adapter.second.ghn;
    if (cut)
        CapReached(adapter, cStationRates, m_limits.Links());
    const size_t held = node.rates.size();
    if (!RatesFit(adapter, ghn.rateEntries, held, links.size(), cGhnRates))
        return;
    ForgetRates(ghn, held);
    ghn.rateEntries += links.size();
    UpdateValue(node.rates, SharedRates(std::move(links)), changed);
}

CKwelMonitor::MACSet CKwelMonitor::CappedAddresses(Adapter& adapter, MACSet&& addresses, size_t cap,
                                                   const char* table) {
    if (addresses.size() > cap) {
        CapReached(adapter, table, cap);
        // Keeps the first `cap` addresses in the set's own order: with a cap of 2, a set of three
        // loses its last. The size check above keeps std::next within the set.
        addresses.erase(std::next(addresses.begin(), static_cast<std::ptrdiff_t>(cap)), addresses.end());
    }
    return std::move(addresses);
}

CKwelMonitor::MACSet CKwelMonitor::CappedBridged(Adapter& adapter, MACSet&& addresses) {
    return CappedAddresses(adapter, std::move(addresses), m_limits.bridged, cBridged);
}
