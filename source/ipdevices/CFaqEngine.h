#pragma once

#include "ipdevices/CDeviceQuery.h"
#include "ipdevices/CFaqDeviceIntern.h"
#include "ipdevices/CHostTurns.h"
#include "ipdevices/CIPNetwork.h"
#include "ipdevices/CLanRanks.h"
#include "ipdevices/CQueryTurnRegister.h"
#include "ipdevices/FaqMessage.h"
#include "ipdevices/IpDeviceLimits.h"
#include "ipdevices/TQueryLine.h"
#include "log/CRefusalLog.h"
#include "platform/CWakePipe.h"
#include "util/CCriticalSection.h"
#include "util/CLowestMemo.h"
#include "util/CThread.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace platform {
class CUdpSockets;
}

// Where and how one status object is fetched: checked before the download starts.
struct StatusObjectRequest {
    std::string url;          // as announced, for the log
    uint32_t address;         // the device's address, network order
    uint16_t port;            // 80 unless the URL names one
    std::string target;       // path, and "?" + query when there is one
    std::string host;         // the URL's host text, for the Host header
    CIPNetwork hostInterface; // the host interface that heard the device
    uint32_t announcer = 0;   // the sender of the "hello" that named the URL, network order
};

// Downloads one status object on a thread of its own, within the time of one device
// query. It touches only its own members, reads the engine's terminating flag and wakes
// the engine when it is done; the engine reads the result once `done` is set.
class CGetStatusObjectThread : public util::CThread {
public:
    CGetStatusObjectThread(const std::atomic<bool>& terminating, const platform::CWakePipe& done,
                           StatusObjectRequest request, std::string version, const CDeviceQuery::Pace& pace,
                           IpDeviceClock clock, DeviceGetFunction get);

    const StatusObjectRequest& Request() const { return m_Request; }
    const std::string& Version() const { return m_strVersion; }
    bool IsDone() const { return m_bDone; }
    bool Succeeded() const { return m_bSuccess; }
    const std::string& Body() const { return m_strBody; }

protected:
    int ThreadProc() override;

private:
    const std::atomic<bool>& m_bTerminating;
    const platform::CWakePipe& m_Done;
    StatusObjectRequest m_Request;
    std::string m_strVersion; // the status version it was started for
    CDeviceQuery::Pace m_Pace;
    IpDeviceClock m_Clock;
    DeviceGetFunction m_Get;
    std::string m_strBody;
    std::atomic<bool> m_bDone{false};
    std::atomic<bool> m_bSuccess{false};
};

// The "whoisthere"/"hello" device engine: broadcasts "whoisthere" on every host
// interface, keeps the devices that answer with "hello", ages them out and downloads
// their changed status objects. Each device listed earns standing in the register of LAN
// standing, which keeps it across refreshes and engines. A full device list refuses
// newcomers (counted, one line per window), except that one which stands higher than the
// lowest entry takes that entry's place; otherwise a device leaves only when it has not
// been heard for the maximum age. A tick in which the system dropped datagrams on either
// socket for a full receive queue does not count toward that age, and every device listed
// earns standing in it as if heard: the engine cannot tell silence from loss (drops for
// other causes, a wrong checksum, count as silence). Such ticks hold a device for at most
// twice its age since it was last heard (CAgeHold), so that a host that fills the queue
// for a moment in every tick cannot keep a device that left listed for good. At most
// the limit's number of downloads run at once, and at most the host's share of them count
// against one host (the sender of the "hello", which is the address asked); the others
// wait for a slot: devices never asked first, then the ones asked before, and devices
// whose last download failed behind them all until their back-off has passed; within
// each, the hosts served least recently first, then the device never asked that was
// queued first or the one that held a slot least recently (see CQueryTurn, CHostTurns);
// while devices asked before wait, at least every fourth slot goes to them (TQueryLine). A
// device that leaves the list (silent, displaced, or a refresh) keeps its turn for its
// return. All its work except the downloads runs inside WaitForUpdate on its caller's
// thread, which reads DeviceList between calls; Cancel and ForceRefresh may come from any
// thread.
class CFaqEngine {
public:
    static constexpr uint16_t m_usFaqPort = faq::kFaqPort;
    static constexpr unsigned long kNoLimit = ~0ul;

    using CGetStatusObjectThread = ::CGetStatusObjectThread;

    struct Timings {
        uint64_t tickInterval = 250;       // ms
        uint32_t discoveryInterval = 40;   // ticks between "whoisthere" broadcasts
        int32_t maxAge = 120;              // ticks without a "hello" before a device goes
        int32_t initialBurst = 3;          // ticks with a broadcast after start or refresh
        unsigned long statusIdleMs = 5000; // idle limit of a status download
        IpDeviceClock clock = SystemIpDeviceClock();
        CQueryTurn::Backoff statusBackoff; // of devices whose download failed
        DeviceGetFunction statusGet = HttpDeviceGet();
    };

    // The engine's two sockets and the host interfaces it broadcasts on.
    class CBroadcastImpl;

    CFaqEngine(bool downloadStatus, bool acceptOtherNetworks);
    CFaqEngine(bool downloadStatus, bool acceptOtherNetworks, const Timings& timings,
               const IpDeviceLimits& limits = IpDeviceLimits::FromSettings(),
               std::shared_ptr<platform::CUdpSockets> system = nullptr,
               std::shared_ptr<CLanRanks> ranks = nullptr); // null: a register of its own
    virtual ~CFaqEngine();
    CFaqEngine(const CFaqEngine&) = delete;
    CFaqEngine& operator=(const CFaqEngine&) = delete;

    // Runs the engine until the device list changed (true), the time limit has passed or
    // the engine is cancelled (false unless a change was found in the same call).
    bool WaitForUpdate(unsigned long limitMs);
    // Sorted by type, MAC text, then the receiving interface's address and netmask.
    const std::list<CFaqDeviceIntern>& DeviceList() const { return m_Devices; }
    // Both wake a waiting WaitForUpdate at once.
    void Cancel();
    void ForceRefresh();

protected:
    // One datagram received on the interface `receiving` from `source` (network order),
    // on the FAQ port (19375) or the random port (0).
    bool OnResponse(const std::string& datagram, const CIPNetwork& receiving, uint16_t port, uint32_t source);
    // `ticks` passed; when `held`, the system dropped datagrams in them for a full queue.
    bool AgeDevices(uint64_t ticks, bool held = false);
    bool CheckThreads();
    // Waits up to `ms` for datagrams, a wake-up or a finished download.
    bool ReceiveResponses(unsigned long ms);
    void RefreshIfcList();
    void SendBroadcasts();
    void Cleanup();

private:
    // The device wants its status object: queued for a slot unless its URL is refused or
    // its last download failed only seconds ago.
    void RequestDownload(CFaqDeviceIntern& device, bool announce);
    // Starts queued downloads while slots are free, each to the first device in the line
    // whose host holds less than its share; true when one of them failed at once.
    bool StartQueuedDownloads();
    void LaunchDownload(CFaqDeviceIntern& device);
    void DownloadFailed(CFaqDeviceIntern& device);
    // The device leaves the list: its turn is kept for its return.
    void KeepTurn(const CFaqDeviceIntern& device);
    bool MakeRequest(const CFaqDeviceIntern& device, StatusObjectRequest& request) const;
    void ResetTicks(uint64_t now);
    // A full list makes room for a newcomer that stands higher than its lowest entry by
    // letting that entry go (its standing stays in the register); false when the newcomer
    // has no standing or not more.
    bool GiveWayTo(const CLanRanks::Key& key);
    // The device is leaving the list: the register lets its entry go, and the list counts as
    // changed.
    void Release(const CFaqDeviceIntern& device);
    // Empties the list and lets its devices go in the register.
    void ReleaseAll();
    // The maximum age in ms: what a "hello" earns, and how long a device that left keeps
    // its standing.
    uint64_t AgeMs() const;
    // Whether the system dropped datagrams on either socket since the last look because its
    // receive queue was full.
    bool DatagramsLost();

    bool m_bStarted = false;
    bool m_bDownloadStatus;
    bool m_bAcceptOtherNetworks;
    Timings m_Timings;
    IpDeviceLimits m_Limits;
    // The turns of devices that left the list (silent, or a refresh), for when they return.
    CQueryTurnRegister m_FormerTurns;     // under m_Lock
    CHostTurns m_HostTurns;               // the slots by host, under m_Lock
    TQueryLine<CFaqDeviceIntern*> m_Line; // whom a free slot goes to, under m_Lock
    int32_t m_nTickCounter = 0;
    uint64_t m_ulLastTick = 0;
    std::list<CFaqDeviceIntern> m_Devices;
    util::CCriticalSection m_Lock; // the device list and the thread list
    std::atomic<bool> m_bRefresh{false};
    std::atomic<bool> m_bCancel{false};
    std::atomic<bool> m_bTerminating{false};
    // Wakes the wait for datagrams: cancel, refresh and finished downloads.
    platform::CWakePipe m_Wake;
    std::shared_ptr<platform::CUdpSockets> m_pSystem;
    std::unique_ptr<CBroadcastImpl> m_pBcImpl;
    std::shared_ptr<CLanRanks> m_pRanks;
    util::CStandingClock::CRun m_StandingRun; // standing counts while the engine lives
    uint64_t m_ulAdmissions = 0;              // under m_Lock
    uint64_t m_ulListVersion = 0;             // of the device list, under m_Lock
    util::CLowestMemo m_Lowest;               // newcomers refused in a flood need no walk
    uint64_t m_ulHeldTicks = 0;               // ticks in a row that did not count toward the ages
    std::list<std::unique_ptr<CGetStatusObjectThread>> m_Threads;
    CRefusalLog m_DevicesRefused{"[faq] device list"}; // under m_Lock
    uint64_t m_ulQueueSequence = 0;                    // orders the queued downloads and the slots
    bool m_bDownloadsQueued = false;                   // the line that all slots are taken was written
    bool m_bHostsAtShare = false;                      // the line that hosts hold their share was written
};
