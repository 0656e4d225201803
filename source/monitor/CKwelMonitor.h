#pragma once

#include "log/CRefusalLog.h"
#include "mme/GhnDispatcher.h"
#include "mme/HomePlug10Dispatcher.h"
#include "mme/HomePlugAvDispatcher.h"
#include "mme/TarvoDispatcher.h"
#include "monitor/CKwelAudioDevice.h"
#include "monitor/CKwelLocalDevice.h"
#include "monitor/CSendQueue.h"
#include "monitor/CStationRanks.h"
#include "monitor/IKwelMonitorObserver.h"
#include "monitor/TStandingTable.h"
#include "packet/CPacketReceiverAndDispatcher.h"
#include "packet/IPacketInterface.h"
#include "packet/IPacketTask.h"
#include "packet/IPacketWaiter.h"
#include "util/CSecureText.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

namespace KwelMonitorDetail {
// What an unset scan value holds.
template <class T>
T UnsetValue() {
    return T();
}
template <>
inline CMACAddress UnsetValue<CMACAddress>() {
    return CMACAddress::Null();
}
} // namespace KwelMonitorDetail

// The powerline device monitor: one packet task that scans every host NIC for adapters of
// the chip families its mode selects, asks each adapter that answers for its details,
// keeps the local, remote and audio device tables with ageing, and tells its observer when
// published values change.
//
// Time is counted in periods. Each period start runs the per-NIC tick schedule (discovery
// broadcasts, follow-up requests, scan resets); requests are queued per NIC and paced out
// one beat per `pace`. Answers arrive through the receiver between beats. What a NIC's
// answers fill ages by the NIC's own clock, which skips the periods in which the kernel
// dropped frames of that NIC: lost answers cannot be told from silence, so a flood beyond
// what the host reads keeps the network last heard listed rather than ageing it out, and
// what is listed earns its standing in those periods as if heard.
//
// What stations on the Ethernet segment answer fills tables that are capped per NIC and chip
// family (Limits). Each station has one standing per NIC and family, kept in registers that
// outlive the monitor (CStationRanks): rescans, refreshes and new network layers keep it. It
// is earned while the station is published as a local, remote or audio device and heard
// within its vanish age; from its vanishing it is kept for the expire age, then lost second
// by second. A full table refuses newcomers (counted in one log line per window), and
// entries leave only by their own ageing, so a flood of invented stations cannot push out a
// network that keeps answering. The one exception: a station whose standing is greater than
// the table's lowest entry's takes that entry's place, so a real adapter that was unplugged,
// or that a new monitor finds after a flood's stations, gets back in while it stands higher;
// a station without standing is refused. An answer is published only around its own
// station, and one that changes no value only renews its station's unseen counters.
//
// No thread and no lock of its own: every call, beats and frame handlers included, is made
// under the owner's lock on one thread at a time.
class CKwelMonitor : public IPacketTask,
                     public HomePlugMMEs::CDispatcher,
                     public HomePlugAvMMEs::CDispatcher,
                     public GhnMMs::CDispatcher,
                     public Tarvo::CDispatcher,
                     public IPacketWaiter {
public:
    typedef uint32_t Mode;
    enum : Mode {
        eStopWhenComplete = 0x1, // stop at the first period start at which every NIC is complete
        eRescanEachPeriod = 0x2, // the full scan at every period start; follow-ups limited
        eDeferUpdates = 0x4,     // publish and notify only at period starts
        eHomePlug10 = 0x8,
        eTurbo = 0x10,
        eTarvo = 0x20,
        eThunder = 0x40, // Thunder and Panther
        eGigle = 0x100,
        eSpirit = 0x400, // G.hn
    };

    // Durations in ms; thresholds in periods.
    struct Timings {
        // Throws std::invalid_argument for a period or pace of 0 or a pace above four
        // periods (the pacing divides by 4 x period / pace).
        Timings(uint64_t period, uint64_t pace);

        uint64_t period;
        uint64_t pace;
        int32_t localVanish = 60;   // a local device unseen this long is dropped
        int32_t remotePoll = 60;    // a remote HomePlug 1.0 device unseen this long is polled directly
        int32_t remoteVanish = 120; // a remote device unseen this long is dropped
        int32_t audioVanish = 160;  // an audio device unseen this long is dropped
        int32_t refreshAge = 240;   // details older than this are asked again
        int32_t expireAge = 300;    // a scan value of this age is cleared
    };

    // Caps of the tables that answers from the Ethernet segment fill, per host NIC and chip
    // family (HomePlug AV with Gigle, G.hn, HomePlug 1.0 with Turbo). A home network of up
    // to 64 adapters, up to 16 of them local on one NIC, fits the defaults whole.
    struct Limits {
        size_t locals = 16;       // stations that may be local on one NIC
        size_t nodes = 256;       // scan nodes per NIC: the stations of the networks it sees
        size_t remotes = 64;      // remote devices per local device (a local's domain)
        size_t stationRates = 64; // rate entries of one station's view of its peers
        size_t rates = 16384;     // rate entries of one NIC's scan nodes in all: each node's view
        size_t audioDevices = 64; // streaming audio devices per NIC
        size_t bridged = 255;     // bridged addresses kept per station: all that one answer holds

        // Peers kept from one station's answer: each may become a remote of it, and each is
        // a rate entry.
        size_t Links() const { return std::min({remotes, stationRates, rates}); }
        // The stations a register of standing keeps: four times what the tables it serves hold.
        size_t Ranks() const { return 4 * (locals + nodes + audioDevices); }
    };

    // The chip families whose tables are capped apart.
    enum Family { eFamilyHpav, eFamilyGhn, eFamilyHp10, cFamilies };
    // The register of the audio devices' standing, beside those of the families.
    static constexpr int cAudioRanks = cFamilies;
    // The family whose caps count a device of this type.
    static Family FamilyOf(CKwelDevice::teType type);

    // A scan value with its age in periods; unset (age INT_MAX) holds T's default value.
    template <class T>
    class Aging {
    public:
        static constexpr int32_t cUnset = INT_MAX;

        Aging() : m_value(KwelMonitorDetail::UnsetValue<T>()), m_age(cUnset) {}
        Aging(const T& value) : m_value(value), m_age(0) {} // fresh
        // Fresh, from anything T is made of (a rate map for shared rates).
        template <class U, class = std::enable_if_t<!std::is_same<std::decay_t<U>, T>::value &&
                                                    std::is_convertible<const U&, T>::value>>
        Aging(const U& value) : m_value(value), m_age(0) {}

        const T& get() const { return m_value; }
        operator const T&() const { return m_value; }
        bool is_set() const { return m_age != cUnset; }
        int32_t age() const { return m_age; }

    private:
        friend class CKwelMonitor;

        T m_value;
        int32_t m_age;
    };

    typedef std::map<CMACAddress, util::CSecureText> PasswordMap;
    typedef std::set<CMACAddress> MACSet;
    typedef CKwelRemoteDevice::RateMap RateMap;
    typedef CKwelSharedRates SharedRates;
    typedef CKwelLocalDevice::ByteString ByteString;
    typedef std::list<CKwelLocalDevice> LocalDeviceList;
    typedef std::list<CKwelAudioDevice> AudioDeviceList;

    typedef TStandingTable<CMACAddress> StandingTable;

    // Index entry of a local device on its NIC.
    struct LocalDevice {
        int32_t unseen;
        LocalDeviceList::iterator device;
        std::map<CMACAddress, int32_t> remotes; // unseen counters of the remote devices
        Family family;                          // whose local stations it is one of
        StandingTable remoteStandings;          // every remote device, published
    };
    // Index entry of an audio device on its NIC.
    struct AudioDevice {
        int32_t unseen = 0;
        AudioDeviceList::iterator device;
    };

    // What the monitor keeps per host NIC.
    struct NetwAdapter {
        // HomePlug 1.0 and Turbo scan results.
        struct HP10 {
            struct Node {
                bool answeredStatReq = false;
                bool isTurbo = false;
                bool reportedByPeer = false;
            };
            bool seen = false; // a local HomePlug 1.0 or Turbo device answered in this scan
            std::map<CMACAddress, Node> nodes;
        };

        // HomePlug AV (Thunder, Panther) and Gigle scan results.
        struct HPAV {
            struct Node {
                bool isLocal = false;
                CKwelDevice::teType type = CKwelDevice::eTypeUnknown;
                MACSet peers;
                bool networkInfoRequested = false;
                uint32_t pibOffset = 0;  // Panther: where the parameter block starts, 0 unknown
                int32_t ethPhyQuery = 0; // 0 none, 1 first PHY query out (Panther), 2 second
                Aging<std::string> version;
                Aging<std::string> manufacturer;
                Aging<std::string> userDeviceName;
                Aging<std::string> userNetworkName;
                Aging<std::string> serialNumber;
                Aging<uint16_t> revision;
                Aging<SharedRates> rates;
                Aging<CKwelDevice::EthState> ethState;
                Aging<CMACAddress> ccoAddress;
                Aging<MACSet> bridged;
                Aging<ByteString> nid;
                Aging<uint8_t> snid;
                Aging<uint8_t> tei;
                Aging<uint8_t> securityLevel;
                bool expired = false;     // no value alive at the last ageing pass
                bool unpublished = false; // a value changed that the next answer publishes
                uint64_t linksDigest = 0; // of the station records `rates` was read from, 0 unknown
                int64_t renewedIn = -1;   // the period in which an answer last renewed its counters

                // Every detail but the serial number is set.
                bool infoIsComplete() const;
            };

            bool changed = false;     // a publication is pending (deferred updates)
            bool changedSeen = false; // ... and it carries the seen mark
            bool magicReadSent = false;
            bool magicAttributesSent = false;
            std::map<CMACAddress, Node> nodes;
            MACSet locals;          // the nodes with isLocal set
            size_t rateEntries = 0; // of all nodes' rates

            bool nodesAreComplete() const;
        };

        // G.hn scan results.
        struct GHN {
            struct Node {
                int32_t state = 0; // 0 only asked for its topology, 1 local, 2 remote
                bool topologyReceived = false;
                bool detailsRequested = false;
                bool detailsReceived = false;
                bool wrongKey = false;
                bool automaticMaster = false;
                std::string manufacturer;
                std::string version;
                std::string userDeviceName;
                std::string serialNumber;
                std::string hardwareIds;
                SharedRates rates;
                uint32_t ipv4Address = 0;
                uint32_t flags = 0;
                MACSet localTable;
                MACSet remoteTable;
                CMACAddress domainMaster = CMACAddress::Null();
            };

            bool changed = false; // a publication is pending (deferred updates)
            std::map<CMACAddress, Node> nodes;
            MACSet locals;          // the nodes in state 1 (local)
            size_t rateEntries = 0; // of all nodes' rates

            // Every node has answered its detailed read.
            bool nodesAreComplete() const;
        };

        int32_t tick = -3;
        // The kernel's count of frames it dropped on this NIC, read at every period start.
        uint64_t kernelDrops = 0;
        // The periods that counted toward the ageing of this NIC's devices, scan values and
        // stations: those in which the count did not rise. The stations' hearing times are
        // on this clock.
        int64_t ageClock = 0;
        bool ageing = true;         // the period that just ended counted
        uint32_t pausedPeriods = 0; // periods that did not count, since the last log line
        uint64_t pauseLineDue = 0;  // the log time before which no further line is written
        std::map<CMACAddress, LocalDevice> localDevices;
        std::map<CMACAddress, AudioDevice> audioDevices;
        CSendQueue sendQueue; // broadcasts first, then by the standing of the station asked
        HP10 hp10;
        HPAV hpav;
        GHN ghn;
        // The stations the scans admitted, by family: they outlive the scan resets
        // that clear the G.hn and HomePlug 1.0 nodes; each leaves once unheard for the
        // expire age (a HomePlug AV station with its node).
        std::array<StandingTable, cFamilies> stations;
        // The stations of each family that may be local: those local in this scan or
        // published as local devices.
        // Those published as local devices are published there.
        std::array<StandingTable, cFamilies> localStations;
        StandingTable audioStandings;                // the audio devices, published
        std::map<const char*, CRefusalLog> refusals; // per table (its name's one text)
        std::set<std::string> capsReached;           // answers cut at a cap, logged once each

        // The tables keep their stations' standing in the NIC's registers; what they stop
        // publishing keeps it for `grace` ms.
        NetwAdapter(CStationRanks& ranks, const CMACAddress& nic, uint64_t grace);

        bool isComplete() const;
    };
    typedef std::map<CMACAddress, NetwAdapter> AdapterMap;
    // A NIC entry with its MAC.
    typedef AdapterMap::value_type Adapter;

    // Throws std::invalid_argument for timings that Timings itself would reject, for a cap
    // of 0 and for null ranks. `ranks`: the registers of the tables' standing and its clock, kept
    // by the owner across monitors; without them the monitor makes registers of its own.
    CKwelMonitor(IPacketInterface& packetInterface, IKwelMonitorObserver& observer, Mode mode,
                 const Timings& timings, const CMACAddress& ownMac, PasswordMap passwords);
    CKwelMonitor(IPacketInterface& packetInterface, IKwelMonitorObserver& observer, Mode mode,
                 const Timings& timings, const CMACAddress& ownMac, PasswordMap passwords,
                 const Limits& limits);
    CKwelMonitor(IPacketInterface& packetInterface, IKwelMonitorObserver& observer, Mode mode,
                 const Timings& timings, const CMACAddress& ownMac, PasswordMap passwords,
                 const Limits& limits, std::shared_ptr<CStationRanks> ranks);
    // Drops every NIC as if it had disappeared; the observer is not called.
    ~CKwelMonitor() override;
    CKwelMonitor(const CKwelMonitor&) = delete;
    CKwelMonitor& operator=(const CKwelMonitor&) = delete;

    IPacketReceiver& GetReceiver() override { return m_receiver; }
    unsigned long Drumbeat() override;
    bool Complete() override { return m_stopped; }
    bool Successful() override { return m_stopped; }
    virtual bool OnUpdate();
    bool WaitSatisfied() const override { return m_stopped; }

    Mode GetMode() const { return m_mode; }
    const Timings& GetTimings() const { return m_timings; }
    const PasswordMap& GetDevicePasswords() const { return m_passwords; }
    void SetDevicePassword(const CMACAddress& device, const util::CSecureText& password);
    void SetDevicePasswords(const PasswordMap& passwords);

    const LocalDeviceList& GetLocalDevices() const { return m_localDevices; }
    const AudioDeviceList& GetAudioDevices() const { return m_audioDevices; }
    const Limits& GetLimits() const { return m_limits; }
    // The key that protects a G.hn device's configuration layer: from the device's own
    // password, else from the password stored for every device (the null MAC), else the
    // built-in default key.
    GhnTools::CfgLayerKey GetCfgLayerKey(const CMACAddress& device) const;
    // Drops the devices at once (and their scan nodes) and tells the observer.
    void RemoveFromDeviceLists(const CMACAddress& device);
    void RemoveFromDeviceLists(const MACSet& devices);

    // Assigns and sets `changed` when the values differ (a NaN always differs).
    template <class T>
    static void UpdateValue(T& destination, const T& source, bool& changed) {
        if (!(destination == source)) {
            destination = source;
            changed = true;
        }
    }
    // Stores a fresh answer value; `changed` is set when it differs from the value held or
    // that was unset. An equal value keeps what it held (a shared map stays shared).
    template <class T>
    static void StoreValue(Aging<T>& value, const T& fresh, bool& changed) {
        if (value.is_set() && value.m_value == fresh) {
            value.m_age = 0;
            return;
        }
        value = Aging<T>(fresh);
        changed = true;
    }
    // One ageing step: a value below `maximumAge` grows older and is alive, one at it is
    // cleared and expired; an unset one stays so. The flags are only ever set.
    template <class T>
    static void AgeValue(Aging<T>& value, int32_t maximumAge, bool& alive, bool& expired) {
        if (value.m_age < maximumAge) {
            ++value.m_age;
            alive = true;
        } else if (value.m_age == maximumAge) {
            value = Aging<T>();
            expired = true;
        }
    }

private:
    friend struct KwelMonitorTestAccess; // lets tests read the scan tables

    typedef std::map<CMACAddress, LocalDevice> LocalIndex;

    // Device tables (CKwelMonitorTables.cpp). A new local or remote device that finds its
    // table full is refused (null) unless it stands higher than the lowest entry.
    LocalDevice* UpdateLocalDevice(Adapter& adapter, const CMACAddress& device, CKwelDevice::teType type,
                                   bool reset, int32_t start);
    CKwelRemoteDevice* UpdateRemoteDevice(Adapter& adapter, LocalDevice& local, const CMACAddress& device,
                                          CKwelDevice::teType type, bool reset);
    // Restarts the unseen counter of a remote device the local device lists.
    void RenewRemoteDevice(Adapter& adapter, LocalDevice& local, const CMACAddress& device);
    // The rates of the link towards the remote as its local device reports them, with the
    // path texts when `paths`.
    void CopyLink(const CKwelDataRates& link, bool paths, CKwelRemoteDevice& remote);
    void RemoveDevices(const MACSet& devices);
    LocalIndex::iterator EraseLocalDevice(Adapter& adapter, LocalIndex::iterator local);
    void EraseRemoteDevice(LocalDevice& local, const CMACAddress& device);
    bool AgeHpavNodes(Adapter& adapter);
    // The node of a station, inserted when missing; `heard` when the station itself answered.
    // Null when the family's table refuses the station. A node inserted for a peer never
    // takes the place of `keep` (the station whose answer named it).
    NetwAdapter::HPAV::Node* HpavNode(Adapter& adapter, const CMACAddress& station, bool heard = true);
    NetwAdapter::HP10::Node* Hp10Node(Adapter& adapter, const CMACAddress& station, bool heard = true);
    NetwAdapter::GHN::Node* GhnNode(Adapter& adapter, const CMACAddress& station, bool heard = true,
                                    const CMACAddress* keep = nullptr);
    AdapterMap::iterator RemoveAdapter(AdapterMap::iterator adapter);

    // The seniority of the tables (CKwelMonitorCaps.cpp).
    // The monitor's clock for its log windows: the milliseconds of the periods begun so far.
    uint64_t LogNow() const { return static_cast<uint64_t>(m_periods) * m_timings.period; }
    // Counts a newcomer that the NIC's `table` refused, in one log line per window.
    void Refused(Adapter& adapter, const char* table);
    void FlushRefusals(Adapter& adapter);
    // Logs, once per NIC and table, that an answer was cut at a cap.
    void CapReached(Adapter& adapter, const char* table, size_t cap);
    // The entry of a full `table` that gives way to `newcomer`: the lowest one other than
    // `keep`, when the newcomer stands higher. None otherwise, and the refusal is counted
    // under `name`.
    std::optional<CMACAddress> GivingWay(Adapter& adapter, const StandingTable& table,
                                         const CMACAddress& newcomer, const char* name,
                                         const CMACAddress& keep);
    // A table on the NIC's register for the family (or cAudioRanks).
    StandingTable TableOf(const CMACAddress& nic, int family) {
        return StandingTable(m_ranks->Of(nic, family), Ms(m_timings.expireAge));
    }
    // Milliseconds of a number of periods: the ages that standing is earned and kept for.
    uint64_t Ms(int32_t periods) const { return static_cast<uint64_t>(periods) * m_timings.period; }
    // Admits the station into its family's scan table: true when it is there already or a
    // place is free; a station that stands higher takes the place of the lowest station (other
    // than `keep`), with its node.
    bool AdmitStation(Adapter& adapter, Family family, const CMACAddress& station, bool heard,
                      const CMACAddress& keep);
    // Finds or inserts a scan node; null when the family's table refuses the station.
    template <class Scan>
    typename Scan::Node* ScanNode(Adapter& adapter, Scan& scan, Family family, const CMACAddress& station,
                                  bool heard, const CMACAddress& keep);
    // The station's node and its entry go.
    void EraseStation(Adapter& adapter, Family family, const CMACAddress& station);
    void EraseScanNode(Adapter& adapter, Family family, const CMACAddress& station);
    // The G.hn and HomePlug 1.0 stations without a node that were unheard for the expire
    // age leave (their nodes go at every full scan reset).
    void ExpireStations(Adapter& adapter);
    // A place among the family's stations that may be local: true when the station holds
    // one or gets one (a station that stands higher takes the place of the lowest one).
    bool ClaimLocalStation(Adapter& adapter, Family family, const CMACAddress& station);
    // Gives the station's place back unless it is local in this scan or published as local.
    void ReleaseLocalStation(Adapter& adapter, Family family, const CMACAddress& station);
    void ReleaseLocalStations(Adapter& adapter);
    // The station's published local device goes, and its node stops being local, to make
    // room for a station that stands higher.
    void DisplaceLocal(Adapter& adapter, Family family, const CMACAddress& device);
    void MarkHpavLocal(Adapter& adapter, const CMACAddress& station, NetwAdapter::HPAV::Node& node,
                       bool& changed);
    void SetGhnState(Adapter& adapter, const CMACAddress& station, NetwAdapter::GHN::Node& node,
                     int32_t state);
    // Whether a station's view of `count` peers fits the family's rate entries besides the
    // other nodes' (its own `held` entries give way to the new ones).
    bool RatesFit(Adapter& adapter, size_t entries, size_t held, size_t count, const char* table);
    // Store a station's view of its peers, at most Limits::Links() entries (`cut`: the
    // answer named more); a view that does not fit keeps the one held.
    void StoreHpavLinks(Adapter& adapter, NetwAdapter::HPAV::Node& node, RateMap&& links, bool cut,
                        bool& changed, uint64_t linksDigest = 0);
    void StoreGhnRates(Adapter& adapter, NetwAdapter::GHN::Node& node, RateMap&& links, bool cut,
                       bool& changed);
    // The first `cap` addresses of a set an answer gave; bridged addresses have their own cap.
    MACSet CappedAddresses(Adapter& adapter, MACSet&& addresses, size_t cap, const char* table);
    MACSet CappedBridged(Adapter& adapter, MACSet&& addresses);

    // The cycle (CKwelMonitorCycle.cpp).
    void NotifyObserver(bool force);
    void UpdateAdapters(const MACSet& nics);
    // Reads each NIC's drop count: the period that just ended counts toward the NIC's
    // ageing, and advances its clock, only when the count did not rise; when it rose, the
    // NIC's published stations earn their standing in it as if heard.
    void ReadDropCounts();
    void HearPublished(Adapter& adapter);
    void HandlePendingChanges();
    void TickAdapters();
    void RunSchedule(Adapter& adapter);
    void ClearScanResults(Adapter& adapter, bool full);
    void SendBroadcasts(Adapter& adapter);
    void SendRemoteHp10Broadcasts(Adapter& adapter);
    // The listed adapters of the NIC that have not answered this scan's discovery yet are
    // asked once more, a second after the broadcasts: one lost answer, as a flood on the
    // segment makes many, does not cost a real adapter its place in the tree.
    void AskListedAgain(Adapter& adapter);
    void AskHpavAgain(Adapter& adapter, const CMACAddress& device);
    void AskGhnAgain(Adapter& adapter, const CMACAddress& device);
    void TriggerUnknownHp10(Adapter& adapter);
    bool SendQueuedPackets();
    // When the greatest standing the NIC's registers hold for the station began (the
    // station's place in the send order); CSendQueue::cNone when it has none.
    uint64_t SinceOf(const Adapter& adapter, const CMACAddress& station) const;
    // Gives the published devices their standing of now, once a period: the observer orders
    // them by it.
    void RefreshStandings();
    // Queues a request to `destination`, sent from the NIC by the pacing step in the order of
    // the destination's standing, and behind the requests queued to it before.
    template <class Request, class... Args>
    void Queue(Adapter& adapter, const CMACAddress& destination, Args&&... args);
    // Sends a request to `destination` from the NIC at once.
    template <class Request, class... Args>
    void SendNow(const CMACAddress& nic, const CMACAddress& destination, Args&&... args);

    // HomePlug AV discovery (CKwelMonitorHpav.cpp).
    void OnThunderGetVersionConfirm(const CMACAddress& nic,
                                    const HomePlugAvMMEs::ThunderGetVersion::CConfirm& confirm) override;
    void RequestAdditionalHpavInfo(Adapter& adapter);
    void RequestAdditionalHpavInfo(Adapter& adapter, const CMACAddress& device, CKwelDevice::teType type);
    // After an answer from `station`: publishes what changed around the station (and what of
    // it is missing), or renews its counters when `seen` and nothing changed.
    void HpavInfoChanged(Adapter& adapter, const CMACAddress& station, bool seen, bool changed);
    // Publishes every node of the NIC.
    void UpdateHpavDevices(Adapter& adapter, bool seen);
    // Publishes the station as a local device with its remotes, and as a remote of every
    // local that lists it; `copy` false copies only into devices it creates.
    void PublishHpavStation(Adapter& adapter, const CMACAddress& station, bool seen, bool copy);
    void PublishHpavLocal(Adapter& adapter, const CMACAddress& device, const NetwAdapter::HPAV::Node& node,
                          bool seen, bool copy);
    void PublishHpavRemote(Adapter& adapter, LocalDevice& local, const NetwAdapter::HPAV::Node& localNode,
                           const CMACAddress& peer, bool seen, bool copy);
    void CopyHpavNode(const NetwAdapter::HPAV::Node& node, CKwelInternDevice& device);

    // HomePlug AV detail answers (CKwelMonitorHpavDetails.cpp).
    void OnThunderNetworkInfoConfirm(const CMACAddress& nic,
                                     const HomePlugAvMMEs::ThunderNetworkInfo::CConfirm& confirm) override;
    void
    OnThunderNetworkInfoV1Confirm(const CMACAddress& nic,
                                  const HomePlugAvMMEs::ThunderNetworkInfoV1::CConfirm& confirm) override;
    void
    OnThunderReadModuleDataConfirm(const CMACAddress& nic,
                                   const HomePlugAvMMEs::ThunderReadModuleData::CConfirm& confirm) override;
    void OnThunderModuleOperationReadConfirm(
        const CMACAddress& nic, const HomePlugAvMMEs::ThunderModuleOperationRead::CConfirm& confirm) override;
    void OnThunderEthernetPhySettingsConfirm(
        const CMACAddress& nic, const HomePlugAvMMEs::ThunderEthernetPhySettings::CConfirm& confirm) override;
    void OnThunderGetDeviceAttributesConfirm(
        const CMACAddress& nic, const HomePlugAvMMEs::ThunderGetDeviceAttributes::CConfirm& confirm) override;
    void OnThunderGetManufacturingStringConfirm(
        const CMACAddress& nic,
        const HomePlugAvMMEs::ThunderGetManufacturingString::CConfirm& confirm) override;
    void OnBridgingInformationConfirm(const CMACAddress& nic,
                                      const HomePlugAvMMEs::BridgingInformation::CConfirm& confirm) override;
    // `linksDigest` tells the station records the list was read from (0: unknown).
    void ThunderNetworkInfo(Adapter& adapter, const CMACAddress& station, uint8_t tei, const CMACAddress& cco,
                            const ByteString& nid, uint8_t snid,
                            const std::list<HomePlugAvMMEs::ThunderNetworkInfoCommon::StationInfo>& stations,
                            uint64_t linksDigest = 0);
    // Either layout of a network-information answer; one that repeats the station records of
    // the view held only renews it.
    template <class Confirm>
    void NetworkInfoAnswer(Adapter& adapter, const Confirm& confirm);

    // Gigle discovery and details (CKwelMonitorGigle.cpp).
    void OnGigleDiscoveryConfirm(const CMACAddress& nic,
                                 const HomePlugAvMMEs::GigleDiscovery::CConfirm& confirm) override;
    void OnGigleInfoConfirm(const CMACAddress& nic,
                            const HomePlugAvMMEs::GigleInfo::CConfirm& confirm) override;
    void OnGigleNetworkStatsConfirm(const CMACAddress& nic,
                                    const HomePlugAvMMEs::GigleNetworkStats::CConfirm& confirm) override;
    void OnGigleNetworkInfoConfirm(const CMACAddress& nic,
                                   const HomePlugAvMMEs::GigleNetworkInfo::CConfirm& confirm) override;
    void OnGigleGetParamConfirm(const CMACAddress& nic,
                                const HomePlugAvMMEs::GigleGetParam::CConfirm& confirm) override;

    // G.hn scan, detailed parameters and publication (CKwelMonitorGhn.cpp).
    void
    OnSpiritHpavCoexDiscoverRequest(const CMACAddress& nic,
                                    const GhnMMs::SpiritHpavCoexDiscover::CRequest& announcement) override;
    void OnLCMPReadTopoTableConfirm(const CMACAddress& nic,
                                    const GhnMMs::LCMP::ReadTopoTable::CConfirm& confirm) override;
    void OnLCMPReadCfgLayerConfirm(const CMACAddress& nic,
                                   const GhnMMs::LCMP::ReadCfgLayer::CConfirm& confirm) override;
    void RequestSpiritDetailedParams(const CMACAddress& nic, const CMACAddress& device);
    void RetrySpiritDetailedParams(Adapter& adapter);
    // After a detailed answer from `station`: as HpavInfoChanged.
    void GhnInfoChanged(Adapter& adapter, const CMACAddress& station, bool changed);
    // Publishes every node of the NIC.
    void UpdateGhnDevices(Adapter& adapter);
    // Publishes the station as a local device with its remotes, and as a remote of every
    // local that names it; `copy` false copies only into devices it creates.
    void PublishGhnStation(Adapter& adapter, const CMACAddress& station, bool copy);
    void PublishGhnLocal(Adapter& adapter, const CMACAddress& device, const NetwAdapter::GHN::Node& node,
                         bool copy);
    void PublishGhnRemote(Adapter& adapter, LocalDevice& local, const CMACAddress& peer,
                          const NetwAdapter::GHN::Node& peerNode, const CKwelDataRates* link, bool copy);
    // A local's CCo: itself or the first rated remote that is automatic master, else the
    // domain master it reported.
    void UpdateGhnCco(const NetwAdapter::GHN& ghn, const CMACAddress& device,
                      const NetwAdapter::GHN::Node& node, CKwelLocalDevice& published);
    // Whether a local that answered rates the peer, and the peer answered too.
    static bool RatedByGhnLocal(const NetwAdapter::GHN& ghn, const CMACAddress& peer);
    void CopyGhnNode(const NetwAdapter::GHN::Node& node, CKwelInternDevice& device);

    // HomePlug 1.0 and Turbo discovery (CKwelMonitorHomePlug10.cpp).
    void OnParamsAndStatsResponse(const CMACAddress& nic,
                                  const HomePlugMMEs::ParamsAndStats::CResponse& response) override;
    void OnInt51NetStatResponse(const CMACAddress& nic,
                                const HomePlugMMEs::Int51NetStat::CResponse& response) override;
    void OnTurboDeviceDescriptionResponse(
        const CMACAddress& nic, const HomePlugMMEs::TurboDeviceDescription::CResponse& response) override;
    void OnTurboChannelCapacitiesResponse(
        const CMACAddress& nic, const HomePlugMMEs::TurboChannelCapacities::CResponse& response) override;
    // Publishes the link of a local device towards a peer: the rates towards the peer; a
    // peer not known as Turbo is a HomePlug 1.0 device.
    void UpdateHp10Link(Adapter& adapter, LocalDevice& local, const CMACAddress& peer, bool turbo,
                        double txRate, double txCodedRate);

    // Streaming audio devices (CKwelMonitorTarvo.cpp).
    void OnTarvoHello(const CMACAddress& nic, const Tarvo::CHello& hello) override;
    // Room for a new audio device: false when the table is full, but for one that stands higher.
    bool RoomForAudioDevice(Adapter& adapter, const CMACAddress& device);
    void EraseAudioDevice(Adapter& adapter, const CMACAddress& device);

    Adapter* FindAdapter(const CMACAddress& nic);

    Mode m_mode;
    Timings m_timings;
    Limits m_limits;
    bool m_stopped = false;
    bool m_changed = false;
    uint64_t m_phase = 0;
    int64_t m_periods = 0; // period starts so far: the time of the schedules and log windows
    IPacketInterface& m_packetInterface;
    IKwelMonitorObserver& m_observer;
    CMACAddress m_ownMac;
    PasswordMap m_passwords;
    CPacketReceiverAndDispatcher m_receiver;
    LocalDeviceList m_localDevices;
    AudioDeviceList m_audioDevices;
    // Before the tables: they hold their stations in these registers until they go.
    std::shared_ptr<CStationRanks> m_ranks;
    util::CStandingClock::CRun m_standingRun; // standing counts while the monitor lives
    AdapterMap m_adapters;
    bool m_notifying = false;
};

template <class Request, class... Args>
void CKwelMonitor::Queue(Adapter& adapter, const CMACAddress& destination, Args&&... args) {
    adapter.second.sendQueue.Push(
        destination, destination.IsMulticast() ? CSendQueue::cNone : SinceOf(adapter, destination),
        std::make_unique<Request>(destination, adapter.first, std::forward<Args>(args)...));
}

template <class Request, class... Args>
void CKwelMonitor::SendNow(const CMACAddress& nic, const CMACAddress& destination, Args&&... args) {
    const Request request(destination, nic, std::forward<Args>(args)...);
    m_packetInterface.SendPacket(nic, request);
}
