#pragma once

#include "ipdevices/CDeviceQuery.h"
#include "ipdevices/CFaqEngine.h"
#include "ipdevices/CHostTurns.h"
#include "ipdevices/CQueryTurn.h"
#include "ipdevices/CSimpleMdnsSD.h"
#include "ipdevices/IpDeviceLimits.h"
#include "ipdevices/TQueryLine.h"
#include "messages/CIPAddress.h"
#include "packet/CMACAddress.h"
#include "util/CCriticalSection.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class IIPDeviceUpdateSink;

namespace platform {
class CUdpSockets;
}

// The IP side of the network layer: runs the "whoisthere"/"hello" device engine and the
// multicast DNS browser on a thread each, derives device-API records from the devices of
// both (keyed by serial number and firmware version), asks each new record's device API
// for its interference-mitigation settings and firmware update on a short thread of its
// own, and reports every change to its sink. At most the limit's number of queries run at
// once, each within one deadline for all its tries, and at most the host's share of them
// count against one host (the sender that announced the record's device, and the address
// asked); the others wait for a slot, records of devices never asked first, then those
// asked before, and devices whose last query failed behind them all until their back-off
// has passed; within each, the hosts served least recently first (see CQueryTurn,
// CHostTurns); while devices asked before wait, at least every fourth slot goes to them
// (TQueryLine). The sink is never called with the monitor's lock held, and never after the
// destructor has returned.
class CIPDeviceMonitor {
public:
    enum Flags {
        eFlagInterferenceMitigation = 1, // ask devices with "intmtg1" or "intmtg"
        eFlagFirmwareUpdate = 2,         // ask devices with "update"
    };

    class InterferenceMitigationSettings {
    public:
        enum eMode { eModeUnknown = 0, eModeProfile = 1, eModeAutomatic = 2, eModeStatic = 3 };

        eMode mode = eModeUnknown;
        std::string selectedProfile;
        std::vector<std::string> supportedProfiles; // in the device's order

        // A mode, a selected profile and a non-empty list of profiles.
        explicit operator bool() const {
            return mode != eModeUnknown && !selectedProfile.empty() && !supportedProfiles.empty();
        }
    };

    class UpdateFirnwareInfo {
    public:
        enum eState {
            eStateUnknown = 0,      // not checked
            eStateNotSupported = 1, // check wanted, the device has no "update" feature
            eStateFailed = 2,
            eStateNoUpdate = 3,
            eStateUpdateAvailable = 4,
        };

        int state = eStateUnknown;
        std::string newFirmwareVersion;

        explicit operator bool() const { return state != eStateUnknown; }
    };

    class DeviceApiInfo {
    public:
        CIPAddress address{0ul};
        // The sender of what announced the device: the "hello" that gave its status object,
        // or the multicast DNS address record (0 when not known).
        CIPAddress announcer{0ul};
        CMACAddress macAddress = CMACAddress::Null(); // of the device's powerline part
        uint16_t port = 0;
        std::string serialNumber;
        std::string firmwareVersion;
        std::string technology;
        std::string path;     // base path of the API, without leading or trailing "/"
        std::string features; // comma-separated
        InterferenceMitigationSettings interferenceMitigation;
        UpdateFirnwareInfo firmwareUpdate;

        // True when one comma-separated piece of `features` is exactly `feature`.
        bool isFeatureAvailable(const std::string& feature) const;
    };

    struct DeviceApiStatus {
        enum State : uint32_t { state_new = 0, state_query_running = 1, state_done = 2 };
        uint32_t state = state_new;
        DeviceApiInfo info;
    };

    struct DeviceApiDownloadThread {
        std::thread thread;
        bool finished = false; // set by the thread itself, under the monitor lock
        QueryHosts hosts;      // what its slot counts against until it is finished
    };

    // The pace of everything the monitor runs; tests shorten it.
    struct Timings {
        CFaqEngine::Timings faq;
        CSimpleMdnsSD::Timings mdns;
        int deviceApiAttempts = 5;
        unsigned long deviceApiIdleMs = 5000;        // idle limit of each attempt
        unsigned long deviceApiPauseMs = 500;        // between failed attempts
        IpDeviceClock clock = SystemIpDeviceClock(); // query deadlines and back-off
        CQueryTurn::Backoff backoff;                 // of records whose query failed
        DeviceGetFunction deviceApiGet = HttpDeviceGet();
    };

    CIPDeviceMonitor(IIPDeviceUpdateSink& sink, int flags);
    CIPDeviceMonitor(IIPDeviceUpdateSink& sink, int flags, const Timings& timings,
                     const IpDeviceLimits& limits = IpDeviceLimits::FromSettings(),
                     std::shared_ptr<platform::CUdpSockets> system = nullptr,
                     std::shared_ptr<CLanRanks> ranks = nullptr); // the engines' ranks; null: their own
    // Stops both engines and every query (their requests are cancelled within about
    // 100 ms) and joins all threads. Must not be called while holding a lock that the
    // sink's callbacks take.
    ~CIPDeviceMonitor();
    CIPDeviceMonitor(const CIPDeviceMonitor&) = delete;
    CIPDeviceMonitor& operator=(const CIPDeviceMonitor&) = delete;

    // Both engines rediscover, and every record is queried again.
    void Refresh();
    // The Flags it was made with.
    int GetFlags() const { return m_Flags; }

    // The record that the device engine derives from one device: false when the device
    // offers no device API (no port, path, serial number or firmware version).
    static bool RecordFromFaqDevice(const CFaqDevice& device, DeviceApiInfo& record);
    // The same for a multicast DNS host (no port test: the browser lists only hosts
    // with a device-API port).
    static bool RecordFromMdnsDevice(const CSimpleMdnsSD::Device& device, DeviceApiInfo& record);
    // serial number + ":" + firmware version
    static std::string KeyOf(const DeviceApiInfo& record);

private:
    struct Wishes {
        bool profile = false;  // "intmtg": interference-mitigation profile
        bool settings = false; // "intmtg1": interference-mitigation settings
        bool firmware = false; // "update": firmware-update check
        bool Any() const { return profile || settings || firmware; }
    };

    void FaqEngineThread();
    void MdnsEngineThread();
    void DeviceApiHttpThread(CIPAddress address, uint16_t port, std::string path, std::string key,
                             Wishes wishes);
    template <typename Message>
    bool DeviceApiHttpRequest(const CDeviceQuery& query, const CIPAddress& address, uint16_t port,
                              const std::string& path, const char* name, const std::string& key,
                              Message& message);

    // With the monitor lock held.
    void UpdateDeviceStatusMap();
    // Starts waiting queries while slots are free, in the order of their turns.
    void StartPendingQueries();
    bool StartQuery(const std::string& key, DeviceApiStatus& status);
    // A record with something to ask, an address to ask and no query yet.
    bool IsWaiting(const DeviceApiStatus& status) const;
    void JoinFinishedThreads();
    // The records as they stand, numbered in the order they were taken (monitor lock held).
    struct Report {
        std::list<DeviceApiInfo> infos;
        uint64_t sequence = 0;
    };
    Report TakeReport();
    // Hands a report to the sink unless a later one was handed over already: the engine
    // threads and the query threads report apart, and an older picture must never
    // overwrite a newer one. Without the monitor lock.
    void Deliver(const Report& report);
    Wishes WishesOf(const DeviceApiInfo& record) const;
    size_t RunningQueries() const;
    // The turn of the device at `address`, made when it has none.
    CQueryTurn& TurnOf(const CIPAddress& address);
    static QueryHosts HostsOf(const DeviceApiInfo& info);
    // Sets the stop flag and ends every Pause at once.
    void RequestStop();
    // Waits `ms` or until the stop flag is set; false when it was set.
    bool Pause(unsigned long ms);

    std::atomic<bool> m_bStop{false};
    std::mutex m_StopLock; // pairs m_StopSignal with m_bStop
    std::condition_variable m_StopSignal;
    int m_Flags;
    Timings m_Timings;
    IpDeviceLimits m_Limits;
    CFaqEngine m_FaqEngine;
    CSimpleMdnsSD m_MdnsSD;
    util::CCriticalSection m_Lock;
    IIPDeviceUpdateSink& m_Sink;
    std::thread m_FaqThread;
    std::thread m_MdnsThread;
    std::list<DeviceApiDownloadThread> m_Threads;
    std::map<std::string, DeviceApiStatus> m_StatusMap;
    std::map<std::string, DeviceApiInfo> m_FaqRecords;
    std::map<std::string, DeviceApiInfo> m_MdnsRecords;
    // The turns of the devices' queries by the devices' addresses (network order), kept
    // across Refresh (and for a while after their records went) as long as they are not
    // more than there can be records. By address, not by record key: the key is device
    // text, and a host that renames itself would otherwise come back as never asked.
    std::map<unsigned long, CQueryTurn> m_QueryTurns;
    CHostTurns m_HostTurns; // the slots by host
    // Whom a free slot goes to.
    TQueryLine<std::map<std::string, DeviceApiStatus>::iterator> m_Line;
    uint64_t m_ulQuerySequence = 0;  // orders the waiting queries and the slots
    uint64_t m_ulReportSequence = 0; // of the last report taken, under m_Lock
    std::mutex m_DeliveryLock;       // held while a report goes to the sink
    uint64_t m_ulDelivered = 0;      // the last report handed over, under m_DeliveryLock
    bool m_bQueriesQueued = false;   // the line that all slots are taken was written
    bool m_bHostsAtShare = false;    // the line that hosts hold their share was written
};
