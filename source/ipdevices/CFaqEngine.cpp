/*
 * Finds devices on the LAN by UDP broadcast, keeps a list of those that answer and fetches their
 * status documents over HTTP. WaitForUpdate drives it all in one loop: it sends the query, ages
 * the devices by ticks, passes datagrams through ReceiveResponses to OnResponse and collects
 * finished downloads in CheckThreads, until something changed. Downloads run in threads of their
 * own, which work on a copied request and report back by a flag and the wake pipe. The device list
 * changes under m_Lock. Cleanup ends a run, and the next WaitForUpdate starts a new one.
 */
#include "ipdevices/CFaqEngine.h"

#include "ipdevices/CQueueOverflow.h"
#include "ipdevices/FaqMessage.h"
#include "ipdevices/HttpRequest.h"
#include "ipdevices/UpdateValue.h"
#include "log/debug.h"
#include "platform/CUdpSockets.h"
#include "update/HttpUrl.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <tuple>

namespace {

using Option = platform::CUdpSockets::Option;

const size_t kDatagramBuffer = 2048;
// Datagrams taken from one socket before the engine looks at its ticks again, so that a
// flood cannot hold it.
const int kMaxDatagramsPerPass = 64;
// The longest wait for datagrams when no wake-up pipe could be made: cancel, refresh and
// finished downloads are then only seen by looking.
const uint64_t kUnwakeableSliceMs = 100;
// Lines that every datagram may cause, with device text escaped only for those written.
const char kUnknownLine[] = "[faq] received unknown frame on %s port: %s\n";
// Has no line break at the end, because OnResponse finishes the line with its verdict on the
// announced network.
const char kHelloLine[] = "[faq] received hello on %s port: <%s> <%s> <%s> <%s> <%s> <%s>";
// A device whose ageing a full queue held for twice its age since it was last heard.
const char kHoldEndedLine[] =
    "[faq] device <%s> <%s>: not heard while ages were held for twice its age, it ages on\n";

// The bytes stay in the order CIPAddress holds them, so the result can be compared with a
// datagram's sender but does not sort as a number.
uint32_t Raw(const CIPAddress& address) {
    return static_cast<uint32_t>(static_cast<unsigned long>(address));
}

// The device key: type, MAC text, then the receiving interface's address and netmask.
std::tuple<const std::string&, const std::string&, uint32_t, uint32_t> KeyOf(const CFaqDevice& device) {
    // The tuple refers to the device's own strings, so it may be used only while the record exists
    // and must not be stored.
    return std::tie(device.m_strType, device.m_strMacAddress, device.m_uIfcAddress, device.m_uIfcNetmask);
}

// The device key as one text, for the register of turns.
std::string TurnKey(const CFaqDevice& device) {
    // The zero bytes keep the two texts apart: without them type "ab" with MAC "c" and type "a"
    // with MAC "bc" would give the same key.
    std::string key = device.m_strType + '\0' + device.m_strMacAddress + '\0';
    for (uint32_t value : {device.m_uIfcAddress, device.m_uIfcNetmask})
        key.append(reinterpret_cast<const char*>(&value), sizeof value);
    return key;
}

// The receiving interface's address and netmask, as a name of the device's rank key.
std::string InterfaceText(const CIPNetwork& receiving) {
    // These are eight raw bytes, not readable text. The length is passed because a zero byte among
    // them, common in netmasks, would end a C string.
    const uint32_t parts[] = {Raw(receiving.Address()), Raw(receiving.Netmask())};
    return std::string(reinterpret_cast<const char*>(parts), sizeof(parts));
}

// Runs of blanks, tabs and line breaks become one blank, for one log line.
std::string Collapsed(const std::string& text) {
    // Turns "a \n\tb" into "a b". A run at the start or end is not removed but also shrinks to one
    // blank.
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!blank)
                out += ' ';
            blank = true;
        } else {
            out += c;
            blank = false;
        }
    }
    return out;
}

// The hosts that a device's status download counts against. A download is made only when
// its URL's host is the device's address and the sender of its "hello" (MakeRequest), so
// that is the address it connects to.
QueryHosts StatusHosts(const CFaqDeviceIntern& device) {
    return {device.m_uStatusSource, device.m_uIpAddress};
}

// The same pair as in StatusHosts, but as it was when the request was made. The share is taken and
// released in this form, because the device may change its address or leave the list while the
// download runs, and the share has to go back to the hosts it was taken from.
QueryHosts RequestHosts(const StatusObjectRequest& request) {
    return {request.announcer, request.address};
}

// The low 32 bits of the object's address, enough to match the log lines of one download. Two
// objects could share them on a 64-bit platform, so nothing but the log may rely on it.
unsigned long ThreadId(const void* object) {
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(object) & 0xFFFFFFFFu);
}

} // namespace

// Holds the sockets, the table of usable interfaces and the counters of dropped datagrams for one
// run of the engine. The interface table links a datagram to the network it came from, by the
// index that the system reports with it. When a socket cannot be opened both are closed, and the
// users of this class skip a socket with a negative number.
class CFaqEngine::CBroadcastImpl {
public:
    // A broadcast of zero means that the interface has none: SendBroadcasts passes it over, while
    // datagrams that arrive on it are still accepted.
    struct Ifc {
        CIPAddress address{0ul};
        CIPAddress netmask{0ul};
        CIPAddress broadcast{0ul};
    };

    CBroadcastImpl(platform::CUdpSockets& system, uint16_t port) : m_System(system) {
        m_Random = system.Open();
        m_Known = system.Open();
        if (!m_Random.IsOpen() || !m_Known.IsOpen()) {
            std::perror("socket()");
            // Neither is set up: a socket that is not bound is never waited on either.
            m_Random.Reset();
            m_Known.Reset();
            return;
        }
        const int rnd = m_Random.Get();
        const int known = m_Known.Get();
        // A failed option is printed and the set-up goes on. The reuse options have to be set
        // before the bind, because they let the FAQ port be shared with another program that has
        // it bound. Packet info delivers the interface index, without which no datagram could be
        // matched to a network.
        Check(system.SetOption(rnd, Option::Broadcast, true), "setsockopt(srand ... SO_BROADCAST ...)");
        Check(system.SetOption(known, Option::Broadcast, true), "setsockopt(sknown ... SO_BROADCAST ...)");
        Check(system.SetOption(known, Option::ReusePort, true), "setsockopt(sknown ... SO_REUSEPORT ...)");
        Check(system.SetOption(known, Option::ReuseAddress, true), "setsockopt(sknown ... SO_REUSEADDR ...)");
        Check(system.SetOption(rnd, Option::PacketInfo, true), "setsockopt(srand ... IP_PKTINFO ...)");
        Check(system.SetOption(known, Option::PacketInfo, true), "setsockopt(sknown ... IP_PKTINFO ...)");
        // Port 0 lets the system choose a free port. Answers to the query come back to it, since
        // the query is sent from this socket.
        Check(system.Bind(rnd, 0, 0), "bind(srand ...)");
        Check(system.Bind(known, 0, port), "bind(sknown ...)");
        // What the system dropped before counts for nothing.
        m_Overflow[0].Start(system, rnd);
        m_Overflow[1].Start(system, known);
    }

    int RandomSocket() const { return m_Random.Get(); }
    int KnownSocket() const { return m_Known.Get(); }
    std::map<unsigned, Ifc>& Interfaces() { return m_Interfaces; }

    // Whether the system dropped datagrams on either socket since the last call because
    // its receive queue was full; `lost` counts them. Drops for other causes (a wrong
    // checksum) do not count.
    bool Dropped(uint32_t& lost) {
        lost = 0;
        const int sockets[] = {m_Random.Get(), m_Known.Get()};
        // Does not stop at the first socket with losses: both counters have to move on to this
        // tick, or the second would report its old drops at the next one.
        for (size_t i = 0; i < 2; ++i)
            if (sockets[i] >= 0)
                lost += m_Overflow[i].AtTick(m_System, sockets[i]);
        return lost != 0;
    }

    // Before the socket is read: looks whether its receive queue is near full.
    void BeforeRead(int sock) {
        const int sockets[] = {m_Random.Get(), m_Known.Get()};
        for (size_t i = 0; i < 2; ++i)
            if (sock >= 0 && sockets[i] == sock)
                m_Overflow[i].BeforeRead(m_System, sock);
    }

    // One datagram without blocking; its length (<= 0 ends the reading), the receiving
    // interface's index and the sender.
    long receive(int sock, uint8_t* buffer, size_t size, unsigned& index, uint32_t& source) {
        platform::DatagramInfo info;
        const long got = m_System.Receive(sock, buffer, size, info);
        if (got >= 1) {
            // Truncation is reported but does not reject the datagram: its length is returned as
            // usual and the caller parses what arrived.
            if (info.truncated)
                std::fputs("recvmsg(): message was truncated\n", stderr);
            if (info.controlTruncated)
                std::fputs("recvmsg(): ancillary data was truncated\n", stderr);
        }
        index = info.interfaceIndex;
        source = info.source;
        return got;
    }

private:
    // Has to follow the system call directly, because perror prints whatever errno holds at that
    // moment.
    static void Check(bool ok, const char* what) {
        if (!ok)
            std::perror(what);
    }

    platform::CUdpSockets& m_System;
    platform::CFileDescriptor m_Random; // sends "whoisthere", receives the answers to it
    platform::CFileDescriptor m_Known;  // receives what is sent to the FAQ port
    std::map<unsigned, Ifc> m_Interfaces;
    CQueueOverflow m_Overflow[2]; // of both sockets, in the order above
};

// The request and the version are the thread's own, so it never has to read the device record,
// which may be erased while the download runs. The terminating flag and the wake pipe belong to
// the engine, which therefore joins its threads before it goes away.
CGetStatusObjectThread::CGetStatusObjectThread(const std::atomic<bool>& terminating,
                                               const platform::CWakePipe& done, StatusObjectRequest request,
                                               std::string version, const CDeviceQuery::Pace& pace,
                                               IpDeviceClock clock, DeviceGetFunction get)
    : m_bTerminating(terminating), m_Done(done), m_Request(std::move(request)),
      m_strVersion(std::move(version)), m_Pace(pace), m_Clock(std::move(clock)), m_Get(std::move(get)) {}

int CGetStatusObjectThread::ThreadProc() {
    const unsigned long id = ThreadId(this);
    debug_outside("[faq] [%08lx] status download started: %s\n", id, LogText(m_Request.url).c_str());
    DeviceGet request;
    request.address = m_Request.address;
    request.port = m_Request.port;
    request.target = m_Request.target;
    request.host = m_Request.host;
    // Lowers the body limit to the largest status object a device may have, since Load would
    // refuse anything longer; a smaller default limit stays in force.
    request.caps.body = std::min<uint64_t>(request.caps.body, CFaqDevice::kMaxStatusObjectBytes);
    request.hostInterface = &m_Request.hostInterface;
    std::string body;
    const CDeviceQuery query(m_Pace, m_Clock, m_Get, m_bTerminating);
    // An empty body is a failure even when the query went well, so the device keeps no empty
    // status as if it were present and its back-off applies.
    const bool ok = query.Get(request, body) && !body.empty();
    m_strBody = std::move(body);
    m_bSuccess = ok;
    debug_outside("[faq] [%08lx] status download %s: %s\n", id, ok ? "completed" : "failed",
                  LogText(m_Request.url).c_str());
    // The flag comes after the body and the result, because CheckThreads reads them once it sees
    // it. The wake-up comes after the flag: the other way round the loop could look too early,
    // find nothing finished and sleep on.
    m_bDone = true;
    m_Done.Wake();
    return 0;
}

CFaqEngine::CFaqEngine(bool downloadStatus, bool acceptOtherNetworks)
    : CFaqEngine(downloadStatus, acceptOtherNetworks, Timings()) {}

// Sockets and the register of standing are made here unless the caller passes its own.
// m_StandingRun takes its clock from m_pRanks, so m_pRanks has to be declared before it in the
// class.
CFaqEngine::CFaqEngine(bool downloadStatus, bool acceptOtherNetworks, const Timings& timings,
                       const IpDeviceLimits& limits, std::shared_ptr<platform::CUdpSockets> system,
                       std::shared_ptr<CLanRanks> ranks)
    : m_bDownloadStatus(downloadStatus), m_bAcceptOtherNetworks(acceptOtherNetworks), m_Timings(timings),
      m_Limits(limits), m_FormerTurns(limits.faqDevices),
      m_HostTurns(limits.StatusDownloadShare(), limits.faqDevices),
      m_pSystem(system ? std::move(system) : platform::CUdpSockets::System()),
      m_pRanks(
          ranks ? std::move(ranks)
                : std::make_shared<CLanRanks>(limits, std::make_shared<util::CStandingClock>(timings.clock))),
      m_StandingRun(m_pRanks->Clock()) {
    // WaitForUpdate divides by both intervals, so a zero is replaced by the default value.
    if (m_Timings.tickInterval == 0)
        m_Timings.tickInterval = Timings().tickInterval;
    if (m_Timings.discoveryInterval == 0)
        m_Timings.discoveryInterval = Timings().discoveryInterval;
    if (!m_Timings.clock)
        m_Timings.clock = SystemIpDeviceClock();
}

// Downloads still running use members of the engine, so they have to be joined before those are
// destroyed.
CFaqEngine::~CFaqEngine() {
    Cleanup();
}

// The flag is set before the wake-up, so that the woken loop finds it. It stays set until Cleanup
// ends the run; until then each further WaitForUpdate returns false without waiting.
void CFaqEngine::Cancel() {
    m_bCancel = true;
    m_Wake.Wake();
}

// Only asks for the refresh: the list is emptied by the thread that is in WaitForUpdate. Several
// calls before it looks have the effect of one.
void CFaqEngine::ForceRefresh() {
    m_bRefresh = true;
    m_Wake.Wake();
}

// Puts the last tick one interval back, so that a tick is due at once, and starts the counter low
// enough for a burst of queries. With initialBurst 3 and a longer discovery interval the counter
// runs through -2, -1 and 0, which all send, and then reaches 1.
void CFaqEngine::ResetTicks(uint64_t now) {
    m_nTickCounter = 1 - m_Timings.initialBurst;
    m_ulLastTick = now - m_Timings.tickInterval;
}

// Returns true once a device or its status changed, false after Cancel or when limitMs has passed.
// Each turn of the loop does one thing: a refresh, a look at downloads and datagrams, or a tick
// that is due. The time is read anew in each turn and a due tick goes before further reading, so
// datagrams cannot hold up the ageing.
bool CFaqEngine::WaitForUpdate(unsigned long limitMs) {
    // Each change the hosts of the LAN make brings the caller back here.
    debug_outside("[faq] waiting for update\n");
    const uint64_t tick = m_Timings.tickInterval;
    const uint64_t start = m_Timings.clock();
    // Sockets are opened by the first call and kept when it returns, so that datagrams arriving
    // between two calls wait in the sockets' queues.
    if (!m_bStarted) {
        ResetTicks(start);
        m_pBcImpl = std::make_unique<CBroadcastImpl>(*m_pSystem, m_usFaqPort);
        m_bStarted = true;
    }
    bool changed = false;
    while (!changed && !m_bCancel) {
        const uint64_t now = m_Timings.clock();
        // Reads and clears the flag in one step, so a refresh asked for from here on is not lost
        // but causes another one.
        if (m_bRefresh.exchange(false)) {
            debug("[faq] refresh forced\n");
            ResetTicks(now);
            util::CCriticalSectionLocker lock(m_Lock);
            // If there were devices, the loop ends with this change and the query goes out in the
            // next call. With an empty list there is nothing to report, and the query goes out in
            // the next turn.
            changed = !m_Devices.empty();
            for (const CFaqDeviceIntern& device : m_Devices)
                KeepTurn(device);
            // The turns are saved before this, because it destroys the records. A device that
            // answers again gets its back-off and its place returned.
            ReleaseAll();
            continue;
        }
        if (limitMs != kNoLimit && now - start >= limitMs)
            break;
        if (now - m_ulLastTick < tick) {
            // Finished downloads are looked for before waiting, since their wake-up may have been
            // drained in the turn before.
            if (CheckThreads()) {
                changed = true;
                continue;
            }
            // Until the next tick: anything sooner wakes the wait.
            uint64_t wait = tick - (now - m_ulLastTick);
            if (!m_Wake.IsOpen())
                wait = std::min(wait, kUnwakeableSliceMs);
            // With a tick of 1000 ms, 300 ms of it gone and 200 ms left of the limit, the wait of
            // 700 ms is cut to 200. What is left is above zero, because the check of the limit
            // used the same time.
            if (limitMs != kNoLimit)
                wait = std::min<uint64_t>(wait, limitMs - (now - start));
            if (ReceiveResponses(static_cast<unsigned long>(wait)))
                changed = true;
            continue;
        }
        // True during the burst and then once per discovery interval. The interfaces are listed
        // anew before each query, so an address changed since the last one is picked up; the table
        // then also serves the datagrams received until the next query.
        if (m_nTickCounter < 1) {
            debug("[faq] send whoisthere broadcast\n");
            RefreshIfcList();
            SendBroadcasts();
        }
        // After the burst the counter runs from 0 up to the interval less one, so an interval of
        // 10 sends at every tenth tick. The division is by a signed number, which keeps the
        // negative counts of the burst negative.
        m_nTickCounter = (m_nTickCounter + 1) % static_cast<int32_t>(m_Timings.discoveryInterval);
        const uint64_t elapsed = (now - m_ulLastTick) / tick;
        // Advances by whole ticks instead of jumping to now, so no time is lost. With a tick of
        // 1000 ms and 2300 ms passed, two ticks are counted and the other 300 ms already belong to
        // the next.
        m_ulLastTick += elapsed * tick;
        if (elapsed > 1)
            debug("[faq] strange, we missed %lu ticks, did someone adjust the clock?\n",
                  static_cast<unsigned long>(elapsed - 1));
        // When several ticks passed at once, a drop found now holds the ageing for all of them.
        changed = AgeDevices(elapsed, DatagramsLost());
    }
    return changed;
}

// Called once per handled tick, and tells AgeDevices whether a "hello" may have been lost through
// no fault of the device. m_ulHeldTicks counts the calls in a row that found drops.
bool CFaqEngine::DatagramsLost() {
    uint32_t lost = 0;
    if (!m_pBcImpl || !m_pBcImpl->Dropped(lost)) {
        if (m_ulHeldTicks > 0)
            debug_outside(
                "[faq] no datagrams dropped for a full queue in the last tick: device ages go on after "
                "%llu ticks\n",
                static_cast<unsigned long long>(m_ulHeldTicks));
        m_ulHeldTicks = 0;
        return false;
    }
    // Only the first call of such a run writes this line; the length of the run appears in the
    // line that ends it.
    if (m_ulHeldTicks++ == 0)
        debug_outside("[faq] the system dropped %lu datagrams for a full queue: device ages hold while it "
                      "drops more\n",
                      static_cast<unsigned long>(lost));
    return true;
}

// The silence a device may keep, in milliseconds: a maxAge of 30 with ticks of 1000 ms gives
// 30000. A negative maxAge counts as 0, because the cast to unsigned would make it huge.
uint64_t CFaqEngine::AgeMs() const {
    return static_cast<uint64_t>(std::max(m_Timings.maxAge, 0)) * m_Timings.tickInterval;
}

// Undoes the Hold and Publish that OnResponse made when it admitted the device, so it has to be
// called once per record and before the record is erased. The list version moves on because what
// m_Lowest noted belongs to the list as it was.
void CFaqEngine::Release(const CFaqDeviceIntern& device) {
    ++m_ulListVersion;
    m_pRanks->Faq().Unpublish(device.m_RankKey, AgeMs());
    m_pRanks->Faq().Release(device.m_RankKey);
}

// The caller holds m_Lock. Turns are not saved here: a refresh does that itself beforehand, and
// Cleanup lets them go.
void CFaqEngine::ReleaseAll() {
    for (const CFaqDeviceIntern& device : m_Devices)
        Release(device);
    m_Devices.clear();
}

// Makes room in a full list by dropping the device of lowest standing, if that is below the
// standing of the newcomer. Equal standing is not enough, so two equal devices cannot push each
// other out in turn. The caller holds m_Lock, and after true it has to look up its position again,
// because a record was erased.
bool CFaqEngine::GiveWayTo(const CLanRanks::Key& key) {
    CLanRanks::Register& standings = m_pRanks->Faq();
    const uint64_t now = standings.Now();
    const uint64_t standing = standings.Standing(key, now);
    // A standing of zero can exceed nobody's. The lowest standing noted by an earlier search can
    // also settle the matter without going through the list again.
    if (standing == 0 || m_Lowest.Refuses(standing, now, m_ulListVersion))
        return false;
    uint64_t lowestStanding = 0;
    const auto lowest = standings.Lowest(
        m_Devices.begin(), m_Devices.end(), [](const CFaqDeviceIntern&) { return true; },
        [](const CFaqDeviceIntern& device) -> const CLanRanks::Key& { return device.m_RankKey; },
        [](const CFaqDeviceIntern& a, const CFaqDeviceIntern& b) { return a.m_ulAdmitted > b.m_ulAdmitted; },
        now, lowestStanding);
    // Noted before the decision, so that a refusal leaves it for the next newcomer. If a device
    // gives way, Release changes the list version and the note no longer fits.
    m_Lowest.Note(lowestStanding, now, m_ulListVersion);
    if (lowest == m_Devices.end() || lowestStanding >= standing)
        return false;
    debug("[faq] device <%s> <%s>: gives way to a device of greater standing\n",
          LogText(lowest->m_strType).c_str(), LogText(lowest->m_strMacAddress).c_str());
    // Both this and Release read the record, so the erase has to come last.
    KeepTurn(*lowest);
    Release(*lowest);
    m_Devices.erase(lowest);
    return true;
}

// Adds the passed ticks to two ages of each device. m_nAge counts from any accepted "hello" and
// ends in removal; m_nIpAge counts from the last one with a matching network and ends only in the
// loss of the address. With held set, the device's own hold decides how many of the ticks count.
// Returns whether a device vanished or became unreachable.
bool CFaqEngine::AgeDevices(uint64_t ticks, bool held) {
    // Anything from the maximum age on has the same effect; the ages stay far from overflow.
    const uint64_t passed = std::min<uint64_t>(ticks, static_cast<uint64_t>(INT32_MAX / 4));
    const uint64_t maxAge = static_cast<uint64_t>(std::max(m_Timings.maxAge, 0));
    util::CCriticalSectionLocker lock(m_Lock);
    bool changed = false;
    CLanRanks::Register& ranks = m_pRanks->Faq();
    for (auto it = m_Devices.begin(); it != m_Devices.end();) {
        CFaqDeviceIntern& device = *it;
        const CAgeHold::Step hold = device.m_AgeHold.Pass(passed, held, maxAge);
        // Held ticks may have lost its "hello": it earns as if heard in them.
        if (device.m_bHeard || hold.held)
            ranks.Hear(device.m_RankKey, AgeMs());
        // Cleared after its use above, so that it now stands for the time until the next tick.
        device.m_bHeard = false;
        if (hold.ended && debug_outside_admits(kHoldEndedLine) == 1)
            debug(kHoldEndedLine, LogText(device.m_strType).c_str(), LogText(device.m_strMacAddress).c_str());
        const int32_t step = static_cast<int32_t>(hold.ageing);
        // The sum is made in 64 bits and capped, so that an age cannot overflow and turn negative.
        device.m_nAge = static_cast<int32_t>(std::min<int64_t>(int64_t(device.m_nAge) + step, INT32_MAX / 2));
        // With a maxAge of 30, a device at age 29 goes with the next tick that counts.
        if (device.m_nAge >= m_Timings.maxAge) {
            debug("[faq] device <%s> <%s>: vanished\n", LogText(device.m_strType).c_str(),
                  LogText(device.m_strMacAddress).c_str());
            KeepTurn(device);
            Release(device);
            it = m_Devices.erase(it);
            changed = true;
            // The erase already returned the next device, so the step at the end of the loop must
            // be left out.
            continue;
        }
        // Without an address there is nothing more to lose, so a device becomes unreachable once
        // and not again at each tick.
        if (device.m_uIpAddress != 0 && device.m_uNetmask != 0) {
            device.m_nIpAge =
                static_cast<int32_t>(std::min<int64_t>(int64_t(device.m_nIpAge) + step, INT32_MAX / 2));
            if (device.m_nIpAge >= m_Timings.maxAge) {
                debug("[faq] device <%s> <%s>: unreachable\n", LogText(device.m_strType).c_str(),
                      LogText(device.m_strMacAddress).c_str());
                device.m_uIpAddress = 0;
                device.m_uNetmask = 0;
                // With URL and version forgotten, the next reachable "hello" that carries a
                // version counts as new and leads to a fresh download. The status object itself
                // stays until something replaces it.
                device.m_strStatusVersion.clear();
                device.m_strStatusUrl.clear();
                changed = true;
            }
        }
        ++it;
    }
    m_DevicesRefused.Flush(m_Timings.clock());
    return changed;
}

// Takes in one datagram that arrived on the interface described by receiving. The port just names
// the socket in the log and is 0 for the one with a port chosen by the system. A "hello" first
// finds or creates the device, then renews its ages and address, and last handles its status,
// which is either an XML document or a URL to fetch. Returns whether the device changed.
bool CFaqEngine::OnResponse(const std::string& datagram, const CIPNetwork& receiving, uint16_t port,
                            uint32_t source) {
    const char* portName = port == m_usFaqPort ? "faq" : "random";
    faq::Hello hello;
    switch (faq::ParseDatagram(datagram, hello)) {
    // Queries need no reply here: the engine looks for devices and does not announce itself.
    case faq::Kind::whoisthere:
        return false;
    case faq::Kind::unknown:
        if (debug_outside_admits(kUnknownLine) == 1)
            debug(kUnknownLine, portName, LogText(datagram, 128).c_str());
        return false;
    case faq::Kind::hello:
        break;
    }
    // The line goes on below; held back, its further calls are held back with it.
    if (debug_outside_admits(kHelloLine) == 1)
        debug(kHelloLine, portName, LogText(hello.type, 64).c_str(), LogText(hello.mac, 32).c_str(),
              LogText(hello.address, 32).c_str(), LogText(hello.netmask, 32).c_str(),
              LogText(Collapsed(hello.status), 256).c_str(), LogText(hello.version, 64).c_str());
    const CIPNetwork announced{CIPAddress(hello.address), CIPAddress(hello.netmask)};
    // A device set up for another subnet can be heard by broadcast but not be contacted. It is
    // then ignored or, if other networks are accepted, listed without taking its address.
    const bool reachable = announced.Network() == receiving.Network();
    if (!reachable && !m_bAcceptOtherNetworks) {
        debug_outside(" -> unreachable IP network, ignoring\n");
        return false;
    }
    debug_outside(reachable ? " -> OK\n" : " -> unreachable\n");

    util::CCriticalSectionLocker lock(m_Lock);
    bool changed = false;
    const uint32_t ifcAddress = Raw(receiving.Address());
    const uint32_t ifcNetmask = Raw(receiving.Netmask());
    const auto key = std::tie(hello.type, hello.mac, ifcAddress, ifcNetmask);
    // The list is sorted by key. This finds the first device that is not below the wanted key,
    // which is either the device itself or the place where inserting it keeps the order.
    auto position = [&] {
        return std::find_if(m_Devices.begin(), m_Devices.end(),
                            [&](const CFaqDeviceIntern& device) { return !(KeyOf(device) < key); });
    };
    auto it = position();
    if (it == m_Devices.end() || KeyOf(*it) != key) {
        const CLanRanks::Key rankKey =
            m_pRanks->KeyOf({hello.type, hello.mac, InterfaceText(receiving)}, source);
        if (m_Devices.size() >= m_Limits.faqDevices) {
            // Those held stay until they go silent, or give way to a device listed before them.
            if (!GiveWayTo(rankKey)) {
                m_DevicesRefused.Refused(m_Timings.clock());
                return false;
            }
            // GiveWayTo erased a record, so the place found before no longer holds.
            it = position();
        }
        it = m_Devices.emplace(it, hello.type, hello.mac, ifcAddress, ifcNetmask);
        // If the device was listed before and its turn is still kept, it gets that turn back, so
        // that going and coming again does not wipe out its back-off.
        it->m_StatusTurn = m_FormerTurns.Take(TurnKey(*it));
        it->m_RankKey = rankKey;
        it->m_ulAdmitted = ++m_ulAdmissions;
        ++m_ulListVersion;
        m_pRanks->Faq().Hold(rankKey);
        m_pRanks->Faq().Publish(rankKey, AgeMs());
        // Written for every device admitted: the cap and the ageing bound their number.
        debug("[faq] device <%s> <%s>: newly arrived\n", LogText(hello.type).c_str(),
              LogText(hello.mac).c_str());
        changed = true;
    } else {
        // Any accepted "hello" keeps the device listed, even one from another network; the age of
        // its address is renewed only further down.
        it->m_nAge = 0;
        it->m_AgeHold.Heard();
    }
    CFaqDeviceIntern& device = *it;
    device.m_bHeard = true;
    if (reachable) {
        device.m_nIpAge = 0;
        // Written with |= so that UpdateValue runs in any case. With "changed ||" a change found
        // earlier would keep the new value from being stored.
        changed |= UpdateValue(device.m_uIpAddress, Raw(announced.Address()));
        changed |= UpdateValue(device.m_uNetmask, Raw(announced.Netmask()));
    }
    // Tells the two forms of status apart. A document sent inline is taken from an unreachable
    // device too, as nothing has to be fetched; a URL is of use only when the device can be
    // contacted.
    if (hello.status.compare(0, 5, "<?xml") == 0) {
        // Devices repeat their "hello", and an unchanged document is not flattened again. The text
        // is stored before it is tried, so a refused one is not tried again until it differs.
        if (hello.status != device.m_strStatusXml) {
            device.m_strStatusXml = hello.status;
            device.m_uStatusObjectSource = source;
            debug_outside("[faq] device <%s> <%s>: updating status object\n",
                          LogText(device.m_strType).c_str(), LogText(device.m_strMacAddress).c_str());
            const bool taken = device.UpdateStatusObject(hello.status, true);
            device.m_nStatusState =
                taken ? CFaqDeviceIntern::status_present : CFaqDeviceIntern::status_failed;
            changed = true;
        }
    } else if (reachable) {
        // Both updates are made before their results are combined, so that a new URL does not keep
        // the version from being stored.
        const bool urlChanged = UpdateValue(device.m_strStatusUrl, hello.status);
        const bool versionNew = UpdateValue(device.m_strStatusVersion, hello.version);
        device.m_uStatusSource = source;
        changed |= urlChanged || versionNew;
        // A new version or an earlier failure asks for a download; a changed URL alone does not.
        // While one is queued or running nothing is asked, because CheckThreads compares the
        // versions once it ends.
        if (m_bDownloadStatus && device.m_nStatusState != CFaqDeviceIntern::status_downloading &&
            (versionNew || device.m_nStatusState == CFaqDeviceIntern::status_failed))
            RequestDownload(device, urlChanged || versionNew);
    }
    return changed;
}

// A status object is fetched only over http from a numeric IPv4 host that is the
// device itself: the URL's host must equal both the address the "hello" announced and
// the address it came from, so no LAN host can point the service at another machine.
bool CFaqEngine::MakeRequest(const CFaqDeviceIntern& device, StatusObjectRequest& request) const {
    CHttpUrl url;
    if (!SplitHttpUrl(device.m_strStatusUrl, url))
        return false;
    const uint32_t host = Raw(CIPAddress(url.host));
    // Zero is refused separately, because m_uIpAddress is 0 while the device is unreachable and
    // must not match a host that also reads as zero.
    if (host != device.m_uIpAddress || host != device.m_uStatusSource || host == 0)
        return false;
    request.url = device.m_strStatusUrl;
    request.address = host;
    // Counts on SplitHttpUrl for a port that is empty or a number within 16 bits: std::stoul
    // throws on text without digits, and the cast would cut a larger number.
    request.port = url.port.empty() ? 80 : static_cast<uint16_t>(std::stoul(url.port));
    // Joins what SplitHttpUrl took apart: path "/s" with query "a=1" becomes "/s?a=1", and an
    // empty query adds no question mark.
    request.target = url.path + (url.query.empty() ? "" : "?" + url.query);
    request.host = url.host;
    request.hostInterface = CIPNetwork(CIPAddress(device.m_uIfcAddress), CIPAddress(device.m_uIfcNetmask));
    request.announcer = device.m_uStatusSource;
    return true;
}

// Checks the URL and puts the device in line rather than starting its download directly, so that
// it competes with those already waiting under the same rules. The caller holds m_Lock. A failed
// device comes here at each reachable "hello", so announce limits the line about a refused URL to
// a "hello" that brought something new.
void CFaqEngine::RequestDownload(CFaqDeviceIntern& device, bool announce) {
    StatusObjectRequest request{"", 0, 0, "", "", CIPNetwork(CIPAddress(0ul), CIPAddress(0ul))};
    if (!MakeRequest(device, request)) {
        if (announce)
            debug_outside("[faq] device <%s> <%s>: status URL refused: %s\n",
                          LogText(device.m_strType).c_str(), LogText(device.m_strMacAddress).c_str(),
                          LogText(device.m_strStatusUrl).c_str());
        device.ClearStatusObject();
        device.m_nStatusState = CFaqDeviceIntern::status_failed;
        return;
    }
    // A device whose download failed asks again at its next reachable "hello" (not within
    // a few seconds of the failure); while the slots are full, its back-off keeps it behind
    // the others that wait.
    if (!device.m_StatusTurn.MayRetry(m_Timings.clock()))
        return;
    // Must be set before the queue is worked on, because StartQueuedDownloads takes devices in any
    // other state out of the line.
    device.m_nStatusState = CFaqDeviceIntern::status_downloading;
    device.m_StatusTurn.Queue(++m_ulQueueSequence);
    StartQueuedDownloads();
    if (device.m_pStatusThread == nullptr && device.m_StatusTurn.Queued())
        debug_outside("[faq] device <%s> <%s>: status download queued\n", LogText(device.m_strType).c_str(),
                      LogText(device.m_strMacAddress).c_str());
}

// Hands free slots to waiting devices, one per round. The line is rebuilt for each round, because
// a launch changes both the slots and the shares of the hosts. It ends when nobody waits, when the
// slots are full, or when those waiting are all held back by a host's share. Returns whether a
// launch failed, which changes that device's state.
bool CFaqEngine::StartQueuedDownloads() {
    const uint64_t now = m_Timings.clock();
    bool failed = false;
    for (;;) {
        m_Line.Begin(now);
        for (CFaqDeviceIntern& device : m_Devices) {
            if (!device.m_StatusTurn.Queued())
                continue;
            if (device.m_nStatusState != CFaqDeviceIntern::status_downloading) {
                device.m_StatusTurn.LeaveQueue(); // an inline status object came meanwhile
                continue;
            }
            // A record has room for one thread, so the device waits until CheckThreads has
            // collected the one that still belongs to it.
            if (device.m_pStatusThread != nullptr)
                continue;
            const QueryHosts hosts = StatusHosts(device);
            m_Line.Offer(&device, device.m_StatusTurn, m_HostTurns.MayTake(hosts),
                         m_HostTurns.LastServed(hosts));
        }
        const auto chosen = m_Line.Choose();
        CFaqDeviceIntern* next = chosen != nullptr ? *chosen : nullptr;
        // Nobody was chosen and nobody was held back by a share, so the line is empty. Clearing
        // both flags lets the next shortage be logged again.
        if (next == nullptr && !m_Line.AtShare()) {
            m_bDownloadsQueued = false;
            m_bHostsAtShare = false;
            return failed;
        }
        // Tested only after it is known that somebody waits, so the limit is logged when it really
        // delays a download, and then once until the line is empty.
        if (m_Threads.size() >= m_Limits.statusDownloads) {
            if (!m_bDownloadsQueued)
                debug_outside("[faq] status downloads: limit of %zu reached, queueing further ones\n",
                              m_Limits.statusDownloads);
            m_bDownloadsQueued = true;
            return failed;
        }
        if (next == nullptr) {
            if (!m_bHostsAtShare)
                debug_outside(
                    "[faq] status downloads: a host holds its share of %zu, queueing its further ones\n",
                    m_HostTurns.Share());
            m_bHostsAtShare = true;
            return failed;
        }
        // Takes the device out of the line whether it succeeds or not, so each round shortens the
        // line and the loop comes to an end.
        LaunchDownload(*next);
        if (next->m_pStatusThread != nullptr)
            m_Line.Given();
        failed |= next->m_nStatusState == CFaqDeviceIntern::status_failed;
    }
}

// Afterwards the device either has a running thread and a slot, or its state is status_failed. The
// URL is checked again because addresses may have changed since it was queued.
void CFaqEngine::LaunchDownload(CFaqDeviceIntern& device) {
    device.m_StatusTurn.LeaveQueue();
    StatusObjectRequest request{"", 0, 0, "", "", CIPNetwork(CIPAddress(0ul), CIPAddress(0ul))};
    if (!MakeRequest(device, request)) { // the device moved while it waited
        device.ClearStatusObject();
        device.m_nStatusState = CFaqDeviceIntern::status_failed;
        return;
    }
    debug_outside("[faq] device <%s> <%s>: starting status download\n", LogText(device.m_strType).c_str(),
                  LogText(device.m_strMacAddress).c_str());
    CDeviceQuery::Pace pace;
    pace.idleMs = m_Timings.statusIdleMs;
    pace.deadlineMs = m_Limits.queryDeadlineMs;
    auto thread = std::make_unique<CGetStatusObjectThread>(m_bTerminating, m_Wake, std::move(request),
                                                           device.m_strStatusVersion, pace, m_Timings.clock,
                                                           m_Timings.statusGet);
    // Serves to find the device when the thread is done; the object belongs to m_Threads.
    device.m_pStatusThread = thread.get();
    m_Threads.push_back(std::move(thread));
    if (!m_Threads.back()->Run()) {
        // The pointer is cleared before pop_back destroys the thread, so that the device does not
        // keep pointing to it.
        device.m_pStatusThread = nullptr;
        device.m_nStatusState = CFaqDeviceIntern::status_failed;
        m_Threads.pop_back();
        return;
    }
    // Drawn from the same counter as the places in the queue, so both follow one order in time.
    // The share is taken only once the thread runs, so a failed start has nothing to give back.
    const uint64_t slot = ++m_ulQueueSequence;
    device.m_StatusTurn.TakeSlot(slot);
    m_HostTurns.Take(RequestHosts(m_Threads.back()->Request()), slot);
}

// Has to be called while the record still exists. OnResponse asks for the turn under the same key
// when the device is admitted again.
void CFaqEngine::KeepTurn(const CFaqDeviceIntern& device) {
    m_FormerTurns.Keep(TurnKey(device), device.m_StatusTurn);
}

// For a download that ran and brought nothing usable. Unlike a refused URL or a thread that did
// not start, this also begins the back-off, which delays the next attempt.
void CFaqEngine::DownloadFailed(CFaqDeviceIntern& device) {
    device.ClearStatusObject();
    device.m_nStatusState = CFaqDeviceIntern::status_failed;
    device.m_StatusTurn.Failed(m_Timings.clock(), m_Timings.statusBackoff);
}

// Collects the downloads that have finished and gives their slots to waiting devices. Without
// threads there is no result to fetch and no slot to free, so it returns before taking the lock.
// True means that a device's status or state changed.
bool CFaqEngine::CheckThreads() {
    if (m_Threads.empty())
        return false;
    util::CCriticalSectionLocker lock(m_Lock);
    bool changed = false;
    for (auto it = m_Threads.begin(); it != m_Threads.end();) {
        if (!(*it)->IsDone()) {
            ++it;
            continue;
        }
        // Out of the list first, so that a restarted download takes its place.
        const std::unique_ptr<CGetStatusObjectThread> thread = std::move(*it);
        it = m_Threads.erase(it);
        // The thread sets its flag shortly before it returns, so it may still be running. It has
        // to end before the object goes at the end of this turn.
        thread->WaitForThread();
        // Done before the device is looked up, because the hosts get their share back even if the
        // device has gone.
        m_HostTurns.Release(RequestHosts(thread->Request()));
        auto device = std::find_if(m_Devices.begin(), m_Devices.end(), [&](const CFaqDeviceIntern& d) {
            return d.m_pStatusThread == thread.get();
        });
        if (device == m_Devices.end())
            continue; // the device went while its download ran
        const std::string type = LogText(device->m_strType);
        const std::string mac = LogText(device->m_strMacAddress);
        device->m_pStatusThread = nullptr;
        // A device that answered but has moved on to another version queues again, behind
        // every device that held a slot less recently, so that a new version at every
        // "hello" cannot keep a slot. One whose download failed asks again at its next
        // reachable "hello".
        if (device->m_strStatusVersion != thread->Version() && thread->Succeeded()) {
            debug_outside("[faq] device <%s> <%s>: restarting status download\n", type.c_str(), mac.c_str());
            device->m_StatusTurn.Succeeded();
            // The state is left as it is, since a queued device has to be in status_downloading.
            // The body just fetched belongs to an older version and is dropped.
            device->m_StatusTurn.Queue(++m_ulQueueSequence);
            continue;
        }
        debug_outside("[faq] device <%s> <%s>: updating status object\n", type.c_str(), mac.c_str());
        // A body that arrived but was refused by UpdateStatusObject is treated like a failed
        // download, back-off included.
        if (thread->Succeeded() && device->UpdateStatusObject(thread->Body(), false)) {
            device->m_nStatusState = CFaqDeviceIntern::status_present;
            // Taken from the request and not from the device, whose m_uStatusSource may have been
            // changed by a "hello" received during the download.
            device->m_uStatusObjectSource = thread->Request().announcer;
            device->m_StatusTurn.Succeeded();
        } else {
            DownloadFailed(*device);
        }
        changed = true;
    }
    // The slots that came free go to the downloads waiting for one.
    changed |= StartQueuedDownloads();
    return changed;
}

// Waits up to ms milliseconds for a datagram or a wake-up, then reads what has arrived and passes
// it to OnResponse. May return well before the time is up; the caller's loop works out the next
// wait.
bool CFaqEngine::ReceiveResponses(unsigned long ms) {
    if (!m_pBcImpl)
        return false;
    CBroadcastImpl& bc = *m_pBcImpl;
    std::vector<int> watched;
    for (int sock : {bc.RandomSocket(), bc.KnownSocket()})
        if (sock >= 0)
            watched.push_back(sock);
    const int wake = m_Wake.ReadFd(); // -1 without a pipe
    const std::vector<int> readable = m_pSystem->WaitReadableOrWake(watched, wake, ms);
    // The pipe is emptied before the caller looks at the flags, so a wake-up that comes later
    // stays in it and ends the next wait.
    if (wake >= 0 && std::find(readable.begin(), readable.end(), wake) != readable.end())
        m_Wake.Drain(); // the caller's loop looks at the flags and the downloads
    bool changed = false;
    uint8_t buffer[kDatagramBuffer];
    const std::pair<int, uint16_t> sockets[] = {{bc.RandomSocket(), 0}, {bc.KnownSocket(), m_usFaqPort}};
    for (const auto& sock : sockets) {
        if (sock.first < 0 || std::find(readable.begin(), readable.end(), sock.first) == readable.end())
            continue;
        bc.BeforeRead(sock.first);
        // Each socket gives up to 64 datagrams, so one call handles at most 128. The others stay
        // in the socket's queue and end the next wait at once.
        for (int taken = 0; taken < kMaxDatagramsPerPass; ++taken) {
            unsigned index = 0;
            uint32_t source = 0;
            const long got = bc.receive(sock.first, buffer, sizeof buffer, index, source);
            if (got <= 0)
                break;
            // An interface that is missing from the table, such as loopback or one that came up
            // after the last query, has no known network to compare with, so its datagrams are
            // dropped.
            auto ifc = bc.Interfaces().find(index);
            if (ifc == bc.Interfaces().end())
                continue;
            const std::string datagram(reinterpret_cast<const char*>(buffer), static_cast<size_t>(got));
            if (OnResponse(datagram, CIPNetwork(ifc->second.address, ifc->second.netmask), sock.second,
                           source))
                changed = true;
        }
    }
    return changed;
}

void CFaqEngine::RefreshIfcList() {
    if (!m_pBcImpl)
        return;
    auto& table = m_pBcImpl->Interfaces();
    // Built anew, so that interfaces which are gone disappear. If the listing fails the table
    // stays empty: no query is sent and datagrams are dropped until a later refresh succeeds.
    table.clear();
    std::vector<platform::Ipv4Interface> listed;
    if (!m_pSystem->ListIpv4Interfaces(listed)) {
        std::perror("getifaddrs()");
        return;
    }
    for (const platform::Ipv4Interface& ifc : listed) {
        if (!ifc.up || ifc.loopback || ifc.pointToPoint)
            continue;
        if (ifc.index == 0) {
            // Index 0 names no interface. errno is set by hand because no system call failed just
            // before, and perror would print an unrelated error.
            errno = ENODEV;
            std::perror("if_nametoindex()");
            continue;
        }
        // There is one entry per index, so if an interface is listed with several addresses, the
        // last one counts.
        CBroadcastImpl::Ifc& entry = table[ifc.index];
        entry.address = CIPAddress(ifc.address);
        entry.netmask = CIPAddress(ifc.netmask);
        entry.broadcast = CIPAddress(ifc.broadcast);
    }
}

// Sends from the socket with the port chosen by the system, so that answers return to it. The
// message is built for each interface, because it carries that interface's own address and
// netmask.
void CFaqEngine::SendBroadcasts() {
    if (!m_pBcImpl || m_pBcImpl->RandomSocket() < 0)
        return;
    for (const auto& entry : m_pBcImpl->Interfaces()) {
        const CBroadcastImpl::Ifc& ifc = entry.second;
        // An interface without a broadcast address (a /32, or one set up without "brd")
        // has no one to ask.
        if (Raw(ifc.broadcast) == 0)
            continue;
        const std::string message = faq::BuildWhoIsThere(ifc.address, ifc.netmask);
        m_pSystem->SendTo(m_pBcImpl->RandomSocket(), message.data(), message.size(), Raw(ifc.broadcast),
                          m_usFaqPort);
    }
}

// Brings the engine back to its state before the first WaitForUpdate. It must not run while
// another thread is still in WaitForUpdate, because it destroys the sockets and threads used
// there. Without a started run there is nothing to undo.
void CFaqEngine::Cleanup() {
    if (!m_bStarted)
        return;
    {
        util::CCriticalSectionLocker lock(m_Lock);
        // The devices can go before the threads have ended, since a download works on its own copy
        // of the request.
        ReleaseAll();
    }
    if (!m_Threads.empty()) {
        // Set before the joins, so that the queries, which were given this flag, need not run to
        // their deadline.
        m_bTerminating = true;
        debug("[faq] waiting for %lu threads ...\n", static_cast<unsigned long>(m_Threads.size()));
        for (auto& thread : m_Threads) {
            thread->WaitForThread();
            // Each running download holds a share for its hosts. Without this they would start the
            // next run with part of it already used.
            m_HostTurns.Release(RequestHosts(thread->Request()));
        }
        debug("[faq] all threads terminated\n");
        m_Threads.clear();
    }
    m_pBcImpl.reset();
    // Wake-ups from Cancel and from the ended threads may still be in the pipe and would cut short
    // the first wait of the next run.
    m_Wake.Drain();
    m_bCancel = false;
    // Cleared only after all threads were joined, as a running download could otherwise miss it.
    m_bTerminating = false;
    m_bStarted = false;
}
