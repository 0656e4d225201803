// HomePlug AV discovery: the version answers that create the scan nodes, the follow-up
// plan that asks published devices for missing or old details, and the publication of
// the nodes as device values.
#include "log/debug.h"
#include "mme/GigleMessages.h"
#include "mme/HomePlugAvStandardMessages.h"
#include "mme/ThunderModuleOperations.h"
#include "mme/ThunderNetworkMessages.h"
#include "monitor/CKwelMonitor.h"
#include "monitor/MonitorLog.h"
#include "monitor/MonitorScan.h"

#include <utility>

using namespace HomePlugAvMMEs;
using namespace KwelMonitorDetail;

namespace {

const unsigned char cDeviceIdInt6000 = 1;
// Ids below this get the older network information request: 3 still gets NetworkInfo, 4 and up get
// NetworkInfoV1.
const unsigned char cFirstNetworkInfoV1DeviceId = 4;
// The 14 in the compare call of OnThunderGetVersionConfirm is the length of this text. Both must
// change together, or the comparison can no longer match.
const char cMagicReadVersionPrefix[] = "INT6000-MAC-1-";
const unsigned char cEthPhyFirstPort = 0x00;

} // namespace

// Creates or refreshes the node of the answering station, then sends up to two follow-ups at once:
// a special broadcast, limited by flags of the NIC, and a network information request, limited by
// a flag of the node. An answer with a non-zero status is dropped before it touches a node.
void CKwelMonitor::OnThunderGetVersionConfirm(const CMACAddress& nic,
                                              const ThunderGetVersion::CConfirm& confirm) {
    Adapter* adapter = FindAdapter(nic);
    if (!adapter || confirm.GetStatus() != 0)
        return;
    const CMACAddress station = confirm.GetAddress();
    const std::string version = confirm.GetVersion();
    debug_outside_from(LogSource(nic), "[kwel] RX Thunder GetVersion %s: %s\n", LogMac(station).c_str(),
                       LogText(version).c_str());
    NetwAdapter::HPAV::Node* node = HpavNode(*adapter, station);
    if (!node)
        return;
    bool changed = false;
    StoreValue(node->version, version, changed);
    // The type has to be stored before HpavInfoChanged runs, since PublishHpavStation passes over
    // nodes whose type is unknown.
    UpdateValue(node->type, static_cast<CKwelDevice::teType>(confirm.GetDeviceType()), changed);
    if (confirm.IsBootloader()) {
        // A boot loader answers nothing else; it can only be the local station.
        MarkHpavLocal(*adapter, station, *node, changed);
        HpavInfoChanged(*adapter, station, true, changed);
        return;
    }
    NetwAdapter::HPAV& hpav = adapter->second.hpav;
    const CMACAddress magic = m_ownMac ? m_ownMac : cIntellonLocalBroadcastAddr;
    // Both the device id and the version prefix must match: "INT6000-MAC-1-5" takes the module
    // read, "INT6000-MAC-3-0" the attributes request. A version shorter than the prefix simply
    // compares unequal.
    if (confirm.GetDeviceID() == cDeviceIdInt6000 && version.compare(0, 14, cMagicReadVersionPrefix) == 0) {
        // The flag is tested inside the branch, not in the condition above. Otherwise a second
        // station of this kind would fall through to the attributes request. The two flags are
        // separate, so a NIC that sees both kinds of station sends both broadcasts.
        if (!hpav.magicReadSent) {
            hpav.magicReadSent = true;
            debug("[kwel] ## sending Thunder ReadModData(Magic) special broadcast on %s\n",
                  LogMac(nic).c_str());
            SendNow<ThunderReadModuleData::CRequest>(nic, magic, cPibModule, cMagicReadLength,
                                                     cMagicReadOffset);
        }
    } else if (!hpav.magicAttributesSent) {
        hpav.magicAttributesSent = true;
        debug("[kwel] ## sending Thunder GetDeviceAttributes(Magic) special broadcast on %s\n",
              LogMac(nic).c_str());
        SendNow<ThunderGetDeviceAttributes::CRequest>(nic, magic, cMagicAttributesCookie,
                                                      static_cast<unsigned char>(0));
    }
    if (!node->networkInfoRequested) {
        node->networkInfoRequested = true;
        if (confirm.GetDeviceID() < cFirstNetworkInfoV1DeviceId) {
            debug_outside_from(LogSource(nic), "[kwel] TX Thunder NetworkInfo %s\n", LogMac(station).c_str());
            SendNow<ThunderNetworkInfo::CRequest>(nic, station);
        } else {
            debug_outside_from(LogSource(nic), "[kwel] TX Thunder NetworkInfoV1 %s\n",
                               LogMac(station).c_str());
            SendNow<ThunderNetworkInfoV1::CRequest>(nic, station);
        }
    }
    HpavInfoChanged(*adapter, station, true, changed);
}

// Starts from the published devices, not from the scan nodes, so a station not yet published gets
// no follow-up here. A remote listed under several local devices is visited once for each of them.
void CKwelMonitor::RequestAdditionalHpavInfo(Adapter& adapter) {
    for (const auto& entry : adapter.second.localDevices) {
        const CKwelLocalDevice& local = *entry.second.device;
        RequestAdditionalHpavInfo(adapter, local.GetAddress(), local.GetType());
        for (const CKwelRemoteDevice& remote : local.GetRemoteDevices())
            RequestAdditionalHpavInfo(adapter, remote.GetAddress(), remote.GetType());
    }
}

// Queues requests only for details that have grown old; the answers come back through the confirm
// handlers. The type picks the protocol, and a device that is neither Thunder, Panther nor Gigle
// is asked nothing.
void CKwelMonitor::RequestAdditionalHpavInfo(Adapter& adapter, const CMACAddress& device,
                                             CKwelDevice::teType type) {
    const CMACAddress& nic = adapter.first;
    const bool rescan = (m_mode & eRescanEachPeriod) != 0;
    const int32_t refreshAge = m_timings.refreshAge;
    // Strictly greater: with a refresh age of 5, a value of age 5 is still fresh and one of age 6
    // is asked for again. OnGigleInfoConfirm uses the matching test (<=) for the manufacturer, so
    // both agree on the limit.
    auto stale = [&](const auto& value) { return value.age() > refreshAge; };
    const std::string mac = LogMac(device);

    if (type == CKwelDevice::eTypeThunder || type == CKwelDevice::eTypePanther) {
        // With a rescan each period these types get no follow-ups at all. The broadcast address
        // can stand among the devices but is no single station to ask.
        if (rescan || device == cIntellonLocalBroadcastAddr)
            return;
        NetwAdapter::HPAV::Node* node = HpavNode(adapter, device, false);
        if (!node)
            return;
        // One old value out of the four is enough, and a single request is queued for the group.
        // The security level known so far picks it: from cSecurityLevelNoPibRead up the
        // manufacturing string is asked for, below that the module data is read.
        if (stale(node->manufacturer) || stale(node->userDeviceName) || stale(node->userNetworkName) ||
            stale(node->revision)) {
            if (node->securityLevel.get() >= cSecurityLevelNoPibRead) {
                Queue<ThunderGetManufacturingString::CRequest>(adapter, device);
                debug_outside_from(LogSource(nic), "[kwel] TX Thunder GetMftStr %s\n", mac.c_str());
            } else if (type == CKwelDevice::eTypeThunder) {
                Queue<ThunderReadModuleData::CRequest>(adapter, device, cPibModule, cPibUserDataLength,
                                                       cPibUserDataOffset);
                debug_outside_from(LogSource(nic), "[kwel] TX Thunder ReadModData(PibUserData) %s\n",
                                   mac.c_str());
            } else {
                Queue<ThunderModuleOperationRead::CRequest>(adapter, device, false, cPantherNvmModule,
                                                            static_cast<unsigned short>(0), cNvmHeaderLength,
                                                            0u);
                debug_outside_from(LogSource(nic), "[kwel] TX Thunder ModOpRead(NvmHeader2) %s\n",
                                   mac.c_str());
                // Goes with the header read from offset 0, so that no offset of an earlier read
                // stays on the node.
                node->pibOffset = 0;
            }
        }
        if (stale(node->ethState)) {
            Queue<ThunderEthernetPhySettings::CRequest>(adapter, device, cEthPhyFirstPort);
            debug_outside_from(LogSource(nic), "[kwel] TX Thunder EthPhySettings (0x00) %s\n", mac.c_str());
            node->ethPhyQuery = type == CKwelDevice::eTypePanther ? 1 : 0;
        }
        // Comes after the choice above, which therefore used the level stored earlier. The answer
        // to this request can only steer a later round.
        if (stale(node->securityLevel)) {
            Queue<ThunderGetDeviceAttributes::CRequest>(adapter, device, 0u, static_cast<unsigned char>(0));
            debug_outside_from(LogSource(nic), "[kwel] TX Thunder GetDeviceAttributes %s\n", mac.c_str());
        }
        if (stale(node->bridged)) {
            Queue<BridgingInformation::CRequest>(adapter, device);
            debug_outside_from(LogSource(nic), "[kwel] TX Thunder BridgingInformation %s\n", mac.c_str());
        }
    } else if (type == CKwelDevice::eTypeGigle) {
        NetwAdapter::HPAV::Node* node = HpavNode(adapter, device, false);
        if (!node)
            return;
        // An old manufacturer also leads to an Info request, because its parameter id depends on
        // the firmware version: OnGigleInfoConfirm asks for the text once it knows the version.
        // With a rescan each period that handler stops at the version, so the manufacturer's age
        // is not considered here either.
        if (stale(node->version) || (!rescan && stale(node->manufacturer))) {
            Queue<GigleInfo::CRequest>(adapter, device);
            debug_outside_from(LogSource(nic), "[kwel] TX sending Gigle Info %s\n", mac.c_str());
        }
        // Both values come from the same answer, so one request serves either being old.
        if (!rescan && (stale(node->tei) || stale(node->ccoAddress))) {
            Queue<GigleNetworkInfo::CRequest>(adapter, device);
            debug_outside_from(LogSource(nic), "[kwel] TX sending Gigle NetworkInfo %s\n", mac.c_str());
        }
    }
}

// Common end of the handlers that change a node. The parameter seen tells that the answer shows
// the station to be present, changed that a stored value differs. With deferred updates only flags
// on the NIC are set and the station is not noted; UpdateHpavDevices goes through all local nodes
// and copies everything, so it needs no station.
void CKwelMonitor::HpavInfoChanged(Adapter& adapter, const CMACAddress& station, bool seen, bool changed) {
    NetwAdapter::HPAV& hpav = adapter.second.hpav;
    if (m_mode & eDeferUpdates) {
        hpav.changed = true;
        if (seen)
            hpav.changedSeen = true;
        return;
    }
    auto node = hpav.nodes.find(station);
    // Picks up a change that OnGigleInfoConfirm stored without publishing. Even if the present
    // answer changed nothing, the node is now copied, and the mark is cleared so that this happens
    // once.
    if (node != hpav.nodes.end() && node->second.unpublished) {
        node->second.unpublished = false;
        changed = true;
    }
    // An answer that changed nothing only renews the counters of what it confirms; they count
    // periods, so once a period does it (under a flood the same stations answer thousands of
    // times a period).
    bool renew = seen;
    // The exchange stores the current period and returns the one before. With renewedIn at 7 in
    // period 8, the first answer gets 7 back and renews; the second gets 8 and does not. The
    // period is also stored when changed is set, so a following answer without changes does not
    // renew again.
    if (seen && node != hpav.nodes.end())
        renew = std::exchange(node->second.renewedIn, m_periods) != m_periods;
    if (changed || renew)
        PublishHpavStation(adapter, station, seen, changed);
    NotifyObserver(true);
}

// Holds just the values that local and remote devices share. The coordinator address, nid and snid
// are added by PublishHpavLocal, and the rates are handled by PublishHpavRemote.
void CKwelMonitor::CopyHpavNode(const NetwAdapter::HPAV::Node& node, CKwelInternDevice& device) {
    UpdateValue(device.m_version, node.version.get(), m_changed);
    UpdateValue(device.m_manufacturingString, node.manufacturer.get(), m_changed);
    UpdateValue(device.m_userDeviceName, node.userDeviceName.get(), m_changed);
    UpdateValue(device.m_userNetworkName, node.userNetworkName.get(), m_changed);
    UpdateValue(device.m_serialNumber, node.serialNumber.get(), m_changed);
    UpdateValue(device.m_revision, node.revision.get(), m_changed);
    UpdateValue(device.m_tei, node.tei.get(), m_changed);
    UpdateValue(device.m_ethernetState, node.ethState.get(), m_changed);
    UpdateValue(device.m_securityLevel, node.securityLevel.get(), m_changed);
    UpdateValue(device.m_bridgedAddresses, node.bridged.get(), m_changed);
}

// Only local nodes are starting points; the others are reached as their peers. The copy flag is
// always true, as this pass does not know which nodes changed.
void CKwelMonitor::UpdateHpavDevices(Adapter& adapter, bool seen) {
    for (const auto& entry : adapter.second.hpav.nodes)
        if (entry.second.isLocal && entry.second.type != CKwelDevice::eTypeUnknown)
            PublishHpavLocal(adapter, entry.first, entry.second, seen, true);
}

// A station can appear in two roles, and both must be brought up to date: as a local device with
// its peers, and as a remote under other local devices. If A and B are local and A lists B, an
// answer from B publishes B with its peers and then B under A.
void CKwelMonitor::PublishHpavStation(Adapter& adapter, const CMACAddress& station, bool seen, bool copy) {
    NetwAdapter::HPAV& hpav = adapter.second.hpav;
    auto found = hpav.nodes.find(station);
    if (found == hpav.nodes.end() || found->second.type == CKwelDevice::eTypeUnknown)
        return;
    const NetwAdapter::HPAV::Node& node = found->second;
    if (node.isLocal)
        PublishHpavLocal(adapter, station, node, seen, copy);
    // The locals are few (capped): each that lists the station shows it as a remote.
    for (const CMACAddress& mac : hpav.locals) {
        auto localNode = hpav.nodes.find(mac);
        auto local = adapter.second.localDevices.find(mac);
        if (mac == station || localNode == hpav.nodes.end() || local == adapter.second.localDevices.end() ||
            localNode->second.type == CKwelDevice::eTypeUnknown || !localNode->second.peers.count(station))
            continue;
        PublishHpavRemote(adapter, local->second, localNode->second, station, seen, copy);
    }
}

void CKwelMonitor::PublishHpavLocal(Adapter& adapter, const CMACAddress& device,
                                    const NetwAdapter::HPAV::Node& node, bool seen, bool copy) {
    // Must be read before UpdateLocalDevice, which may add the entry. Read afterwards, a new
    // device would look known and, with copy false, would be left without its values.
    const bool known = adapter.second.localDevices.count(device) != 0;
    LocalDevice* found = UpdateLocalDevice(adapter, device, node.type, seen, 0);
    if (!found)
        return;
    LocalDevice& local = *found;
    if (copy || !known) {
        CKwelLocalDevice& published = *local.device;
        CopyHpavNode(node, published);
        UpdateValue(published.m_ccoAddress, node.ccoAddress.get(), m_changed);
        UpdateValue(published.m_nid, node.nid.get(), m_changed);
        UpdateValue(published.m_snid, node.snid.get(), m_changed);
    }
    for (const CMACAddress& peer : node.peers)
        PublishHpavRemote(adapter, local, node, peer, seen, copy);
}

void CKwelMonitor::PublishHpavRemote(Adapter& adapter, LocalDevice& local,
                                     const NetwAdapter::HPAV::Node& localNode, const CMACAddress& peer,
                                     bool seen, bool copy) {
    const auto& nodes = adapter.second.hpav.nodes;
    auto other = nodes.find(peer);
    if (other == nodes.end() || other->second.type == CKwelDevice::eTypeUnknown)
        return; // not known to have answered
    // The cheap way for a remote already listed when nothing changed: at most its counters are
    // renewed. A peer not yet listed goes on to the full copy even with copy false, so it does not
    // start out empty.
    if (!copy && local.remoteStandings.Contains(peer)) {
        if (seen)
            RenewRemoteDevice(adapter, local, peer);
        return;
    }
    const NetwAdapter::HPAV::Node& remoteNode = other->second;
    CKwelRemoteDevice* published = UpdateRemoteDevice(adapter, local, peer, remoteNode.type, seen);
    if (!published)
        return;
    CKwelRemoteDevice& remote = *published;
    // Rates come from both ends. The local node's map gives the link towards this peer, and the
    // remote's own map is handed over whole as m_remoteRates. Without an entry for the peer, the
    // link values of the remote stay as they are.
    const RateMap& links = localNode.rates.get();
    auto link = links.find(peer);
    if (link != links.end())
        CopyLink(link->second, true, remote);
    CopyHpavNode(remoteNode, remote);
    UpdateValue(remote.m_remoteRates, remoteNode.rates.get(), m_changed);
}
