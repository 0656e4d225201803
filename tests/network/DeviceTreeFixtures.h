/*
 * Turns short literals into the objects the device-tree builder consumes, so that a test can state
 * a whole network in a few lines. Helper functions make single adapters, FAQ devices, mDNS records
 * and device-API records; a test stores them in the tables of a Snapshot under the keys they are
 * to be found by. Build() wraps pointers to those tables into a DeviceTreeInput and hands it to
 * BuildDeviceTree. Parameter blocks take another path: a callback decodes them when the builder
 * asks. The input borrows from the Snapshot, which must therefore outlive it and stay in place.
 */
#pragma once

// Building blocks of device-tree fixtures: powerline adapters as the monitor reports
// them, FAQ devices with their flattened status objects, multicast DNS devices and
// device-API records, and the maps of one snapshot.

#include "ipdevices/CFaqDevice.h"
#include "ipdevices/CIPDeviceMonitor.h"
#include "ipdevices/CSimpleMdnsSD.h"
#include "messages/CIPAddress.h"
#include "monitor/CKwelLocalDevice.h"
#include "monitor/KwelDeviceTestAccess.h"
#include "network/CDeviceTreeBuilder.h"

#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace treetest {

typedef CKwelDevice::EthState Eth;
typedef std::vector<std::pair<std::string, std::string>> Pairs;

const CKwelDevice::teType kHomePlug10 = CKwelDevice::eTypeHomePlug10;
const CKwelDevice::teType kThunder = CKwelDevice::eTypeThunder;
const CKwelDevice::teType kPanther = CKwelDevice::eTypePanther;
const CKwelDevice::teType kGigle = CKwelDevice::eTypeGigle;
const CKwelDevice::teType kGhn = CKwelDevice::eTypeSpirit;

inline CMACAddress Mac(const char* text) {
    return CMACAddress(std::string(text));
}

// The inner cast picks the conversion of CIPAddress to unsigned long, which can be 64 bits wide;
// the outer one narrows the result to the 32 bits of the address fields.
inline uint32_t Ip(const char* text) {
    return static_cast<uint32_t>(static_cast<unsigned long>(CIPAddress(std::string(text))));
}

// What the monitor knows of one adapter besides MAC and family.
struct AdapterInfo {
    // CPibView::Decode gets the version together with the type, so an adapter of another family
    // needs its own string here.
    std::string version = "INT7400-MAC-5-2-5203-01-1200-20110113-FINAL-B";
    std::string mft;
    std::string userName;
    std::string networkName;
    Eth eth;
    std::string serial;
    uint8_t securityLevel = 0;
    std::set<CMACAddress> bridged;
    uint32_t ipv4 = 0;
    uint32_t flags = 0;
    uint64_t standing = 0; // how long the monitor has listed it
};

// Sets the values that the constructor calls in Remote() and Local() leave out. It is a template
// because it serves both device classes; the bridged set is the exception, as the remote
// constructor already receives it.
template <class Device>
void ApplyIntern(Device& device, const AdapterInfo& info) {
    KwelDeviceTestAccess::SetSerialNumber(device, info.serial);
    KwelDeviceTestAccess::SetSecurityLevel(device, info.securityLevel);
    KwelDeviceTestAccess::SetBridged(device, info.bridged);
    KwelDeviceTestAccess::SetIPv4(device, info.ipv4);
    KwelDeviceTestAccess::SetFlags(device, info.flags);
    KwelDeviceTestAccess::SetStanding(device, info.standing);
}

// A link as the monitor reports it: rates and coded rates of both directions.
struct Rates {
    double tx = 0, rx = 0, txCoded = 0, rxCoded = 0;
};

// Keeps the order of the fields: {120, 110, 100, 95} means tx 120, rx 110, coded tx 100 and coded
// rx 95.
inline CKwelDataRates KwelRates(const Rates& r) {
    return CKwelDataRates(r.tx, r.rx, r.txCoded, r.rxCoded, "Primary", "Primary");
}

// The link argument holds the remote's own rates, while peers holds the links it reports to other
// adapters, keyed by the MAC at the other end.
inline CKwelRemoteDevice Remote(const CMACAddress& mac, CKwelDevice::teType type, const AdapterInfo& info,
                                const Rates& link, const std::map<CMACAddress, Rates>& peers = {}) {
    CKwelRemoteDevice::RateMap rates;
    for (const auto& peer : peers)
        rates.emplace(peer.first, KwelRates(peer.second));
    CKwelRemoteDevice remote(mac, type, info.version, info.mft, info.userName, info.networkName, 0, 2,
                             info.eth, link.tx, link.rx, link.txCoded, link.rxCoded, "Primary", "Primary",
                             rates, info.bridged);
    ApplyIntern(remote, info);
    return remote;
}

inline CKwelLocalDevice Local(const CMACAddress& nic, const CMACAddress& mac, CKwelDevice::teType type,
                              const AdapterInfo& info, const std::list<CKwelRemoteDevice>& remotes = {},
                              const CMACAddress& cco = CMACAddress::Null()) {
    CKwelLocalDevice local(nic, mac, type, info.version, info.mft, info.userName, info.networkName, 0, 1,
                           info.eth, cco, {}, 0, remotes);
    ApplyIntern(local, info);
    return local;
}

// The constructor gets the same two addresses for each device; the device's own address and mask
// are set afterwards.
inline CFaqDevice Faq(const std::string& type, const std::string& mac, const char* ip, const Pairs& status) {
    CFaqDevice device(type, mac, Ip("192.168.1.1"), Ip("255.255.255.0"));
    device.m_uIpAddress = Ip(ip);
    device.m_uNetmask = Ip("255.255.255.0");
    for (const auto& entry : status)
        device.m_StatusObject[entry.first] = entry.second;
    return device;
}

inline CSimpleMdnsSD::Device Mdns(const char* ip, std::vector<std::string> deviceApiTxt,
                                  std::vector<std::string> httpTxt = {},
                                  std::vector<std::string> plcTxt = {}) {
    CSimpleMdnsSD::Device device;
    device.address = CIPAddress(std::string(ip));
    // The ports are derived from the lists before the moves below, because a moved-from vector no
    // longer tells whether the caller gave any records. An empty list means port 0, while the
    // device-API port is 8080 in either case.
    device.httpPort = httpTxt.empty() ? 0 : 80;
    device.deviceApiPort = 8080;
    device.plcNetApiPort = plcTxt.empty() ? 0 : 47474;
    device.deviceApiTxt = std::move(deviceApiTxt);
    device.httpTxt = std::move(httpTxt);
    device.plcNetApiTxt = std::move(plcTxt);
    return device;
}

// Address and port are the same in each record, so records differ by MAC, mode and profiles. The
// selected profile is not checked against the supported ones, which lets a test combine a
// selection with an empty list.
inline CIPDeviceMonitor::DeviceApiInfo DeviceApi(const CMACAddress& mac,
                                                 CIPDeviceMonitor::InterferenceMitigationSettings::eMode mode,
                                                 const std::string& selected,
                                                 const std::vector<std::string>& supported) {
    CIPDeviceMonitor::DeviceApiInfo info;
    info.address = CIPAddress(std::string("192.168.1.60"));
    info.macAddress = mac;
    info.port = 8080;
    info.interferenceMitigation.mode = mode;
    info.interferenceMitigation.selectedProfile = selected;
    info.interferenceMitigation.supportedProfiles = supported;
    return info;
}

// The tables of one snapshot, owned; Input() lends them to the builder.
struct Snapshot {
    DeviceTreeInput::LocalDeviceList locals;
    DeviceTreeInput::FaqByMacMap faqByMac;
    DeviceTreeInput::FaqByMacMap faqByPowerlineMac;
    DeviceTreeInput::FaqBySerialMap faqBySerial;
    DeviceTreeInput::MdnsByMacMap mdnsByMac;
    DeviceTreeInput::MdnsBySerialMap mdnsBySerial;
    DeviceTreeInput::DeviceApiByMacMap deviceApiByMac;
    // Keyed by host interface and adapter MAC, so an adapter seen through two interfaces can have
    // a block on one and none on the other.
    std::map<std::pair<CMACAddress, CMACAddress>, util::CSecureBytes> blocks;
    // Mutable because the callback fills it from a const Snapshot. Inserting into a std::map
    // leaves its other elements in place, so pointers already handed out survive requests for
    // further adapters.
    mutable std::map<std::pair<CMACAddress, CMACAddress>, CPibView> views; // of the blocks, as decoded
    std::set<CMACAddress> gateways;
    std::string portal = "https://portal.test/login";
    size_t peerCap = 64;
    // SIZE_MAX amounts to no limit; a test that wants the budget to bite has to lower it.
    size_t linkBudget = SIZE_MAX;

    DeviceTreeInput Input() const {
        DeviceTreeInput input;
        input.localDevices = &locals;
        input.faqByMac = &faqByMac;
        input.faqByPowerlineMac = &faqByPowerlineMac;
        input.faqBySerial = &faqBySerial;
        input.mdnsByMac = &mdnsByMac;
        input.mdnsBySerial = &mdnsBySerial;
        input.deviceApiByMac = &deviceApiByMac;
        // Null means that there is no block for this pair. An entry with empty bytes does yield a
        // view, so a test can tell the two states apart.
        input.parameterBlock = [this](const CMACAddress& nic,
                                      const CKwelInternDevice& adapter) -> const CPibView* {
            const auto it = blocks.find({nic, adapter.GetAddress()});
            if (it == blocks.end())
                return nullptr;
            CPibView& view = views[it->first];
            // Decoded anew on each call: a second request for the same pair overwrites the view
            // behind the pointer returned earlier.
            view = CPibView::Decode(adapter.GetType(), adapter.GetVersion(), it->second);
            return &view;
        };
        input.gateways = &gateways;
        input.customerPortalUrl = portal;
        input.wifiBridgePeerCap = peerCap;
        input.remoteLinkBudget = linkBudget;
        return input;
    }

    std::list<CLocalDevice> Build() const { return BuildDeviceTree(Input()); }
};

} // namespace treetest
