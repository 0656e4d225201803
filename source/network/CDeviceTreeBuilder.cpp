/*
 * Turns the monitors' snapshots (powerline adapters, FAQ replies, mDNS records, device API
 * answers) into the list of local devices, each with its remotes and link rates. Build appends
 * three groups in turn: powerline adapters, devices known only by serial number, and Wi-Fi
 * bridges. A powerline record is filled in layers: the adapter's own data first, then FAQ or else
 * mDNS data, then the device API, so that later layers can overwrite or fall back on earlier ones.
 * The input maps are reached through pointers that may be null, and must stay unchanged while
 * Build runs.
 */
#include "network/CDeviceTreeBuilder.h"

#include "ipdevices/HttpRequest.h"
#include "ipdevices/IpDeviceLimits.h"
#include "log/debug.h"
#include "mme/ManufacturingString.h"
#include "monitor/CKwelMonitor.h"
#include "network/FaqDeviceInfo.h"
#include "network/FaqManagement.h"
#include "util/CSettings.h"
#include "util/md5.h"

#include <algorithm>
#include <boost/lexical_cast.hpp>
#include <cmath>
#include <unordered_set>

namespace {

const std::string kVendor = "vorlix";
// Must be an object with static lifetime: GetRealUserDeviceName and GetRealUserNetworkName return
// a reference to it.
const std::string kEmpty;

const CKwelDevice::teType kThunder = CKwelDevice::eTypeThunder;
const CKwelDevice::teType kPanther = CKwelDevice::eTypePanther;
const CKwelDevice::teType kGhn = CKwelDevice::eTypeSpirit;

const std::string kPeerBase = "status.wifi-bridge.peer-list.peer";

// Null stands both for a map that was not supplied and for a key that is not in it, so callers
// need no check of their own. The result points into the map and is good only while that entry
// stays there.
template <class Map>
const typename Map::mapped_type* Find(const Map* map, const typename Map::key_type& key) {
    if (map == nullptr)
        return nullptr;
    const auto it = map->find(key);
    return it == map->end() ? nullptr : &it->second;
}

std::string Hex12(const CMACAddress& mac) {
    return mac.ToString("");
}

// A path taken from device text that the GUI may open behind "http://ADDRESS": one that a
// device request could not use either is left out.
void SetWebInterface(CDevice& record, const CIPAddress& address, const std::string& path) {
    // A refused path leaves the record as it was, including a URL that an earlier layer has set.
    if (IsHttpPathAllowed(path))
        record.actions["web_interface"]["url"] = "http://" + address.ToString() + path;
}

// The link rate a device reports: a Panther adapter marks a direction without a usable
// link by the coded rate 9.0, which the GUI shows as 0.
CDataRates LinkRates(const CKwelDataRates& rates, CKwelDevice::teType judged) {
    // Each direction is judged by itself: a Panther link with coded rates 9.0 for tx and 4.0 for
    // rx gives tx 0 and the reported rx rate. `judged` must be the type of the adapter that
    // reports the rates, since on other types 9.0 has no special meaning here.
    const bool panther = judged == kPanther;
    return CDataRates(panther && rates.GetTxCodedRate() == 9.0 ? 0.0 : rates.GetTxRate(),
                      panther && rates.GetRxCodedRate() == 9.0 ? 0.0 : rates.GetRxRate());
}

// A rate text of a status object; it must be a finite number as a whole.
bool ToRate(const std::string& text, double& rate) {
    // The conversion rejects trailing text such as "12 Mbit" but accepts "nan" and "inf", hence
    // the second test.
    return boost::conversion::try_lexical_convert(text, rate) && std::isfinite(rate);
}

// The stand-in MAC of an IP device known only by its serial number: the first six bytes
// of the MD5 digest of the serial number, made a multicast address.
CMACAddress SerialMac(const std::string& serial) {
    // The digest is kept in a named string because `mac` is built from a pointer into it. The same
    // serial number gives the same MAC in every build of the tree, so the record keeps its
    // identity.
    const std::string digest = util::md5(serial).digest();
    CMACAddress mac(reinterpret_cast<const unsigned char*>(digest.data()));
    // Sets the group bit, which the address of a real interface does not have: a first byte of 3c
    // becomes 3d.
    mac[0] |= 1;
    return mac;
}

// The Wi-Fi MAC of a bridge whose status gives none: its own MAC plus 2 in the last three
// bytes, wrapping within them.
CMACAddress FallbackWifiMac(const CMACAddress& own) {
    // The sum can carry into a 25th bit, which the casts below drop: ff:ff:fe plus 2 is 0x1000000
    // and gives 00:00:00, while the first three bytes stay as they are.
    const uint32_t low = (uint32_t(own[3]) << 16 | uint32_t(own[4]) << 8 | own[5]) + 2;
    return CMACAddress(own[0], own[1], own[2], static_cast<unsigned char>(low >> 16),
                       static_cast<unsigned char>(low >> 8), static_cast<unsigned char>(low));
}

std::string WifiMode(const CFaqDevice& bridge) {
    return bridge.GetStatusValue("status.wifi-bridge.mode");
}

// Sets the fields that the FAQ overload of UpdateDevice leaves alone, and returns the same record
// so that the call can be nested in that one.
CDevice& MakeWifiBridge(CDevice& record, const CMACAddress& wifiMac, const CFaqDevice& bridge) {
    record.states["network_type"] = "wifi:bridge";
    record.macAddress = wifiMac;
    record.product = CDeviceTreeBuilder::GetFakeProductNumber("fdt", bridge.m_strType);
    return record;
}

} // namespace

std::string CustomerPortalUrl(const util::CSettings& settings) {
    return settings.Text("customer_portal_url", "https://my.vorlix.com/");
}

std::list<CLocalDevice> BuildDeviceTree(const DeviceTreeInput& input) {
    return CDeviceTreeBuilder(input).Build();
}

// Factory default names count as no name and become empty. The result refers to the argument or to
// kEmpty, so the argument must outlive it; callers here copy it at once.
const std::string& GetRealUserDeviceName(const std::string& name) {
    return name == "Intellon INT6000 HomePlugAV Device" || name == "Intellon Enabled Product" ? kEmpty : name;
}

const std::string& GetRealUserNetworkName(const std::string& name) {
    return name == "Intellon INT6000 HomePlugAV Network" || name == "Intellon Enabled Network" ? kEmpty
                                                                                               : name;
}

CDeviceTreeBuilder::CDeviceTreeBuilder(const DeviceTreeInput& input) : m_Input(input) {}

std::list<CLocalDevice> CDeviceTreeBuilder::Build() const {
    std::list<CLocalDevice> tree;
    AddPowerlineAdapters(tree);
    AddSerialOnlyDevices(tree);
    AddWifiBridges(tree);
    return tree;
}

void CDeviceTreeBuilder::AddPowerlineAdapters(std::list<CLocalDevice>& tree) const {
    if (m_Input.localDevices == nullptr)
        return;
    // HomePlug 1.0 and Turbo adapters are not shown; an adapter seen through a second host
    // interface is listed under the first only.
    std::vector<const CKwelLocalDevice*> shown;
    // The set only answers whether an address was seen; the order of the input list is kept in
    // `shown`, and its first entry for an address wins.
    std::set<CMACAddress> seen;
    for (const CKwelLocalDevice& adapter : *m_Input.localDevices)
        if (adapter.GetType() >= kThunder && seen.insert(adapter.GetAddress()).second)
            shown.push_back(&adapter);
    bool capped = false;
    // One allowance per remote, laid out in the order of `shown` and, within an adapter, of its
    // remotes. The loops below must visit every remote in that same order and take exactly one
    // allowance each, or links would be counted against the wrong remote.
    const std::vector<size_t> allowances = RemoteLinkAllowances(shown, capped);
    auto links = allowances.begin();
    for (const CKwelLocalDevice* shownAdapter : shown) {
        const CKwelLocalDevice& adapter = *shownAdapter;
        tree.emplace_back();
        CLocalDevice& local = tree.back();
        // Must come before the FAQ and mDNS layers: it sets `encrypted`, which they read, and the
        // values they fall back on.
        UpdateDevice(local, adapter, adapter.GetNICAddress());
        local.ccoAddress = adapter.GetCCoAddress();
        // FAQ data takes precedence; mDNS is asked only when there is none for this address.
        if (const CFaqDevice* faq = Find(m_Input.faqByPowerlineMac, adapter.GetAddress()))
            UpdateDevice(local, *faq, adapter);
        else if (const CSimpleMdnsSD::Device* mdns = Find(m_Input.mdnsByMac, adapter.GetAddress()))
            UpdateDevice(local, *mdns, adapter);
        // Applied last, so that its interference settings replace a "vdsl_compat" action set by
        // the layers before.
        if (const CIPDeviceMonitor::DeviceApiInfo* info = Find(m_Input.deviceApiByMac, adapter.GetAddress()))
            UpdateDevice(local, *info);
        for (const CKwelRemoteDevice& remote : adapter.GetRemoteDevices())
            AddRemote(local, adapter, remote, *links++);
    }
    if (capped)
        debug_outside("[network] remote adapters report more than %zu links: the others are not shown\n",
                      m_Input.remoteLinkBudget);
}

// Shares the link budget out among all remotes. Example: the budget is 10, A (standing 5) lists X
// with 6 links and Y with 3, B (standing 9) lists X with 6 and Z with 2. B draws first: X 6, Z 2.
// Then Y gets the 2 left instead of 3, which sets `capped`, and A's X waits and gets 0. In list
// order A, B the result is {0, 2, 6, 2}. `capped` is only ever raised here, so the caller must
// start it at false.
std::vector<size_t>
CDeviceTreeBuilder::RemoteLinkAllowances(const std::vector<const CKwelLocalDevice*>& shown,
                                         bool& capped) const {
    // Seniority: the greatest standing first; a tie keeps the order of the list.
    std::vector<size_t> bySeniority(shown.size());
    for (size_t n = 0; n < shown.size(); ++n)
        bySeniority[n] = n;
    // Indices are sorted rather than the adapters, since the allowances have to come out in the
    // order of `shown`. The sort must be stable for a tie to keep that order.
    std::stable_sort(bySeniority.begin(), bySeniority.end(), [&shown](size_t a, size_t b) {
        return shown[a]->GetStanding() > shown[b]->GetStanding();
    });
    // Where each local adapter's remotes start among the allowances.
    std::vector<size_t> firstOf(shown.size());
    size_t listed = 0;
    for (size_t n = 0; n < shown.size(); ++n) {
        // Running sum: adapters with 2, 0 and 3 remotes start at 0, 2 and 2, and `listed` ends at
        // 5.
        firstOf[n] = listed;
        listed += shown[n]->GetRemoteDevices().size();
    }

    std::vector<size_t> allowances(listed, 0);
    size_t left = m_Input.remoteLinkBudget;
    // Grants what is left when the wish is larger, so `left` cannot wrap below zero. A remote
    // without links draws 0 and does not raise `capped`, even when the budget is used up.
    const auto draw = [&](size_t at, size_t wanted) {
        allowances[at] = std::min(wanted, left);
        left -= allowances[at];
        capped = capped || allowances[at] < wanted;
    };
    // Each remote's links once, under the most senior local adapter that lists it; the
    // other places that list it wait, in order of seniority, for what is left.
    std::unordered_set<uint64_t> drawn(listed);     // the MACs of the remotes drawn once
    std::vector<std::pair<size_t, size_t>> repeats; // where, the links wanted
    for (size_t n : bySeniority) {
        size_t at = firstOf[n];
        for (const CKwelRemoteDevice& remote : shown[n]->GetRemoteDevices()) {
            const size_t wanted = remote.GetRemoteRates().size();
            // A remote heard by several local adapters is listed under each of them, and each has
            // its own rate table. Without this split, copies of one remote's links could use up
            // the budget before another remote has shown any.
            if (drawn.insert(remote.GetAddress().Number()).second)
                draw(at, wanted);
            else
                repeats.emplace_back(at, wanted);
            // Advances for repeats too: the position belongs to the remote's place in the list,
            // whether or not it has drawn yet.
            ++at;
        }
    }
    for (const auto& repeat : repeats)
        draw(repeat.first, repeat.second);
    return allowances;
}

void CDeviceTreeBuilder::AddRemote(CLocalDevice& local, const CKwelLocalDevice& adapter,
                                   const CKwelRemoteDevice& remote, size_t linksLeft) const {
    local.remotes.emplace_back();
    CRemoteDevice& record = local.remotes.back();
    // The local adapter's NIC address is passed on, because parameter blocks are looked up by host
    // interface and adapter together.
    UpdateDevice(record, remote, adapter.GetNICAddress());
    if (const CFaqDevice* faq = Find(m_Input.faqByPowerlineMac, remote.GetAddress())) {
        UpdateDevice(record, *faq, remote);
    } else if (const CSimpleMdnsSD::Device* mdns = Find(m_Input.mdnsByMac, remote.GetAddress())) {
        UpdateDevice(record, *mdns, remote);
    } else {
        // A Y-cable combination: the IP side is bridged behind the adapter's Ethernet port.
        // Every match is applied, in MAC order.
        for (const CMACAddress& bridged : remote.GetBridgedAddresses()) {
            const CFaqDevice* faq = Find(m_Input.faqByMac, bridged);
            // A bridged address may belong to any FAQ device behind the adapter; only one that is
            // part of such a combination describes the adapter itself. When several match, the
            // last one applied decides the fields they share.
            if (faq != nullptr && FaqDeviceInfo::IsPartOfYCableCombo(*faq))
                UpdateDevice(record, *faq, remote);
        }
    }
    if (const CIPDeviceMonitor::DeviceApiInfo* info = Find(m_Input.deviceApiByMac, remote.GetAddress()))
        UpdateDevice(record, *info);

    // The local adapter's own link always shows.
    local.dataRates[{adapter.GetAddress(), remote.GetAddress()}] = LinkRates(remote, adapter.GetType());
    // The peers come in ascending order, so each entry goes in right behind the last one
    // rather than being searched for.
    const CKwelRemoteDevice::RateMap& peers = remote.GetRemoteRates();
    if (peers.empty() || linksLeft == 0)
        return;
    // The keys are pairs with the remote's address first, so this remote's entries lie side by
    // side in the table, and the first peer's place is the right hint to start from.
    auto at = local.dataRates.lower_bound({remote.GetAddress(), peers.begin()->first});
    for (const auto& peer : peers) {
        if (linksLeft == 0)
            return;
        // An entry already there for the same pair is overwritten, and still uses up one link of
        // the allowance.
        at = local.dataRates.insert_or_assign(at, {remote.GetAddress(), peer.first},
                                              LinkRates(peer.second, remote.GetType()));
        // The call returns the entry just written; the hint for the next, greater key is the
        // position behind it.
        ++at;
        --linksLeft;
    }
}

void CDeviceTreeBuilder::AddSerialOnlyDevices(std::list<CLocalDevice>& tree) const {
    // Joins the serial numbers of both sources, so that a device known to both gets one record,
    // and gives a fixed order whatever the source.
    std::set<std::string> serials;
    if (m_Input.faqBySerial != nullptr)
        for (const auto& entry : *m_Input.faqBySerial)
            serials.insert(entry.first);
    if (m_Input.mdnsBySerial != nullptr)
        for (const auto& entry : *m_Input.mdnsBySerial)
            serials.insert(entry.first);

    // The first device that is not skipped becomes the local device and the others become its
    // remotes. The pointer stays good because growing a std::list does not move its elements.
    CLocalDevice* first = nullptr;
    for (const std::string& serial : serials) {
        const CFaqDevice* faq = Find(m_Input.faqBySerial, serial);
        const CSimpleMdnsSD::Device* mdns = Find(m_Input.mdnsBySerial, serial);
        // Devices managed through the customer portal stay out of the tree.
        if (mdns != nullptr && mdns->GetTxtValue("deviceapi:wptapi", "") == "1")
            continue;
        CDevice* record;
        if (first == nullptr) {
            tree.emplace_back();
            first = &tree.back();
            record = first;
        } else {
            first->remotes.emplace_back();
            record = &first->remotes.back();
        }
        record->macAddress = SerialMac(serial);
        record->states["network_type"] = "wifi:other";
        if (faq != nullptr) {
            record->product = "MT" + faq->GetStatusValue("status.mt-number");
            UpdateDevice(*record, *faq);
        } else {
            // Without FAQ data the serial number can only have come from the mDNS map, so `mdns`
            // is not null here.
            record->product = "MT" + mdns->GetTxtValue("deviceapi:mt", "");
            UpdateDevice(*record, *mdns);
        }
    }
}

void CDeviceTreeBuilder::AddWifiBridges(std::list<CLocalDevice>& tree) const {
    // Wi-Fi MAC -> bridge; a later bridge with the same Wi-Fi MAC replaces the earlier.
    std::map<CMACAddress, const CFaqDevice*> bridges;
    if (m_Input.faqByMac != nullptr) {
        for (const auto& entry : *m_Input.faqByMac) {
            const CFaqDevice& faq = entry.second;
            if (!faq.IsStatusValuePresent("status.wifi-bridge.mode"))
                continue;
            CMACAddress wifi(faq.GetStatusValue("status.wifi-bridge.mac-address"));
            // Covers a missing MAC as well as one that cannot be used; without the fallback all
            // such bridges would share one key and replace each other.
            if (!wifi)
                wifi = FallbackWifiMac(entry.first);
            bridges[wifi] = &faq;
            debug_outside("[wifi-bridge] faq %s is wifi %s\n", Hex12(entry.first).c_str(),
                          Hex12(wifi).c_str());
        }
    }

    // Bridges may list thousands of peers: each takes only the first few.
    const size_t cap = m_Input.wifiBridgePeerCap;
    bool capped = false;
    for (const auto& entry : bridges) {
        const CMACAddress& wifi = entry.first;
        const CFaqDevice& bridge = *entry.second;
        debug_outside("[wifi-bridge] loop1 %s %s\n", Hex12(wifi).c_str(), LogText(WifiMode(bridge)).c_str());
        if (WifiMode(bridge) != "AP")
            continue;
        tree.emplace_back();
        CLocalDevice& ap = tree.back();
        UpdateDevice(MakeWifiBridge(ap, wifi, bridge), bridge);
        // The peers are a map of their own, so `peer` and `peerMac` do not depend on `bridges` and
        // stay good when the station is erased.
        for (const auto& peer : GetWifiBridgePeerDataRates(bridge, cap, &capped)) {
            const CMACAddress& peerMac = peer.first;
            const auto found = bridges.find(peerMac);
            debug_outside("[wifi-bridge] wifi AP %s sees peer %s with tx/rx %f/%f (%s)\n",
                          Hex12(wifi).c_str(), Hex12(peerMac).c_str(), peer.second.txRate, peer.second.rxRate,
                          found == bridges.end() ? "missing" : "found");
            // An access point never lists another one; the bridge itself is one, so the
            // entry erased below is never the current one.
            if (found == bridges.end() || WifiMode(*found->second) == "AP")
                continue;
            // Refers to the device in the FAQ map, not to the entry of `bridges` that is erased
            // below.
            const CFaqDevice& station = *found->second;
            ap.remotes.emplace_back();
            UpdateDevice(MakeWifiBridge(ap.remotes.back(), peerMac, station), station);
            ap.dataRates[{wifi, peerMac}] = peer.second;
            // The station's own view goes into the access point's table with the station first, so
            // both directions of a link have an entry. Its peers are stored even when they have no
            // record in the tree.
            for (const auto& next : GetWifiBridgePeerDataRates(station, cap, &capped)) {
                debug_outside("[wifi-bridge] wifi peer %s sees peer %s with tx/rx %f/%f\n",
                              Hex12(peerMac).c_str(), Hex12(next.first).c_str(), next.second.txRate,
                              next.second.rxRate);
                ap.dataRates[{peerMac, next.first}] = next.second;
            }
            // Listed once: under the first access point that reports it.
            bridges.erase(found);
        }
    }

    for (const auto& entry : bridges) {
        const CFaqDevice& bridge = *entry.second;
        debug_outside("[wifi-bridge] loop2 %s %s\n", Hex12(entry.first).c_str(),
                      LogText(WifiMode(bridge)).c_str());
        // The first loop has listed every access point already.
        if (WifiMode(bridge) == "AP")
            continue;
        tree.emplace_back();
        UpdateDevice(MakeWifiBridge(tree.back(), entry.first, bridge), bridge);
    }
    if (capped)
        debug_outside("[wifi-bridge] a bridge lists more than %zu peers: the others are left out\n", cap);
}

// Reads the peers from the flattened status keys. An entry with a MAC but unusable rates is passed
// over without ending the list, and a repeated MAC takes the rates of its last entry. With a cap
// of 2, the peers A, B, A, C give A with its second rates and B; C raises `capped` and ends the
// walk. `capped` may be null and is never reset here.
CDeviceTreeBuilder::PeerRateMap CDeviceTreeBuilder::GetWifiBridgePeerDataRates(const CFaqDevice& bridge,
                                                                               size_t cap, bool* capped) {
    PeerRateMap peers;
    // The flattened status object names repeated peers "peer", "peer<1>", "peer<2>", ...;
    // the list ends at the first entry without a usable MAC. The object holds a bounded
    // number of keys, so the walk is bounded.
    std::string key = kPeerBase;
    for (unsigned long n = 1;; ++n) {
        const CMACAddress mac(bridge.GetStatusValue(key + ".mac-address"));
        if (!mac)
            break;
        double tx = 0, rx = 0;
        if (ToRate(bridge.GetStatusValue(key + ".tx-phy-rate"), tx) &&
            ToRate(bridge.GetStatusValue(key + ".rx-phy-rate"), rx)) {
            // The cap counts different MACs, so an update of a known one still goes through when
            // the table is full.
            if (peers.size() >= cap && peers.find(mac) == peers.end()) {
                if (capped)
                    *capped = true;
                break;
            }
            peers[mac] = CDataRates(tx, rx);
        }
        // The first repeat is number 1: the pass with n = 1 has read "peer" and now builds
        // "peer<1>".
        key = kPeerBase + "<" + std::to_string(n) + ">";
    }
    return peers;
}

void CDeviceTreeBuilder::UpdateDevice(CDevice& record, const CKwelInternDevice& adapter,
                                      const CMACAddress& nic) const {
    const bool combination = IsComboDevice(adapter);
    // Only a kGhn adapter can be locked; for other types the security level is not considered.
    const bool locked = adapter.GetType() == kGhn && adapter.GetSecurityLevel() != 0;
    const std::string& mft = adapter.GetManufacturingString();
    record.product = GetMftStrExtendedInfo(mft, "MT", true);
    record.macAddress = adapter.GetAddress();
    if (locked || combination) {
        // The model, names and firmware come from the IP side or the key, not from here.
        record.type = "...";
        record.encrypted = locked;
        // Stays true unless a FAQ or mDNS layer for the adapter follows, which sets it to
        // `encrypted`: a combination without a lock then counts as complete.
        record.incomplete = true;
    } else {
        record.type = GetMftStrDeviceName(mft, kVendor);
        record.name = GetRealUserDeviceName(adapter.GetUserDeviceName());
        record.network = GetRealUserNetworkName(adapter.GetUserNetworkName());
        record.version = FriendlyVersionFromFirmwareVersion(adapter);
        record.date = BuildDateFromFirmwareVersion(adapter);
        record.serialno = adapter.GetSerialNumber();
        // Passes the real address, so that an adapter with a foreign OUI is classed as "alien";
        // the IP overloads pass the null address and skip that test.
        record.classes = GetDeviceClasses(record.type, record.macAddress);
        if (adapter.GetType() == kGhn && adapter.GetIPv4Address() != 0) {
            record.ipAddress = CIPAddress(adapter.GetIPv4Address());
            SetWebInterface(record, record.ipAddress, "/");
        }
    }
    AddDeviceStates(record, combination, adapter, nic);
    AddDeviceActions(record, combination, adapter, nic);
}

// Each status value falls back on what the record already holds, so version, date and serial
// number from the adapter survive a FAQ reply that lacks them. The type, classes and address are
// always replaced.
void CDeviceTreeBuilder::UpdateDevice(CDevice& record, const CFaqDevice& faq) const {
    record.type = faq.m_strType;
    record.version = faq.GetStatusValue("status.firmware.version", record.version);
    record.date = faq.GetStatusValue("status.firmware.date", record.date);
    record.serialno = faq.GetStatusValue("status.serial-number", record.serialno);
    record.classes = GetDeviceClasses(record.type, CMACAddress::Null());
    record.ipAddress = CIPAddress(faq.m_uIpAddress);
    AddDeviceActions(record, faq);
}

void CDeviceTreeBuilder::UpdateDevice(CDevice& record, const CFaqDevice& faq,
                                      const CKwelInternDevice& adapter) const {
    // The FAQ overload called below does not touch the names, so they are taken from the powerline
    // side here.
    record.name = GetRealUserDeviceName(adapter.GetUserDeviceName());
    record.network = GetRealUserNetworkName(adapter.GetUserNetworkName());
    record.incomplete = record.encrypted;
    UpdateDevice(record, faq);
}

void CDeviceTreeBuilder::UpdateDevice(CDevice& record, const CSimpleMdnsSD::Device& mdns) const {
    record.type = mdns.GetTxtValue("deviceapi:product", record.type);
    record.version = mdns.GetTxtValue("deviceapi:firmwareversion", record.version);
    record.date = mdns.GetTxtValue("deviceapi:firmwaredate", record.date);
    record.serialno = mdns.GetTxtValue("deviceapi:sn", record.serialno);
    record.classes = GetDeviceClasses(record.type, CMACAddress::Null());
    record.ipAddress = mdns.address;
    AddDeviceActions(record, mdns);
}

void CDeviceTreeBuilder::UpdateDevice(CDevice& record, const CSimpleMdnsSD::Device& mdns,
                                      const CKwelInternDevice& adapter) const {
    // Must be set before the overload below runs, which uses it as the fallback when the TXT
    // record names no product; otherwise the placeholder "..." of a combination could remain.
    record.type = GetMftStrDeviceName(adapter.GetManufacturingString(), kVendor);
    record.name = GetRealUserDeviceName(adapter.GetUserDeviceName());
    record.network = GetRealUserNetworkName(adapter.GetUserNetworkName());
    record.incomplete = record.encrypted;
    UpdateDevice(record, mdns);
}

void CDeviceTreeBuilder::UpdateDevice(CDevice& record, const CIPDeviceMonitor::DeviceApiInfo& info) const {
    record.hasDeviceApi = true;
    AddDeviceActions(record, info);
}

void CDeviceTreeBuilder::AddDeviceStates(CDevice& record, bool combination, const CKwelInternDevice& adapter,
                                         const CMACAddress& nic) const {
    record.states["network_type"] = adapter.GetType() == kGhn ? "powerline:ghn" : "powerline:hpav";

    if (!combination) {
        // A link state that is neither up nor down leaves "ethlink0" unset. When up, the text
        // grows by what is known: with speed 100 and full duplex it is "up_100mbit_fullduplex",
        // with neither it is just "up".
        const CKwelDevice::EthState& eth = adapter.GetEthernetState();
        if (eth.link == CKwelDevice::EthState::eLinkDown) {
            record.states["ethlink0"] = "down";
        } else if (eth.link == CKwelDevice::EthState::eLinkUp) {
            std::string link = "up";
            if (eth.speed != 0)
                link += "_" + std::to_string(static_cast<int>(eth.speed)) + "mbit";
            if (eth.duplex == CKwelDevice::EthState::eDuplexHalf)
                link += "_halfduplex";
            else if (eth.duplex == CKwelDevice::EthState::eDuplexFull)
                link += "_fullduplex";
            record.states["ethlink0"] = link;
        }
    }

    // Both the lookup function and its result can be empty; the password state is then left out.
    if (m_Input.parameterBlock) {
        if (const CPibView* view = m_Input.parameterBlock(nic, adapter))
            record.states["password"] = view->passwordState;
    }

    if (m_Input.gateways != nullptr) {
        // Both sets are ordered: the first common MAC is the lowest.
        const std::set<CMACAddress>& bridged = adapter.GetBridgedAddresses();
        for (const CMACAddress& gateway : *m_Input.gateways) {
            if (bridged.count(gateway) != 0) {
                record.states["gateway"] = gateway.ToString(":");
                break;
            }
        }
    }
}

void CDeviceTreeBuilder::AddDeviceActions(CDevice& record, bool combination, const CKwelInternDevice& adapter,
                                          const CMACAddress& nic) const {
    // These adapters have no options taken from a parameter block: they offer identification while
    // unlocked, and nothing from here while locked.
    if (adapter.GetType() == kGhn) {
        if (adapter.GetSecurityLevel() == 0)
            record.actions["identify_device"]["state"] = "0";
        return;
    }
    if (combination || !m_Input.parameterBlock)
        return;
    const CPibView* view = m_Input.parameterBlock(nic, adapter);
    if (view == nullptr)
        return;
    for (const auto& option : view->options) {
        const std::string& name = option.first;
        const std::string& value = option.second.first;
        const std::string& supported = option.second.second;
        if (name == "vdsl_compat") {
            auto& action = record.actions["vdsl_compat"];
            action["mode"] = "0";
            action["selected_profile"] = value;
            action["supported_profiles"] = supported;
        } else if (name.compare(0, 12, "vdsl_compat_") != 0) {
            // The options behind the "vdsl_compat" meta option are not shown by themselves.
            auto& action = record.actions[name];
            action["state"] = value;
            if (!supported.empty())
                action["supported"] = supported;
        }
    }
}

void CDeviceTreeBuilder::AddDeviceActions(CDevice& record, const CFaqDevice& faq) const {
    const int kind = FaqDeviceInfo::GetType(faq);
    // Handled before the address test below, since this kind offers its IP settings even while it
    // has no address. Without a fixed configuration, address and netmask are both given as
    // 0.0.0.0.
    if (kind == FaqDeviceInfo::eTvSat) {
        auto& action = record.actions["set_ip_config"];
        action["macAddress"] = faq.m_strMacAddress;
        const bool fixed = faq.GetStatusValue("status.dynamic") == "0";
        action["address"] = fixed ? faq.GetStatusValue("status.ip-address") : "0.0.0.0";
        action["netmask"] = fixed ? faq.GetStatusValue("status.netmask") : "0.0.0.0";
        return;
    }
    if (kind != FaqDeviceInfo::eOther || faq.m_uIpAddress == 0)
        return;

    // A named string, because `web` is bound by reference: a temporary made from a literal would
    // be gone after the statement if the call handed its default back.
    static const std::string kRoot = "/";
    const CIPAddress address(faq.m_uIpAddress);
    const std::string& web = faq.GetStatusValue("status.web-interface", kRoot);
    // A missing value means the root page, while one that is present but empty means that there is
    // no page to open.
    if (!web.empty())
        SetWebInterface(record, address, web);
    const std::string& serial = faq.GetStatusValue("status.serial-number");
    const CSimpleMdnsSD::Device* portal = Find(m_Input.mdnsBySerial, serial);
    // Comes after SetWebInterface so that the portal replaces the device's own page.
    if (portal != nullptr && portal->GetTxtValue("deviceapi:wptapi", "") == "1")
        record.actions["web_interface"]["url"] = m_Input.customerPortalUrl;

    // The action on offer tells the present state: while the device offers to disable the LEDs
    // they are not disabled, hence "0". If both are offered, "leds-disable" decides; if neither
    // is, the GUI gets no such action.
    if (FaqManagement::IsActionPresent(faq, "leds-disable")) {
        debug_outside("[network] expose faq action disable_leds with state 0\n");
        record.actions["disable_leds"]["state"] = "0";
    } else if (FaqManagement::IsActionPresent(faq, "leds-enable")) {
        debug_outside("[network] expose faq action disable_leds with state 1\n");
        record.actions["disable_leds"]["state"] = "1";
    }

    const std::string& patch = faq.GetStatusValue("status.homeplug.active-patch");
    std::string profile;
    if (patch == "0") {
        debug_outside("[network] expose faq action vdsl_compat with state mimo_vdsl17a\n");
        profile = "mimo_vdsl17a";
    } else if (patch == "9") {
        debug_outside("[network] expose faq action vdsl_compat with state mimo_vdsl35b \n");
        profile = "mimo_vdsl35b";
    } else if (patch == "8") {
        debug_outside("[network] expose faq action vdsl_compat with state siso_full\n");
        profile = "siso_full";
    }
    // Any other patch value, or none, leaves the profile empty and the action out.
    if (!profile.empty()) {
        auto& action = record.actions["vdsl_compat"];
        action["mode"] = "0";
        action["selected_profile"] = profile;
        action["supported_profiles"] = "mimo_vdsl17a mimo_vdsl35b siso_full";
    }
}

void CDeviceTreeBuilder::AddDeviceActions(CDevice& record, const CSimpleMdnsSD::Device& mdns) const {
    const std::string path = mdns.GetTxtValue("http:path", "");
    if (!path.empty())
        SetWebInterface(record, mdns.address, path);
}

void CDeviceTreeBuilder::AddDeviceActions(CDevice& record,
                                          const CIPDeviceMonitor::DeviceApiInfo& info) const {
    const CIPDeviceMonitor::InterferenceMitigationSettings& settings = info.interferenceMitigation;
    if (!settings)
        return;
    typedef CIPDeviceMonitor::InterferenceMitigationSettings Settings;
    std::string profiles;
    // Joins the names with single spaces and none at the ends, the same form as the fixed profile
    // list of the FAQ overload.
    for (const std::string& profile : settings.supportedProfiles)
        profiles += (profiles.empty() ? "" : " ") + profile;
    auto& action = record.actions["vdsl_compat"];
    // A mode other than automatic or static is reported as "0", the value the other overloads use
    // as well.
    action["mode"] = settings.mode == Settings::eModeAutomatic ? "1"
                     : settings.mode == Settings::eModeStatic  ? "2"
                                                               : "0";
    action["selected_profile"] = settings.selectedProfile;
    action["supported_profiles"] = profiles;
}

// Returns at most one class, and the first match wins: a type containing both "WiFi" and "USB" is
// "wlan". The search is case-sensitive, hence both "Cam" and "CAM". A null `mac` skips the OUI
// test, and an empty list means no special class.
std::list<std::string> CDeviceTreeBuilder::GetDeviceClasses(const std::string& type, const CMACAddress& mac) {
    const auto contains = [&type](const char* part) { return type.find(part) != std::string::npos; };
    if (mac && !mac.CheckOUI(CMACAddress::vorlix()))
        return {"alien"};
    if (contains("Wireless") || contains("WiFi"))
        return {"wlan"};
    if (contains("SAT") || contains("Cam") || contains("CAM"))
        return {"media"};
    if (contains("USB"))
        return {"usb"};
    return {};
}

// Keeps ASCII letters and digits and turns each run of other bytes into one dash: "fdt" and "Box 2
// (EU)" give "fdt-Box-2-EU-". The joining dash belongs to such a run, so a model that starts with
// a space adds no second dash, and an empty model gives "fdt-".
std::string CDeviceTreeBuilder::GetFakeProductNumber(const std::string& prefix, const std::string& model) {
    const std::string text = prefix + "-" + model;
    std::string number;
    number.reserve(text.size());
    bool inRun = false;
    // Explicit ranges on unsigned bytes keep the result independent of the locale; the bytes of a
    // multi-byte character form one run and leave a single dash.
    for (unsigned char c : text) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (keep)
            number += static_cast<char>(c);
        else if (!inRun)
            number += '-';
        inRun = !keep;
    }
    return number;
}
