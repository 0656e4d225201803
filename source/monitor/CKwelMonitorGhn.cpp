// G.hn: the scan (topology answers and announcements that create the scan nodes, the
// detailed-parameter read under each device's configuration-layer key and its retries),
// the detailed-parameter answers that fill the nodes and spread the scan to their peers,
// and the publication of the nodes as device values.
#include "log/debug.h"
#include "mme/GhnHpavCoexDiscover.h"
#include "mme/GhnLcmpMessages.h"
#include "monitor/CKwelMonitor.h"
#include "monitor/MonitorLog.h"
#include "monitor/MonitorScan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

using namespace GhnMMs;
using KwelMonitorDetail::cGhnScanTransaction;
using KwelMonitorDetail::eLocal;
using KwelMonitorDetail::eRemote;
using KwelMonitorDetail::LogMac;
using KwelMonitorDetail::LogSource;

namespace {

const char cDomainStations[] = "G.hn domain stations per station";

const char* const cDetailedParams[] = {
    "SYSTEM.PRODUCTION.PRODUCT_CLASS",
    "SYSTEM.PRODUCTION.DEVICE_MANUFACTURER",
    "SYSTEM.PRODUCTION.DEVICE_NAME",
    "SYSTEM.PRODUCTION.SERIAL_NUMBER",
    "SYSTEM.PRODUCTION.HW_PRODUCT",
    "SYSTEM.PRODUCTION.HW_REVISION",
    "SYSTEM.GENERAL.FW_VERSION",
    "NODE.GENERAL.DEVICE_NAME",
    "DIDMNG.GENERAL.MACS",
    "DIDMNG.GENERAL.TX_BPS",
    "DIDMNG.GENERAL.RX_BPS",
    "DIDMNG.GENERAL.ACTUAL_TX_BPS",
    "DIDMNG.GENERAL.ACTUAL_RX_BPS",
    "TCPIP.IPV4.IP_ADDRESS",
    "NODE.GENERAL.AUTOMATIC_MASTER",
    "NODE.GENERAL.DOMAIN_MASTER_MAC_ADDR",
    "VORLIX.GENERAL.FLAGS",
};

const LCMP::NameList& DetailedParams() {
    static const LCMP::NameList names(std::begin(cDetailedParams), std::end(cDetailedParams));
    return names;
}

// A name the answer does not hold reads as an empty value, which counts as successful.
const LCMP::CfgLayerParam& Param(const LCMP::ParamMap& params, const std::string& name) {
    static const LCMP::CfgLayerParam cAbsent;
    auto it = params.find(name);
    return it == params.end() ? cAbsent : it->second;
}

// The value bytes up to the first zero byte.
std::string Text(const LCMP::CfgLayerParam& param) {
    const auto& bytes = param.bytes();
    return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), static_cast<unsigned char>(0)));
}

// Element `index` of an array of 32-bit values, least significant byte first; the caller
// makes sure it lies within the value.
uint32_t Word(const LCMP::CfgLayerParam& param, size_t index) {
    const unsigned char* p = param.bytes().data() + 4 * index;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool IsWord(const LCMP::CfgLayerParam& param) {
    return param.success() && param.bytes().size() == 4;
}

// The rate array to use: the measured one, or the configured one when the measured one
// was answered as a failure.
const LCMP::CfgLayerParam& Rates(const LCMP::ParamMap& params, const char* actual, const char* fallback) {
    const LCMP::CfgLayerParam& measured = Param(params, actual);
    return measured.success() ? measured : Param(params, fallback);
}

// Mbit/s after error correction from an adapter's rate value, and the physical rate.
double CodedRate(uint32_t value) {
    return value * 32.0 / 1000.0;
}
double PhysicalRate(double coded) {
    return coded * 0.75 / 0.45;
}

} // namespace

GhnTools::CfgLayerKey CKwelMonitor::GetCfgLayerKey(const CMACAddress& device) const {
    auto password = m_passwords.find(device);
    if (password == m_passwords.end())
        password = m_passwords.find(CMACAddress::Null());
    if (password != m_passwords.end())
        return GhnTools::CfgLayerKey(password->second);
    return GhnTools::CfgLayerKey::vorlixDirtySecret();
}

void CKwelMonitor::RequestSpiritDetailedParams(const CMACAddress& nic, const CMACAddress& device) {
    const LCMP::NameList& names = DetailedParams();
    debug_outside_from(LogSource(nic),
                       "[kwel] TX Spirit LCMP ReadCfgLayerReq %s (%u params, trx id 0x%04x)\n",
                       LogMac(device).c_str(), static_cast<unsigned>(names.size()), cGhnScanTransaction);
    const LCMP::ReadCfgLayer::CRequest request(device, nic, cGhnScanTransaction, GetCfgLayerKey(device),
                                               names);
    // A key of the wrong size (a broken default key setting) builds no request.
    if (!request.IsBuilt()) {
        debug_outside_from(LogSource(nic),
                           "[kwel] ## Spirit LCMP ReadCfgLayerReq %s not sent: no usable key\n",
                           LogMac(device).c_str());
        return;
    }
    m_packetInterface.SendPacket(nic, request);
}

void CKwelMonitor::OnSpiritHpavCoexDiscoverRequest(const CMACAddress& nic,
                                                   const SpiritHpavCoexDiscover::CRequest& announcement) {
    Adapter* adapter = FindAdapter(nic);
    if (!adapter || !(m_mode & eSpirit))
        return;
    const CMACAddress station = announcement.GetAddress();
    debug_outside_from(LogSource(nic), "[kwel] RX SpiritHpavCoexDiscover from %s\n", LogMac(station).c_str());
    NetwAdapter::GHN::Node* node = GhnNode(*adapter, station);
    if (!node)
        return;
    // Only a station on this NIC's own segment is heard announcing itself.
    SetGhnState(*adapter, station, *node, eLocal);
    if (!node->detailsRequested) {
        node->detailsRequested = true;
        RequestSpiritDetailedParams(nic, station);
    }
}

void CKwelMonitor::OnLCMPReadTopoTableConfirm(const CMACAddress& nic,
                                              const LCMP::ReadTopoTable::CConfirm& confirm) {
    Adapter* adapter = FindAdapter(nic);
    if (!adapter || confirm.GetTransactionId() != cGhnScanTransaction)
        return;
    const CMACAddress station = confirm.GetAddress();
    const bool local = confirm.IsLocalDevice();
    if (local && m_ownMac && station != m_ownMac) {
        debug_outside_from(LogSource(nic),
                           "[kwel] RX Spirit LCMP HgfReadTopoTable response from %s: local (ignored)\n",
                           LogMac(station).c_str());
        return;
    }
    debug_outside_from(LogSource(nic), "[kwel] RX Spirit LCMP HgfReadTopoTable response from %s: %s\n",
                       LogMac(station).c_str(), local ? "local" : "remote");
    NetwAdapter::GHN::Node* node = GhnNode(*adapter, station);
    if (!node)
        return;
    SetGhnState(*adapter, station, *node, local ? eLocal : eRemote);
    // An answer may name hundreds of stations: one bridges few, and its domain is capped.
    node->localTable = CappedBridged(*adapter, confirm.GetLocalAddressTable());
    node->remoteTable =
        CappedAddresses(*adapter, confirm.GetRemoteAddressTable(), m_limits.remotes, cDomainStations);
    node->topologyReceived = true;
    if (!node->detailsRequested) {
        node->detailsRequested = true;
        RequestSpiritDetailedParams(nic, station);
    }
}

void CKwelMonitor::OnLCMPReadCfgLayerConfirm(const CMACAddress& nic,
                                             const LCMP::ReadCfgLayer::CConfirm& confirm) {
    if (confirm.GetTransactionId() != cGhnScanTransaction)
        return;
    Adapter* adapter = FindAdapter(nic);
    if (!adapter)
        return;
    auto& nodes = adapter->second.ghn.nodes;
    const CMACAddress station = confirm.GetAddress();
    auto found = nodes.find(station);
    if (found == nodes.end())
        return; // never asked in this scan (or asked before the last scan reset)
    NetwAdapter::GHN::Node& node = found->second;

    LCMP::ParamMap params;
    bool changed = false;
    if (!confirm.GetParams(GetCfgLayerKey(station), params)) {
        // An enciphered list that does not read under the station's key: a wrong password.
        debug_outside_from(LogSource(nic),
                           "[kwel] RX Spirit LCMP ReadCfgLayerCnf %s (wrong key, trx id 0x%04x)\n",
                           LogMac(station).c_str(), confirm.GetTransactionId());
        UpdateValue(node.wrongKey, true, changed);
        UpdateValue(node.detailsReceived, true, changed);
        GhnInfoChanged(*adapter, station, changed);
        return;
    }
    debug_outside_from(
        LogSource(nic), "[kwel] RX Spirit LCMP ReadCfgLayerCnf %s (%u params, trx id 0x%04x)\n",
        LogMac(station).c_str(), static_cast<unsigned>(params.size()), confirm.GetTransactionId());
    UpdateValue(node.detailsReceived, true, changed);

    const std::string productClass = Text(Param(params, "SYSTEM.PRODUCTION.PRODUCT_CLASS"));
    std::string manufacturer = Text(Param(params, "SYSTEM.PRODUCTION.DEVICE_MANUFACTURER")) + " " +
                               Text(Param(params, "SYSTEM.PRODUCTION.DEVICE_NAME"));
    if (!productClass.empty())
        manufacturer += " [" + productClass + "]";
    UpdateValue(node.manufacturer, manufacturer, changed);
    UpdateValue(node.serialNumber, Text(Param(params, "SYSTEM.PRODUCTION.SERIAL_NUMBER")), changed);
    UpdateValue(node.version, Text(Param(params, "SYSTEM.GENERAL.FW_VERSION")), changed);
    UpdateValue(node.userDeviceName, Text(Param(params, "NODE.GENERAL.DEVICE_NAME")), changed);

    const LCMP::CfgLayerParam& master = Param(params, "NODE.GENERAL.DOMAIN_MASTER_MAC_ADDR");
    UpdateValue(node.domainMaster,
                master.success() && master.bytes().size() >= 6 ? CMACAddress(master.bytes().data())
                                                               : CMACAddress::Null(),
                changed);
    const LCMP::CfgLayerParam& automatic = Param(params, "NODE.GENERAL.AUTOMATIC_MASTER");
    UpdateValue(node.automaticMaster,
                automatic.success() && automatic.bytes().size() == 1 && automatic.bytes()[0] != 0, changed);
    // The address bytes keep their order: the first byte is the first number of the address.
    const LCMP::CfgLayerParam& ip = Param(params, "TCPIP.IPV4.IP_ADDRESS");
    uint32_t ipv4Address = 0;
    if (IsWord(ip))
        std::memcpy(&ipv4Address, ip.bytes().data(), sizeof ipv4Address);
    UpdateValue(node.ipv4Address, ipv4Address, changed);
    const LCMP::CfgLayerParam& flags = Param(params, "VORLIX.GENERAL.FLAGS");
    UpdateValue(node.flags, IsWord(flags) ? Word(flags, 0) : 0u, changed);
    std::string hardwareIds;
    const LCMP::CfgLayerParam& product = Param(params, "SYSTEM.PRODUCTION.HW_PRODUCT");
    const LCMP::CfgLayerParam& revision = Param(params, "SYSTEM.PRODUCTION.HW_REVISION");
    if (IsWord(product) && IsWord(revision)) {
        char text[32];
        std::snprintf(text, sizeof text, "%08X %08x", Word(product, 0), Word(revision, 0));
        hardwareIds = text;
    }
    UpdateValue(node.hardwareIds, hardwareIds, changed);

    // The rates towards each peer, and the scan spreads to the peers. An answer may list more
    // peers than a domain holds: only the first Limits::Links() count.
    const LCMP::CfgLayerParam& peers = Param(params, "DIDMNG.GENERAL.MACS");
    const LCMP::CfgLayerParam& tx = Rates(params, "DIDMNG.GENERAL.ACTUAL_TX_BPS", "DIDMNG.GENERAL.TX_BPS");
    const LCMP::CfgLayerParam& rx = Rates(params, "DIDMNG.GENERAL.ACTUAL_RX_BPS", "DIDMNG.GENERAL.RX_BPS");
    const size_t count = std::min({peers.bytes().size() / 6, tx.bytes().size() / 4, rx.bytes().size() / 4});
    const size_t limit = m_limits.Links();
    RateMap rates;
    bool cut = false;
    for (size_t i = 0; i < count; ++i) {
        const CMACAddress peer(peers.bytes().data() + 6 * i);
        if (!peer || peer == station)
            continue;
        if (rates.size() >= limit && !rates.count(peer)) {
            cut = true;
            continue;
        }
        const double txCoded = CodedRate(Word(tx, i));
        const double rxCoded = CodedRate(Word(rx, i));
        rates.insert_or_assign(peer, CKwelDataRates(PhysicalRate(txCoded), PhysicalRate(rxCoded), txCoded,
                                                    rxCoded, "unknown", "unknown"));
        if (node.state == eLocal) {
            // Every peer of a local station is reached through it.
            NetwAdapter::GHN::Node* other = GhnNode(*adapter, peer, false, &station);
            if (!other)
                continue;
            SetGhnState(*adapter, peer, *other, eRemote);
            if (!other->detailsRequested) {
                other->detailsRequested = true;
                RequestSpiritDetailedParams(nic, peer);
            }
        } else if (node.state == eRemote && !nodes.count(peer)) {
            // A station only a remote one knows of: ask it where it stands.
            if (!GhnNode(*adapter, peer, false, &station))
                continue;
            debug_outside_from(LogSource(nic), "[kwel] TX Spirit LCMP HgfTopoTable %s\n",
                               LogMac(peer).c_str());
            SendNow<LCMP::ReadTopoTable::CRequest>(nic, peer, cGhnScanTransaction);
        }
    }
    StoreGhnRates(*adapter, node, std::move(rates), cut, changed);
    GhnInfoChanged(*adapter, station, changed);
}

void CKwelMonitor::RetrySpiritDetailedParams(Adapter& adapter) {
    for (const auto& entry : adapter.second.ghn.nodes)
        if (entry.second.detailsRequested && !entry.second.detailsReceived)
            RequestSpiritDetailedParams(adapter.first, entry.first);
}

bool CKwelMonitor::NetwAdapter::GHN::nodesAreComplete() const {
    for (const auto& node : nodes)
        if (!node.second.detailsReceived)
            return false;
    return true;
}

void CKwelMonitor::GhnInfoChanged(Adapter& adapter, const CMACAddress& station, bool changed) {
    if (m_mode & eDeferUpdates) {
        adapter.second.ghn.changed = true;
        return;
    }
    // Every detailed answer confirms its station; one that changed nothing only renews.
    PublishGhnStation(adapter, station, changed);
    NotifyObserver(true);
}

void CKwelMonitor::CopyGhnNode(const NetwAdapter::GHN::Node& node, CKwelInternDevice& device) {
    UpdateValue(device.m_version, node.version, m_changed);
    UpdateValue(device.m_manufacturingString, node.manufacturer, m_changed);
    UpdateValue(device.m_userDeviceName, node.userDeviceName, m_changed);
    UpdateValue(device.m_serialNumber, node.serialNumber, m_changed);
    UpdateValue(device.m_ipv4Address, node.ipv4Address, m_changed);
    UpdateValue(device.m_flags, node.flags, m_changed);
    UpdateValue(device.m_bridgedAddresses, node.localTable, m_changed);
    UpdateValue(device.m_hardwareIds, node.hardwareIds, m_changed);
    // Details that could not be read with the configured key show as level 1.
    UpdateValue(device.m_securityLevel, static_cast<uint8_t>(node.wrongKey ? 1 : 0), m_changed);
}

void CKwelMonitor::UpdateGhnDevices(Adapter& adapter) {
    for (const auto& entry : adapter.second.ghn.nodes)
        if (entry.second.state == eLocal && entry.second.detailsReceived)
            PublishGhnLocal(adapter, entry.first, entry.second, true);
}

bool CKwelMonitor::RatedByGhnLocal(const NetwAdapter::GHN& ghn, const CMACAddress& peer) {
    auto node = ghn.nodes.find(peer);
    if (node == ghn.nodes.end() || !node->second.detailsReceived)
        return false;
    for (const CMACAddress& mac : ghn.locals) {
        auto local = ghn.nodes.find(mac);
        if (local != ghn.nodes.end() && local->second.detailsReceived &&
            local->second.rates.get().count(peer))
            return true;
    }
    return false;
}

void CKwelMonitor::PublishGhnStation(Adapter& adapter, const CMACAddress& station, bool copy) {
    const NetwAdapter::GHN& ghn = adapter.second.ghn;
    auto found = ghn.nodes.find(station);
    if (found == ghn.nodes.end() || !found->second.detailsReceived)
        return;
    const NetwAdapter::GHN::Node& node = found->second;
    if (node.state == eLocal)
        PublishGhnLocal(adapter, station, node, copy);
    // The locals are few (capped): each that names the station shows it as a remote.
    for (const CMACAddress& mac : ghn.locals) {
        auto localNode = ghn.nodes.find(mac);
        auto local = adapter.second.localDevices.find(mac);
        if (mac == station || localNode == ghn.nodes.end() || local == adapter.second.localDevices.end() ||
            !localNode->second.detailsReceived)
            continue;
        const RateMap& links = localNode->second.rates.get();
        auto link = links.find(station);
        if (link != links.end()) {
            PublishGhnRemote(adapter, local->second, station, node, &link->second, copy);
            if (copy)
                UpdateGhnCco(ghn, mac, localNode->second, *local->second.device);
        } else if (localNode->second.wrongKey && localNode->second.remoteTable.count(station) &&
                   !RatedByGhnLocal(ghn, station)) {
            PublishGhnRemote(adapter, local->second, station, node, nullptr, copy);
        }
    }
}

void CKwelMonitor::PublishGhnLocal(Adapter& adapter, const CMACAddress& device,
                                   const NetwAdapter::GHN::Node& node, bool copy) {
    const NetwAdapter::GHN& ghn = adapter.second.ghn;
    // A station known only from its announcement gets 12 s more before it can vanish.
    const int32_t unconfirmedStart = -12 * static_cast<int32_t>(1000 / m_timings.period);
    const bool known = adapter.second.localDevices.count(device) != 0;
    LocalDevice* found = UpdateLocalDevice(adapter, device, CKwelDevice::eTypeSpirit, true,
                                           node.topologyReceived ? 0 : unconfirmedStart);
    if (!found)
        return;
    LocalDevice& local = *found;
    if (copy || !known)
        CopyGhnNode(node, *local.device);
    for (const auto& link : node.rates.get()) {
        auto other = ghn.nodes.find(link.first);
        if (other != ghn.nodes.end() && other->second.detailsReceived)
            PublishGhnRemote(adapter, local, link.first, other->second, &link.second, copy);
    }
    if (copy || !known)
        UpdateGhnCco(ghn, device, node, *local.device);
    if (!node.wrongKey)
        return;
    // A local station whose own answer could not be read has no rates: its topology table
    // names the stations behind it (those a local rates are shown there).
    for (const CMACAddress& peer : node.remoteTable) {
        auto other = ghn.nodes.find(peer);
        if (other != ghn.nodes.end() && other->second.detailsReceived && !RatedByGhnLocal(ghn, peer))
            PublishGhnRemote(adapter, local, peer, other->second, nullptr, copy);
    }
}

void CKwelMonitor::PublishGhnRemote(Adapter& adapter, LocalDevice& local, const CMACAddress& peer,
                                    const NetwAdapter::GHN::Node& peerNode, const CKwelDataRates* link,
                                    bool copy) {
    if (!copy && local.remoteStandings.Contains(peer)) {
        RenewRemoteDevice(adapter, local, peer);
        return;
    }
    CKwelRemoteDevice* published = UpdateRemoteDevice(adapter, local, peer, CKwelDevice::eTypeSpirit, true);
    if (!published)
        return;
    CKwelRemoteDevice& remote = *published;
    if (link)
        CopyLink(*link, false, remote); // the answers tell no paths: the texts stay
    CopyGhnNode(peerNode, remote);
    UpdateValue(remote.m_remoteRates, peerNode.rates, m_changed);
}

void CKwelMonitor::UpdateGhnCco(const NetwAdapter::GHN& ghn, const CMACAddress& device,
                                const NetwAdapter::GHN::Node& node, CKwelLocalDevice& published) {
    CMACAddress cco = node.automaticMaster ? device : CMACAddress::Null();
    for (auto link = node.rates.get().begin(); !cco && link != node.rates.get().end(); ++link) {
        auto other = ghn.nodes.find(link->first);
        if (other != ghn.nodes.end() && other->second.detailsReceived && other->second.automaticMaster)
            cco = link->first;
    }
    UpdateValue(published.m_ccoAddress, cco ? cco : node.domainMaster, m_changed);
}
