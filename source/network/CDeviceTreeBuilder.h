#pragma once

#include "ipdevices/CFaqDevice.h"
#include "ipdevices/CIPDeviceMonitor.h"
#include "ipdevices/CSimpleMdnsSD.h"
#include "messages/CDataRates.h"
#include "messages/CLocalDevice.h"
#include "monitor/CKwelLocalDevice.h"
#include "network/CPibView.h"
#include "packet/CMACAddress.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace util {
class CSettings;
}

// Everything the device tree is built from: one consistent snapshot of the network
// layer's inputs, borrowed for a single build. The members point at the layer's own
// tables (the caller keeps them unchanged, under its lock, for the build) and nothing is
// copied. A null pointer or an empty lookup reads as an empty table.
struct DeviceTreeInput {
    typedef std::list<CKwelLocalDevice> LocalDeviceList;
    typedef std::map<CMACAddress, CFaqDevice> FaqByMacMap;
    typedef std::map<std::string, CFaqDevice> FaqBySerialMap;
    typedef std::map<CMACAddress, CSimpleMdnsSD::Device> MdnsByMacMap;
    typedef std::map<std::string, CSimpleMdnsSD::Device> MdnsBySerialMap;
    typedef std::map<CMACAddress, CIPDeviceMonitor::DeviceApiInfo> DeviceApiByMacMap;
    // The parameter-block cache: what the block last read for the adapter (second argument)
    // behind the host interface (first argument) shows, decoded for the adapter's family and
    // firmware (an empty block, after a failed or unfinished read, shows nothing); null when
    // the cache holds no entry for the pair.
    typedef std::function<const CPibView*(const CMACAddress& nic, const CKwelInternDevice& adapter)>
        ParameterBlockLookup;

    // The powerline monitor's local adapters with their remotes, in the monitor's order.
    const LocalDeviceList* localDevices = nullptr;
    // FAQ devices (device engine) by their own MAC.
    const FaqByMacMap* faqByMac = nullptr;
    // FAQ devices by the MAC of their powerline part.
    const FaqByMacMap* faqByPowerlineMac = nullptr;
    // FAQ devices without a powerline MAC, by serial number (those with an MT number).
    const FaqBySerialMap* faqBySerial = nullptr;
    // Multicast DNS devices by the powerline MAC they announce.
    const MdnsByMacMap* mdnsByMac = nullptr;
    // Multicast DNS devices without a powerline MAC, by their device-API serial number.
    const MdnsBySerialMap* mdnsBySerial = nullptr;
    // Device-API records by MAC (never the null MAC).
    const DeviceApiByMacMap* deviceApiByMac = nullptr;
    // The parameter-block cache (Thunder and Panther adapters only).
    ParameterBlockLookup parameterBlock;
    // MACs of the host's default gateways.
    const std::set<CMACAddress>* gateways = nullptr;
    // Where the "web_interface" action of devices served through the customer portal
    // points (CustomerPortalUrl of the settings).
    std::string customerPortalUrl;
    // How many peers are taken from the status object of one Wi-Fi bridge (the setting
    // "wifi_bridge_peer_cap"); the others are dropped.
    size_t wifiBridgePeerCap = 64;
    // How many links that remote adapters report are shown in the whole tree (the setting
    // "tree_remote_link_budget"). Each remote's links are drawn once first, under the most
    // senior local adapter that lists it (the greatest standing; a tie goes by the list); then,
    // as far as the budget goes, its repeats under further local adapters, again in order
    // of seniority. The links of a local adapter to its own remotes always show.
    size_t remoteLinkBudget = SIZE_MAX;
};

// The customer-portal address of the settings ("customer_portal_url").
std::string CustomerPortalUrl(const util::CSettings& settings);

// Builds the whole device tree from one snapshot: the powerline local adapters in the
// monitor's order with their remotes and link rates, then the IP devices known only by
// serial number (the first as a local device, the others beneath it), then the Wi-Fi
// access points with their stations, then the Wi-Fi bridges no access point reports.
// Pure apart from its log lines; the caller wraps the list into its network update.
std::list<CLocalDevice> BuildDeviceTree(const DeviceTreeInput& input);

// The steps of one build, each filling one device record from one source. A later source
// overwrites the fields it writes and leaves the others alone.
class CDeviceTreeBuilder {
public:
    typedef std::map<CMACAddress, CDataRates> PeerRateMap;

    explicit CDeviceTreeBuilder(const DeviceTreeInput& input);

    std::list<CLocalDevice> Build() const;

    // Sources of one record.
    void UpdateDevice(CDevice& record, const CKwelInternDevice& adapter, const CMACAddress& nic) const;
    void UpdateDevice(CDevice& record, const CFaqDevice& faq) const;
    void UpdateDevice(CDevice& record, const CFaqDevice& faq, const CKwelInternDevice& adapter) const;
    void UpdateDevice(CDevice& record, const CSimpleMdnsSD::Device& mdns) const;
    void UpdateDevice(CDevice& record, const CSimpleMdnsSD::Device& mdns,
                      const CKwelInternDevice& adapter) const;
    void UpdateDevice(CDevice& record, const CIPDeviceMonitor::DeviceApiInfo& info) const;

    // "network_type", "ethlink0", "password" and "gateway" of a powerline adapter.
    void AddDeviceStates(CDevice& record, bool combination, const CKwelInternDevice& adapter,
                         const CMACAddress& nic) const;

    // The actions each source offers.
    void AddDeviceActions(CDevice& record, bool combination, const CKwelInternDevice& adapter,
                          const CMACAddress& nic) const;
    void AddDeviceActions(CDevice& record, const CFaqDevice& faq) const;
    void AddDeviceActions(CDevice& record, const CSimpleMdnsSD::Device& mdns) const;
    void AddDeviceActions(CDevice& record, const CIPDeviceMonitor::DeviceApiInfo& info) const;

    // At most one of "alien" (a MAC that is not null and not of the maker's OUIs), "wlan",
    // "media", "usb" (by the model name).
    static std::list<std::string> GetDeviceClasses(const std::string& type, const CMACAddress& mac);
    // prefix + "-" + model with every run of characters other than ASCII letters and
    // digits made one "-".
    static std::string GetFakeProductNumber(const std::string& prefix, const std::string& model);
    // The peers a Wi-Fi bridge reports in its status object, with their PHY rates: the
    // first `cap` of them in the object's order; *capped is set when more were listed.
    static PeerRateMap GetWifiBridgePeerDataRates(const CFaqDevice& bridge, size_t cap = SIZE_MAX,
                                                  bool* capped = nullptr);

private:
    void AddPowerlineAdapters(std::list<CLocalDevice>& tree) const;
    // How many of the links it reports each remote of the shown local adapters may show,
    // in the order the tree lists them (the adapters', then each one's remotes); `capped`
    // is set when some are left out.
    std::vector<size_t> RemoteLinkAllowances(const std::vector<const CKwelLocalDevice*>& shown,
                                             bool& capped) const;
    // Adds the remote and its link to the adapter, then at most `linksLeft` of the links
    // the remote reports, in the order of the peers' MACs.
    void AddRemote(CLocalDevice& local, const CKwelLocalDevice& adapter, const CKwelRemoteDevice& remote,
                   size_t linksLeft) const;
    void AddSerialOnlyDevices(std::list<CLocalDevice>& tree) const;
    void AddWifiBridges(std::list<CLocalDevice>& tree) const;

    const DeviceTreeInput& m_Input;
};

// User names as the GUI shows them: the chip vendor's factory-default names read as empty.
const std::string& GetRealUserDeviceName(const std::string& name);
const std::string& GetRealUserNetworkName(const std::string& name);
