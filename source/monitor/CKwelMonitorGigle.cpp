// Gigle discovery: the discovery and statistics answers that find the stations and their
// links, and the info, parameter and network-information answers that fill their details.
// Gigle stations share the HomePlug AV scan nodes and publication.
#include "log/debug.h"
#include "mme/GigleMessages.h"
#include "monitor/CKwelMonitor.h"
#include "monitor/MonitorLog.h"
#include "monitor/MonitorScan.h"

#include <algorithm>

using namespace HomePlugAvMMEs;
using KwelMonitorDetail::LogMac;
using KwelMonitorDetail::LogSource;
using KwelMonitorDetail::LogText;

namespace {

const char cVersionMarker[] = "Version ";
// Parameter ids of the manufacturer text: firmware 3 and later, and before.
const unsigned short cMftStrParam = 34;
const unsigned short cMftStrParamOld = 72;
const int cFirstMajorWithNewIds = 3;

// The version as the boot message tells it (the digits and dots after "Version "), else
// the firmware number in decimal.
std::string GigleVersion(const GigleInfo::CConfirm& confirm) {
    const std::string boot = confirm.GetBootMessage();
    const size_t marker = boot.find(cVersionMarker);
    if (marker == std::string::npos)
        return std::to_string(confirm.GetFirmwareVersion());
    const size_t start = marker + sizeof cVersionMarker - 1;
    const size_t end = boot.find_first_not_of("0123456789.", start);
    return boot.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The first character of the version as a number; 0 when it is no digit.
int MajorVersion(const std::string& version) {
    return !version.empty() && version[0] >= '0' && version[0] <= '9' ? version[0] - '0' : 0;
}

} // namespace

void CKwelMonitor::OnGigleDiscoveryConfirm(const CMACAddress& nic, const GigleDiscovery::CConfirm& confirm) {
    Adapter* adapter = FindAdapter(nic);
    if (!adapter)
        return;
    const CMACAddress station = confirm.GetAddress();
    const bool remote = confirm.IsRemote();
    const std::string hfid = confirm.GetStationHFID();
    debug_outside_from(LogSource(nic), "[kwel] RX Gigle Discovery %s %s: %s\n", remote ? "R" : "L",
                       LogMac(station).c_str(), LogText(hfid).c_str());
    NetwAdapter::HPAV::Node* node = HpavNode(*adapter, station);
    if (!node)
        return;
    // The only place the statistics are asked for: each discovery answer renews the links.
    debug_outside_from(LogSource(nic), "[kwel] TX Gigle NetwStats %s\n", LogMac(station).c_str());
    SendNow<GigleNetworkStats::CRequest>(nic, station);
    bool changed = false;
    if (!remote)
        MarkHpavLocal(*adapter, station, *node, changed);
    UpdateValue(node->type, CKwelDevice::eTypeGigle, changed);
    StoreValue(node->userDeviceName, hfid, changed);
    HpavInfoChanged(*adapter, station, true, changed);
}

void CKwelMonitor::OnGigleNetworkStatsConfirm(const CMACAddress& nic,
                                              const GigleNetworkStats::CConfirm& confirm) {
    Adapter* adapter = FindAdapter(nic);
    if (!adapter)
        return;
    const CMACAddress station = confirm.GetAddress();
    const std::list<GigleNetworkStats::StationInfo> stations = confirm.GetStations();
    debug_outside_from(LogSource(nic), "[kwel] RX Gigle NetwStats %s: %u stations\n", LogMac(station).c_str(),
                       static_cast<unsigned>(stations.size()));
    NetwAdapter::HPAV::Node* node = HpavNode(*adapter, station);
    if (!node)
        return;
    // The answer tells no coupling paths.
    bool cut = false;
    RateMap links = KwelMonitorDetail::HpavLinks(
        stations,
        [](const GigleNetworkStats::StationInfo&) {
            return std::make_pair(std::string("unknown"), std::string("unknown"));
        },
        m_limits.Links(), cut);
    bool changed = false;
    StoreHpavLinks(*adapter, *node, std::move(links), cut, changed);
    HpavInfoChanged(*adapter, station, true, changed);
}

void CKwelMonitor::OnGigleInfoConfirm(const CMACAddress& nic, const GigleInfo::CConfirm& confirm) {
    Adapter* adapter = FindAdapter(nic);
    if (!adapter)
        return;
    const CMACAddress station = confirm.GetAddress();
    const std::string version = GigleVersion(confirm);
    debug_outside_from(LogSource(nic), "[kwel] RX Gigle Info %s: \"%s\"\n", LogMac(station).c_str(),
                       LogText(version).c_str());
    NetwAdapter::HPAV::Node* node = HpavNode(*adapter, station);
    if (!node)
        return;
    bool changed = false;
    StoreValue(node->version, version, changed);
    if ((m_mode & eRescanEachPeriod) || node->manufacturer.age() <= m_timings.refreshAge) {
        HpavInfoChanged(*adapter, station, false, changed);
        return;
    }
    if (changed)
        node->unpublished = true;
    // The manufacturer text is asked for next; the new version is published with its answer
    // or with the next publication of this NIC.
    const unsigned short id = MajorVersion(version) >= cFirstMajorWithNewIds ? cMftStrParam : cMftStrParamOld;
    debug_outside_from(LogSource(nic), "[kwel] TX sending Gigle GetParam %u (MftStr) %s\n",
                       static_cast<unsigned>(id), LogMac(station).c_str());
    Queue<GigleGetParam::CRequest>(*adapter, station, id);
}

void CKwelMonitor::OnGigleGetParamConfirm(const CMACAddress& nic, const GigleGetParam::CConfirm& confirm) {
    Adapter* adapter = FindAdapter(nic);
    if (!adapter)
        return;
    const CMACAddress station = confirm.GetAddress();
    debug_outside_from(LogSource(nic), "[kwel] RX Gigle GetParam %s: %s\n", LogMac(station).c_str(),
                       LogText(confirm.GetDataString()).c_str());
    NetwAdapter::HPAV::Node* node = HpavNode(*adapter, station);
    if (!node)
        return;
    // Whatever parameter this answers becomes the manufacturer text: only that one is asked.
    const auto data = confirm.GetData();
    const auto end = std::find(data.begin(), data.end(), static_cast<unsigned char>(0));
    bool changed = false;
    StoreValue(node->manufacturer, std::string(data.begin(), end), changed);
    HpavInfoChanged(*adapter, station, false, changed);
}

void CKwelMonitor::OnGigleNetworkInfoConfirm(const CMACAddress& nic,
                                             const GigleNetworkInfo::CConfirm& confirm) {
    Adapter* adapter = FindAdapter(nic);
    if (!adapter)
        return;
    const CMACAddress station = confirm.GetAddress();
    // Only the networks whose records lie within the frame count.
    const std::list<GigleNetworkInfo::NetworkInfo> networks = confirm.GetNetworks();
    debug_outside_from(LogSource(nic), "[kwel] RX Gigle NetwInfo %s: %u networks\n", LogMac(station).c_str(),
                       static_cast<unsigned>(networks.size()));
    if (networks.size() != 1)
        return;
    NetwAdapter::HPAV::Node* node = HpavNode(*adapter, station);
    if (!node)
        return;
    bool changed = false;
    StoreValue(node->tei, static_cast<uint8_t>(networks.front().GetTEI()), changed);
    StoreValue(node->ccoAddress, networks.front().GetCCoAddress(), changed);
    HpavInfoChanged(*adapter, station, false, changed);
}
