#pragma once

#include "ipdevices/CAgeHold.h"
#include "ipdevices/CIPNetwork.h"
#include "ipdevices/CLanRanks.h"
#include "ipdevices/CMdnsCacheCaps.h"
#include "ipdevices/CQueueOverflow.h"
#include "ipdevices/IpDeviceLimits.h"
#include "messages/CIPAddress.h"
#include "platform/CFileDescriptor.h"
#include "platform/CWakePipe.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace platform {
class CUdpSockets;
}

// A small multicast DNS service browser (IPv4). It browses three service types, keeps
// the PTR, SRV, TXT and A records it hears in four caches, asks for missing or stale
// records, and lists the hosts that offer the device API. Each cache holds at most its cap
// of records per service type; a record leaves when it has not been heard for the record
// age, whatever TTL its sender claims, and never to make room for a newcomer, except that
// a record whose rank (kept across refreshes and engines in the register of LAN ranks) is
// older than the type's newest takes that one's place. A tick in which the system dropped
// datagrams on an interface's receive socket because its queue was full does not count
// toward the age of the records last heard there, and they earn standing in it as if heard
// (drops for other causes, a wrong checksum, count as silence); such ticks hold a record
// for at most twice its age since it was last heard (CAgeHold). It has no thread of its
// own: its owner calls WaitForUpdate in a loop and reads DeviceList in between; Cancel and
// ForceRefresh may come from any thread.
class CSimpleMdnsSD {
public:
    static constexpr uint64_t tick_interval = 1000;   // ms per tick
    static constexpr uint64_t discover_interval = 20; // ticks from one discovery to the next
    static constexpr uint64_t refresh_age = 30;       // remaining TTL below which a record is stale
    static const char* const mdns_mcast_addr;         // "224.0.0.251"
    static constexpr uint16_t mdns_port = 5353;
    static const std::string srv_type_http;
    static const std::string srv_type_deviceapi;
    static const std::string srv_type_plcnetapi;

    // WaitForUpdate without a time limit.
    static constexpr unsigned long kNoLimit = ~0ul;

    // The pace of the engine; tests shorten it. A tick also stands for one second of TTL.
    struct Timings {
        uint64_t tickMs = tick_interval;
        uint64_t discoverTicks = discover_interval;
        IpDeviceClock clock = SystemIpDeviceClock();
    };

    // One host that offers the device API. Ports are 0 for a service the host does not
    // offer; TXT lines are "key=value" with the key lower-cased.
    struct Device {
        CIPAddress address{0ul};
        CIPAddress source{0ul}; // who first sent the address record of its device-API service
        uint16_t httpPort = 0;
        uint16_t deviceApiPort = 0;
        uint16_t plcNetApiPort = 0;
        std::vector<std::string> httpTxt;
        std::vector<std::string> deviceApiTxt;
        std::vector<std::string> plcNetApiTxt;

        // The value of "http:KEY", "deviceapi:KEY" or "plcnetapi:KEY" from the first
        // TXT line of that service that reads "KEY=..."; `fallback` when there is none.
        std::string GetTxtValue(const std::string& key, const std::string& fallback) const;
    };

    // The socket pair of one interface address.
    struct Sockets {
        platform::CFileDescriptor sendSocket;    // bound to the interface address, port 5353
        platform::CFileDescriptor receiveSocket; // bound to the group, port 5353, joined there
        bool bad = false;                        // a receive failed: reopen at the next discovery
        unsigned id = 0;                         // names the pair in the records heard on it
        CQueueOverflow overflow;                 // of the receive socket
        uint64_t heldTicks = 0;                  // ticks in a row with datagrams dropped
    };

    struct rr {
        // Seconds (ticks) left until the record leaves unless it is heard again: the record
        // age at each hearing, not the TTL that its sender claims.
        int32_t ttl = 0;
        std::string name;
        size_t serviceType = 0; // whose cap the record counts against (IpDeviceLimits order)
        // Its sender's goodbye (TTL 0): the record counts for the device list until the next
        // tick, then no longer, but keeps its place until it leaves by its age (or counts
        // again when heard with a TTL), so that a goodbye makes no room for a newcomer.
        enum Bye : uint8_t { bye_none, bye_said, bye_done };
        Bye bye = bye_none;
        bool Counts() const { return bye != bye_done; }
        // Its place in the browser's order of admission (among records of equal standing, the
        // later gives way), and its key in the register of its cache.
        uint64_t admitted = 0;
        CLanRanks::Key rankKey;
        unsigned heardOn = 0; // the id of the socket pair that heard it last
        bool heard = false;   // since the last tick
        // The ticks since it was heard that a full queue held: fresh in every record parsed,
        // so storing a record heard anew over the one held starts its hold afresh.
        CAgeHold hold;
    };
    struct ptr_rr : rr {
        std::string target;
    };
    struct srv_rr : rr {
        uint16_t port = 0;
        std::string target;
    };
    struct txt_rr : rr {
        std::vector<std::string> lines;
        std::string dbgstr() const;
    };
    struct v4a_rr : rr {
        CIPAddress address{0ul};
    };

    // The index of a browsed service type in IpDeviceLimits order.
    static size_t ServiceTypeIndex(const std::string& type);

    // A question of a query: name and type, ordered by name, then type.
    struct question {
        std::string name;
        uint16_t type = 0;
        std::string typestr() const;
        bool operator<(const question& other) const;
    };

    CSimpleMdnsSD();
    explicit CSimpleMdnsSD(const Timings& timings,
                           const IpDeviceLimits& limits = IpDeviceLimits::FromSettings(),
                           std::shared_ptr<platform::CUdpSockets> system = nullptr,
                           std::shared_ptr<CLanRanks> ranks = nullptr); // null: registers of its own
    virtual ~CSimpleMdnsSD();
    CSimpleMdnsSD(const CSimpleMdnsSD&) = delete;
    CSimpleMdnsSD& operator=(const CSimpleMdnsSD&) = delete;

    // Runs the engine until the device list was rebuilt (true), the time limit has passed
    // or Cancel was called (false).
    bool WaitForUpdate(unsigned long limitMs);
    const std::list<Device>& DeviceList() const { return devices; }
    // Both wake a waiting WaitForUpdate at once.
    void Cancel();
    void ForceRefresh();

protected:
    // The engine's steps; each that can change the caches says whether it did.
    void RefreshIfcList();
    void SendPtrQueries();
    void SendQuestions(int sock, const std::set<question>& questions);
    // Waits up to `ms` for datagrams or a wake-up.
    bool ReceiveResponses(unsigned long ms);
    // One datagram heard from `source` (network order) on `from`'s receive socket; follow-up
    // questions leave through `from`'s send socket.
    bool DecodeResponse(const uint8_t* data, size_t size, const Sockets& from, uint32_t source);
    // `ticks` count toward the age of every record except those last heard on the socket
    // pairs of `held`, within the bound of their hold.
    bool AgeCache(int ticks, const std::set<unsigned>& held = {});
    bool FlushCache();
    void UpdateDeviceList();
    bool GetDetailsFromCache(const std::string& instance, CIPAddress& address, uint16_t& port,
                             std::vector<std::string>& lines, uint32_t* source = nullptr) const;

    const std::map<CIPNetwork, Sockets>& Interfaces() const { return interfaces; }

private:
    enum class Heard { refused, same, changed, admitted };

    // One of the four caches with its caps and the register of its standing.
    template <typename Record>
    struct Cache {
        std::map<std::string, Record>& records;
        CMdnsCacheCaps& caps;
        CLanRanks::MdnsCache ranks;
        const char* kind; // "PTR", for the log
    };
    // Where the datagram being decoded came from, and when.
    struct Arrival {
        uint32_t source;
        unsigned socket; // the id of the socket pair
        uint64_t now;
    };

    // Keeps one heard record under `key`: a newcomer when its service type has room or it
    // takes the place of a later one (else it is counted as refused), a known one renewed. A
    // PTR record (`moves`) takes its service type from what it announces; other records keep
    // the type they were admitted under.
    template <typename Record>
    Heard Store(const Cache<Record>& cache, const std::string& key, Record& record, bool moves,
                const Arrival& arrival);
    // A full `type` of the cache makes room for the record of `key` (in the cache's register)
    // by letting its lowest record go, when that one stands lower (its standing stays in the
    // register); false otherwise.
    template <typename Record>
    bool GiveWay(const Cache<Record>& cache, size_t type, const CLanRanks::Key& key);
    // The record leaves its cache's register: away from now on.
    template <typename Record>
    void Release(const Cache<Record>& cache, const Record& record);
    // The record age in ms: what a hearing earns, and how long a record that left keeps its
    // standing.
    uint64_t RecordAgeMs() const { return uint64_t(m_Limits.mdnsRecordAge) * m_Timings.tickMs; }
    // Counts the records heard since the last tick as heard in their registers, and ages the
    // cache as AgeCache says.
    template <typename Record>
    bool AgeRecords(const Cache<Record>& cache, int ticks, const std::set<unsigned>& held);
    template <typename Record>
    void ReleaseRecords(const Cache<Record>& cache);
    // Empties every cache and lets its records go in the registers.
    void ReleaseAll();
    // The socket pairs whose receive socket dropped datagrams since the last tick because
    // its queue was full.
    std::set<unsigned> SocketsThatDropped();
    void OpenInterface(const CIPNetwork& network, Sockets& sockets);
    // The first A record (in key order) of the host that still counts, or null.
    const v4a_rr* FindAddress(const std::string& host) const;
    static bool IsStale(const rr& record);
    // The service type whose cap a new A record counts against: of the types whose SRV
    // records name its host (bits of `typeMask`), the first with room, device API first;
    // false when none has room (`type` then names the first of them).
    bool ATypeFor(unsigned typeMask, size_t& type) const;
    // When no such type has room: the first whose lowest A record stands lower than the new
    // one (with `key`, heard from `source`) gives way; false when none does.
    bool AddressGivesWay(unsigned typeMask, const std::string& key, uint32_t source, size_t& type);
    void FlushRefusals(uint64_t now);

    Timings m_Timings;
    IpDeviceLimits m_Limits;
    std::shared_ptr<platform::CUdpSockets> m_pSystem;
    std::shared_ptr<CLanRanks> m_pRanks;
    util::CStandingClock::CRun m_StandingRun; // standing counts while the browser lives
    CLanRanks::CKeyMaker m_Keys;              // of the records heard, on the browser's thread
    uint64_t m_ulAdmissions = 0;
    unsigned m_uLastSocketsId = 0;

    std::map<CIPNetwork, Sockets> interfaces;
    uint64_t tickCount = 0; // ticks since the last discovery, 0 to discoverTicks - 1
    uint64_t lastTick = 0;
    bool started = false;
    std::atomic<bool> cancelRequested{false};
    std::atomic<bool> refreshRequested{false};
    platform::CWakePipe wakeup; // woken by Cancel and ForceRefresh
    std::set<std::string> serviceTypes;
    std::map<std::string, ptr_rr> ptrCache;
    std::map<std::string, srv_rr> srvCache;
    std::map<std::string, txt_rr> txtCache;
    std::map<std::string, v4a_rr> aCache; // host name + ":" + dotted address
    std::list<Device> devices;
    CMdnsCacheCaps m_PtrCaps, m_SrvCaps, m_TxtCaps, m_ACaps;
    const Cache<ptr_rr> m_Ptr{ptrCache, m_PtrCaps, CLanRanks::mdnsPtr, "PTR"};
    const Cache<srv_rr> m_Srv{srvCache, m_SrvCaps, CLanRanks::mdnsSrv, "SRV"};
    const Cache<txt_rr> m_Txt{txtCache, m_TxtCaps, CLanRanks::mdnsTxt, "TXT"};
    const Cache<v4a_rr> m_A{aCache, m_ACaps, CLanRanks::mdnsA, "A"};
};

bool operator==(const CSimpleMdnsSD::ptr_rr& a, const CSimpleMdnsSD::ptr_rr& b);
bool operator==(const CSimpleMdnsSD::srv_rr& a, const CSimpleMdnsSD::srv_rr& b);
bool operator==(const CSimpleMdnsSD::txt_rr& a, const CSimpleMdnsSD::txt_rr& b);
bool operator==(const CSimpleMdnsSD::v4a_rr& a, const CSimpleMdnsSD::v4a_rr& b);
