/*
 * Finds devices on the LAN by multicast DNS and keeps a list of them, one entry per address.
 * WaitForUpdate drives the work in its caller's thread: at a tick it sends due discovery queries
 * and ages the caches, between ticks it reads datagrams. DecodeResponse stores PTR, SRV, TXT and A
 * records in that order, since each kind is admitted through an earlier one, and asks for what is
 * still open. Store, GiveWay and Release keep the caps and the shared ranks in step with the
 * caches. UpdateDeviceList joins the caches into the list after a change.
 */
#include "ipdevices/CSimpleMdnsSD.h"

#include "ipdevices/DnsMessage.h"
#include "log/debug.h"
#include "platform/CUdpSockets.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <string_view>

namespace {

// Names and texts in the lines of records found and lost, which are written for every record
// a cache admits: enough to tell the records apart, short enough that a whole cache's worth
// of lines stays small.
std::string RecordText(const std::string& text, size_t maximum = 96) {
    return LogText(text, maximum);
}

using Option = platform::CUdpSockets::Option;

const size_t kDatagramBuffer = 2048;
// The largest query we send; questions beyond it are asked after a later response.
const size_t kMaxQueryBytes = 9000;
const uint32_t kMdnsGroup = CIPAddress("224.0.0.251");
// The longest wait for datagrams when no wake-up pipe could be made: cancel and refresh
// are then only seen by looking.
const uint64_t kUnwakeableSliceMs = 100;

// The lines that record a change of a cached record. A record that the cache admits is
// written always: the caps and the record age bound how many there are. One that only
// tells of a changed record (or a goodbye), which a host may send in every datagram, is
// limited per kind like the other lines that outside input causes; its limit is asked
// before the record's texts are escaped for it.
const char kPtrLine[] = "[mdnssd] ++ PTR %s => %s [%d]\n";
const char kSrvLine[] = "[mdnssd] ++ SRV %s => %s:%d [%d]\n";
const char kTxtLine[] = "[mdnssd] ++ TXT %s => %s [%d]\n";
const char kALine[] = "[mdnssd] ++ A %s => %s [%d]\n";
const char kGoodbyeLine[] = "[mdnssd] -- %s %s (goodbye)\n";
// A question left open by a response, which every datagram may cause.
const char kQuestionLine[] = "[mdnssd] ?? %s %s\n";
// A record whose ageing a full queue held for twice its age since it was last heard.
const char kHoldEndedLine[] =
    "[mdnssd] %s %s: not heard while ages were held for twice its age, it ages on\n";

// An admitted record does not ask the limiter at all, because the test stops at the first operand.
bool RecordLineWritten(bool admitted, const char* format) {
    return admitted || debug_outside_admits(format) == 1;
}

// For the log lines alone: the stored age comes from the limits. A claimed TTL of 4294967295 is
// printed as -1.
int32_t ClaimedTtl(uint32_t ttl) {
    return static_cast<int32_t>(ttl);
}

std::array<std::string, IpDeviceLimits::mdnsServiceTypes> TypeNames() {
    return {
        {CSimpleMdnsSD::srv_type_http, CSimpleMdnsSD::srv_type_deviceapi, CSimpleMdnsSD::srv_type_plcnetapi}};
}

// A cached record in the lines of records found and lost.
std::string Describe(const CSimpleMdnsSD::ptr_rr& r) {
    return RecordText(r.name) + " => " + RecordText(r.target);
}
std::string Describe(const CSimpleMdnsSD::srv_rr& r) {
    return RecordText(r.name) + " => " + RecordText(r.target) + ":" + std::to_string(r.port);
}
std::string Describe(const CSimpleMdnsSD::txt_rr& r) {
    return RecordText(r.name) + " => " + RecordText(r.dbgstr(), 160);
}
std::string Describe(const CSimpleMdnsSD::v4a_rr& r) {
    return RecordText(r.name) + " => " + r.address.ToString();
}

// The order in which a new A record looks for room among the types that name its host:
// the device API, whose hosts make the device list, first.
const size_t kATypeOrder[] = {IpDeviceLimits::mdnsDeviceApi, IpDeviceLimits::mdnsPlcNetApi,
                              IpDeviceLimits::mdnsHttp};

} // namespace

const char* const CSimpleMdnsSD::mdns_mcast_addr = "224.0.0.251";
const std::string CSimpleMdnsSD::srv_type_http = "_http._tcp.local";
const std::string CSimpleMdnsSD::srv_type_deviceapi = "_zrv-deviceapi._tcp.local";
const std::string CSimpleMdnsSD::srv_type_plcnetapi = "_zrv-plcnetapi._tcp.local";

// These four comparisons look at what a record says, not at its age, goodbye mark, type index or
// sender. Store relies on that to tell a mere repeat from a change.
bool operator==(const CSimpleMdnsSD::ptr_rr& a, const CSimpleMdnsSD::ptr_rr& b) {
    return a.name == b.name && a.target == b.target;
}
bool operator==(const CSimpleMdnsSD::srv_rr& a, const CSimpleMdnsSD::srv_rr& b) {
    return a.name == b.name && a.port == b.port && a.target == b.target;
}
bool operator==(const CSimpleMdnsSD::txt_rr& a, const CSimpleMdnsSD::txt_rr& b) {
    return a.name == b.name && a.lines == b.lines;
}
bool operator==(const CSimpleMdnsSD::v4a_rr& a, const CSimpleMdnsSD::v4a_rr& b) {
    return a.name == b.name && a.address == b.address;
}

// The separator depends on the text joined so far, so empty lines at the start leave no space: "",
// "a=1", "b=2" gives "a=1 b=2".
std::string CSimpleMdnsSD::txt_rr::dbgstr() const {
    std::string joined;
    for (const std::string& line : lines) {
        if (!joined.empty())
            joined += ' ';
        joined += line;
    }
    return joined;
}

std::string CSimpleMdnsSD::question::typestr() const {
    switch (type) {
    case dns::type_a:
        return "A";
    case dns::type_ptr:
        return "PTR";
    case dns::type_txt:
        return "TXT";
    case 28:
        return "AAAA";
    case dns::type_srv:
        return "SRV";
    default:
        return "";
    }
}

// Orders by name, then by type, so that a set holds a question once however many records of a
// datagram raise it.
bool CSimpleMdnsSD::question::operator<(const question& other) const {
    const int order = name.compare(other.name);
    return order != 0 ? order < 0 : type < other.type;
}

// The part of the key before the colon picks the service's lines, the rest is the name looked for.
// With "http:path" the line "path=/x" gives "/x" and "path=" gives an empty text, while a bare
// "path" is passed over. The first matching line wins; an unknown prefix or no match gives the
// fallback.
std::string CSimpleMdnsSD::Device::GetTxtValue(const std::string& key, const std::string& fallback) const {
    const std::vector<std::string>* lines = nullptr;
    size_t prefix = 0;
    if (key.compare(0, 5, "http:") == 0) {
        lines = &httpTxt;
        prefix = 5;
    } else if (key.compare(0, 10, "deviceapi:") == 0) {
        lines = &deviceApiTxt;
        prefix = 10;
    } else if (key.compare(0, 10, "plcnetapi:") == 0) {
        lines = &plcNetApiTxt;
        prefix = 10;
    } else {
        return fallback;
    }
    const std::string name = key.substr(prefix);
    for (const std::string& line : *lines)
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == '=')
            return line.substr(name.size() + 1);
    return fallback;
}

CSimpleMdnsSD::CSimpleMdnsSD() : CSimpleMdnsSD(Timings()) {}

// m_StandingRun and m_Keys are made from m_pRanks, so m_pRanks has to be declared before them in
// the class. Ranks passed in may be shared with others; without them this object makes its own.
CSimpleMdnsSD::CSimpleMdnsSD(const Timings& timings, const IpDeviceLimits& limits,
                             std::shared_ptr<platform::CUdpSockets> system, std::shared_ptr<CLanRanks> ranks)
    : m_Timings(timings), m_Limits(limits),
      m_pSystem(system ? std::move(system) : platform::CUdpSockets::System()),
      m_pRanks(
          ranks ? std::move(ranks)
                : std::make_shared<CLanRanks>(limits, std::make_shared<util::CStandingClock>(timings.clock))),
      m_StandingRun(m_pRanks->Clock()),
      m_Keys(m_pRanks->KeyMaker()), serviceTypes{srv_type_http, srv_type_deviceapi, srv_type_plcnetapi},
      m_PtrCaps("PTR", limits.mdnsTypeRecords, TypeNames()),
      m_SrvCaps("SRV", limits.mdnsTypeRecords, TypeNames()),
      m_TxtCaps("TXT", limits.mdnsTypeRecords, TypeNames()),
      m_ACaps("A", limits.mdnsTypeRecords, TypeNames()) {
    // WaitForUpdate divides by the tick length and takes the tick count modulo discoverTicks, so
    // neither may stay 0.
    if (m_Timings.tickMs == 0)
        m_Timings.tickMs = tick_interval;
    if (m_Timings.discoverTicks == 0)
        m_Timings.discoverTicks = discover_interval;
    if (!m_Timings.clock)
        m_Timings.clock = SystemIpDeviceClock();
    // The age is stored as a signed 32-bit ttl, so a larger limit is cut to INT32_MAX, and a limit
    // of 0 becomes 1.
    m_Limits.mdnsRecordAge = std::max<uint32_t>(1, std::min<uint32_t>(m_Limits.mdnsRecordAge, INT32_MAX));
}

// Any name that is not one of the other two counts as HTTP. DecodeResponse therefore checks the
// name against serviceTypes before it calls this.
size_t CSimpleMdnsSD::ServiceTypeIndex(const std::string& type) {
    if (type == srv_type_deviceapi)
        return IpDeviceLimits::mdnsDeviceApi;
    if (type == srv_type_plcnetapi)
        return IpDeviceLimits::mdnsPlcNetApi;
    return IpDeviceLimits::mdnsHttp;
}

// The ranks may outlive this object through their shared pointer, so what its records hold there
// is given back first.
CSimpleMdnsSD::~CSimpleMdnsSD() {
    ReleaseAll();
    for (const auto& entry : interfaces)
        debug("[mdnssd] removing interface %s\n", entry.first.Address().ToString().c_str());
}

// The flag is set before the wake-up, so that a waiter that wakes finds it. WaitForUpdate does not
// clear it: later calls return false at once too.
void CSimpleMdnsSD::Cancel() {
    cancelRequested = true;
    wakeup.Wake();
}

// Does no flushing itself: the loop in WaitForUpdate takes the request and empties the cache in
// its own thread. Several requests made before the loop looks count as one.
void CSimpleMdnsSD::ForceRefresh() {
    refreshRequested = true;
    wakeup.Wake();
}

// Runs ticks and reads datagrams until the cache changes (true), or until it is cancelled or the
// limit passes (false). The tick state lives in members, so a caller that calls again carries on
// with the same rhythm instead of starting a new one.
bool CSimpleMdnsSD::WaitForUpdate(unsigned long limitMs) {
    const uint64_t tick = m_Timings.tickMs;
    const uint64_t start = m_Timings.clock();
    if (!started) {
        tickCount = 0;
        // Puts the last tick one full tick back, so that the first pass sends discovery without
        // waiting. A clock below the tick length does no harm: at 300 with a tick of 1000 the
        // value wraps, and 300 minus it is 1000 again.
        lastTick = start - tick;
        started = true;
    }
    bool updated = false;
    while (!updated && !cancelRequested) {
        const uint64_t now = m_Timings.clock();
        // The exchange reads and clears the request in one step, so one made during the flush is
        // seen on the next pass. If the flush removed records, the call returns before any query
        // goes out; tickCount and lastTick then make the next call start with discovery.
        if (refreshRequested.exchange(false)) {
            debug("[mdnssd] refresh forced\n");
            updated = FlushCache();
            tickCount = 0;
            lastTick = now - tick;
            continue;
        }
        // Looked at after a refresh but before tick and read, so a limit of 0 handles a pending
        // refresh and nothing more.
        if (limitMs != kNoLimit && now - start >= limitMs)
            break;
        if (now - lastTick >= tick) {
            // The interface list is renewed before the queries, so that a new or reopened
            // interface is asked in the same round.
            if (tickCount == 0) {
                debug("[mdnssd] send discovery\n");
                RefreshIfcList();
                SendPtrQueries();
            }
            tickCount = (tickCount + 1) % m_Timings.discoverTicks;
            // Advances by whole ticks and keeps the remainder: with a tick of 1000, lastTick 5000
            // and now 8300, elapsed is 3 and lastTick becomes 8000, so the next tick is due in 700
            // ms. The records age by all 3 ticks, while tickCount moves on by one.
            const uint64_t elapsed = (now - lastTick) / tick;
            lastTick += elapsed * tick;
            if (elapsed > 1)
                debug("[mdnssd] strange, we missed %lu ticks, did someone adjust the clock?\n",
                      static_cast<unsigned long>(elapsed - 1));
            updated = AgeCache(static_cast<int>(std::min<uint64_t>(elapsed, INT_MAX)), SocketsThatDropped());
            FlushRefusals(now);
        } else {
            // Until the next tick: a datagram or a wake-up ends the wait sooner.
            uint64_t wait = tick - (now - lastTick);
            if (!wakeup.IsOpen())
                wait = std::min(wait, kUnwakeableSliceMs);
            // Cannot wrap below zero, because the limit check above has already left the loop once
            // now - start reached limitMs.
            if (limitMs != kNoLimit)
                wait = std::min<uint64_t>(wait, limitMs - (now - start));
            if (ReceiveResponses(static_cast<unsigned long>(wait)))
                updated = true;
        }
    }
    return updated;
}

// Brings the open sockets in line with the system's interfaces. Those still listed move to a new
// map with their sockets and their drop counts; whatever is left in the old map is gone from the
// system or no longer usable. Interfaces marked bad are removed first, so that one still listed is
// opened anew rather than carried over.
void CSimpleMdnsSD::RefreshIfcList() {
    for (auto it = interfaces.begin(); it != interfaces.end();) {
        if (it->second.bad) {
            debug("[mdnssd] removing interface %s which was marked as bad\n",
                  it->first.Address().ToString().c_str());
            it = interfaces.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<platform::Ipv4Interface> listed;
    // When the listing fails, the interfaces that are not bad stay as they are until the next
    // discovery.
    if (!m_pSystem->ListIpv4Interfaces(listed)) {
        debug("[mdnssd] error getting interfaces\n");
        return;
    }
    std::map<CIPNetwork, Sockets> fresh;
    for (const platform::Ipv4Interface& ifc : listed) {
        if (!ifc.up || ifc.loopback || ifc.pointToPoint)
            continue;
        const CIPNetwork key(CIPAddress(ifc.address), CIPAddress(ifc.netmask));
        // The same address and netmask may be listed twice. The first has already moved its
        // sockets into the new map, and without this check the second would open new ones over
        // them.
        if (fresh.count(key))
            continue;
        auto old = interfaces.find(key);
        if (old != interfaces.end()) {
            fresh.emplace(key, std::move(old->second));
            interfaces.erase(old);
            continue;
        }
        debug("[mdnssd] opening interface %s\n", key.Address().ToString().c_str());
        OpenInterface(key, fresh[key]);
    }
    for (const auto& gone : interfaces)
        debug("[mdnssd] removing interface %s\n", gone.first.Address().ToString().c_str());
    interfaces = std::move(fresh);
}

// A failed option, bind or join is logged and the setup goes on, so an interface may work in one
// direction only. SendQuestions passes over a send socket that did not open, and ReceiveResponses
// one that did not open for receiving.
void CSimpleMdnsSD::OpenInterface(const CIPNetwork& network, Sockets& sockets) {
    platform::CUdpSockets& system = *m_pSystem;
    const uint32_t address = static_cast<uint32_t>(static_cast<unsigned long>(network.Address()));
    // Each opening gets a new number. Records remember it in heardOn, so drops on a reopened
    // interface do not hold the ages of records heard on its earlier sockets.
    sockets.id = ++m_uLastSocketsId;

    sockets.sendSocket = system.Open();
    const int send = sockets.sendSocket.Get();
    if (send < 0) {
        debug("[mdnssd] error opening send socket\n");
    } else {
        if (!system.SetOption(send, Option::ReusePort, true))
            debug("[mdnssd] error setsockopt SO_REUSEPORT for send socket\n");
        if (!system.SetOption(send, Option::ReuseAddress, true))
            debug("[mdnssd] error setsockopt SO_REUSEADDR for send socket\n");
        // Queries leave from the mDNS port itself. By the mDNS standard a query from another
        // source port is answered by unicast to its sender, which the receive socket, bound to the
        // group, would not hear.
        if (!system.Bind(send, address, mdns_port))
            debug("[mdnssd] error binding send socket\n");
        if (!system.SetMulticastInterface(send, address))
            debug("[mdnssd] error setsockopt IP_MULTICAST_IF for send socket\n");
    }

    sockets.receiveSocket = system.Open();
    const int receive = sockets.receiveSocket.Get();
    if (receive < 0) {
        debug("[mdnssd] error opening receive socket\n");
        return;
    }
    // No SO_REUSEPORT here: Linux hands group traffic to one socket of a port-sharing
    // group, whichever interface it joined on, so the receive socket of one interface
    // would hear another's answers. SO_REUSEADDR alone lets the receive sockets of all
    // interfaces (and other responders) share the port, each with its own copy.
    if (!system.SetOption(receive, Option::ReuseAddress, true))
        debug("[mdnssd] error setsockopt SO_REUSEADDR for receive socket\n");
    // Each receive socket hears only the group traffic of its own interface.
    if (!system.SetOption(receive, Option::MulticastAll, false))
        debug("[mdnssd] error setsockopt IP_MULTICAST_ALL for receive socket\n");
    // Bound to the group address and not to the interface's own: on Linux the socket then takes
    // only datagrams sent to the group.
    if (!system.Bind(receive, kMdnsGroup, mdns_port))
        debug("[mdnssd] error binding receive socket\n");
    if (!system.JoinGroup(receive, kMdnsGroup, address))
        debug("[mdnssd] error adding receive socket to mdns multicast group\n");
    sockets.overflow.Start(system, receive); // what it dropped before counts for nothing
}

// Returns the ids of the receive sockets whose records must not age in this tick. AtTick also
// closes the tick for the drop count, so this has to run once per tick, and for every open socket,
// even after one with drops was found.
std::set<unsigned> CSimpleMdnsSD::SocketsThatDropped() {
    std::set<unsigned> held;
    for (auto& entry : interfaces) {
        Sockets& sockets = entry.second;
        // Only drops for a full receive queue count; a wrong checksum, say, does not.
        const uint32_t dropped = sockets.receiveSocket.IsOpen()
                                     ? sockets.overflow.AtTick(*m_pSystem, sockets.receiveSocket.Get())
                                     : 0;
        if (dropped == 0) {
            if (sockets.heldTicks > 0)
                debug_outside(
                    "[mdnssd] no datagrams dropped for a full queue on %s in the last tick: record ages go "
                    "on after %llu ticks\n",
                    entry.first.Address().ToString().c_str(),
                    static_cast<unsigned long long>(sockets.heldTicks));
            sockets.heldTicks = 0;
            continue;
        }
        // heldTicks counts the calls in a row that found drops, so a run of them writes one line
        // at its start and one at its end, however long it lasts.
        if (sockets.heldTicks++ == 0)
            debug_outside(
                "[mdnssd] the system dropped %lu datagrams for a full queue on %s: the ages of records "
                "heard there hold while it drops more\n",
                static_cast<unsigned long>(dropped), entry.first.Address().ToString().c_str());
        held.insert(sockets.id);
    }
    return held;
}

// One query per interface carries all three types.
void CSimpleMdnsSD::SendPtrQueries() {
    const std::set<question> questions{{srv_type_http, dns::type_ptr},
                                       {srv_type_deviceapi, dns::type_ptr},
                                       {srv_type_plcnetapi, dns::type_ptr}};
    for (const auto& entry : interfaces)
        SendQuestions(entry.second.sendSocket.Get(), questions);
}

void CSimpleMdnsSD::SendQuestions(int sock, const std::set<question>& questions) {
    if (sock < 0)
        return;
    std::vector<dns::Question> asked;
    // Starts with the 12 bytes of the DNS header.
    size_t size = 12;
    for (const question& q : questions) {
        // On the wire a name takes two bytes more than its text: each dot becomes a length byte,
        // one more length stands in front and a zero ends it. Type and class add 4.
        // "_http._tcp.local" has 16 characters and costs 22 bytes; with the two other service
        // types at 31 each, the discovery query comes to 12 + 22 + 31 + 31 = 96.
        const size_t cost = q.name.size() + 2 + 4;
        if (size + cost > kMaxQueryBytes)
            break;
        size += cost;
        asked.emplace_back(q.name, q.type);
    }
    const std::vector<uint8_t> query = dns::BuildQuery(asked);
    m_pSystem->SendTo(sock, query.data(), query.size(), kMdnsGroup, mdns_port);
}

// Waits up to `ms` for all receive sockets together, then reads one datagram from each that is
// readable. What is still queued makes the next wait end at once, so WaitForUpdate gets to look at
// its flags and the tick between datagrams even under steady traffic. Returns whether a cache
// changed, not whether something arrived.
bool CSimpleMdnsSD::ReceiveResponses(unsigned long ms) {
    std::vector<int> watched;
    for (const auto& entry : interfaces)
        if (!entry.second.bad && entry.second.receiveSocket.IsOpen())
            watched.push_back(entry.second.receiveSocket.Get());
    const int wake = wakeup.ReadFd(); // -1 without a pipe
    const std::vector<int> readable = m_pSystem->WaitReadableOrWake(watched, wake, ms);
    // Without draining, the pipe would stay readable and every later wait would return at once.
    if (wake >= 0 && std::find(readable.begin(), readable.end(), wake) != readable.end())
        wakeup.Drain(); // the caller's loop looks at the flags
    if (readable.empty())
        return false;
    bool changed = false;
    uint8_t buffer[kDatagramBuffer];
    for (auto& entry : interfaces) {
        Sockets& sockets = entry.second;
        if (sockets.bad ||
            std::find(readable.begin(), readable.end(), sockets.receiveSocket.Get()) == readable.end())
            continue;
        sockets.overflow.BeforeRead(*m_pSystem, sockets.receiveSocket.Get());
        platform::DatagramInfo info;
        const long got = m_pSystem->Receive(sockets.receiveSocket.Get(), buffer, sizeof buffer, info);
        if (got > 0) {
            if (DecodeResponse(buffer, static_cast<size_t>(got), sockets, info.source))
                changed = true;
        } else if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // An empty datagram (any host may send one) or a datagram the kernel dropped
            // after waking us (a bad checksum) is no fault of the interface.
            debug("[mdnssd] error: recvfrom() failed on %s, despite select() telling there is data\n",
                  entry.first.Address().ToString().c_str());
            // The interface is not watched any more from here on. The next RefreshIfcList removes
            // it and, if the system still lists it, opens it with new sockets.
            sockets.bad = true;
        }
    }
    // The list is rebuilt once per round, after all sockets were read, since the rebuild goes
    // through the whole PTR cache.
    if (changed)
        UpdateDeviceList();
    return changed;
}

// A record that said goodbye is asked for again like one about to leave.
bool CSimpleMdnsSD::IsStale(const rr& record) {
    // A heard record starts at the full record age and counts down, so this holds in its last
    // ticks: it is asked for again while it still serves the device list.
    return record.bye != rr::bye_none || (record.ttl >= 0 && record.ttl < static_cast<int32_t>(refresh_age));
}

const CSimpleMdnsSD::v4a_rr* CSimpleMdnsSD::FindAddress(const std::string& host) const {
    const std::string prefix = host + ":";
    for (auto it = aCache.lower_bound(prefix);
         it != aCache.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
        if (it->second.name == host && it->second.Counts())
            return &it->second;
    return nullptr;
}

// Picks the type that a new A record is counted under, among those in the mask. When all are full
// it returns false but leaves the first candidate in `type`, so that the caller can count the
// refusal there: with the device API and HTTP in the mask and both full, that is the device API.
// An empty mask leaves `type` untouched.
bool CSimpleMdnsSD::ATypeFor(unsigned typeMask, size_t& type) const {
    bool first = true;
    for (size_t candidate : kATypeOrder) {
        if (!(typeMask & (1u << candidate)))
            continue;
        if (first)
            type = candidate;
        first = false;
        if (m_ACaps.HasRoom(candidate)) {
            type = candidate;
            return true;
        }
    }
    return false;
}

// The second attempt, after ATypeFor found no room: evicts one address of the first type that has
// a record of lower standing. The key is made just as Store makes it, so the standing compared is
// the one the record will have once stored.
bool CSimpleMdnsSD::AddressGivesWay(unsigned typeMask, const std::string& key, uint32_t source,
                                    size_t& type) {
    const CLanRanks::Key standingKey = m_Keys.Of({key}, source);
    for (size_t candidate : kATypeOrder) {
        if ((typeMask & (1u << candidate)) && GiveWay(m_A, candidate, standingKey)) {
            type = candidate;
            return true;
        }
    }
    return false;
}

void CSimpleMdnsSD::FlushRefusals(uint64_t now) {
    for (CMdnsCacheCaps* caps : {&m_PtrCaps, &m_SrvCaps, &m_TxtCaps, &m_ACaps})
        caps->Flush(now);
}

// Makes one place in a full type by evicting its record of lowest standing, if the newcomer's
// standing is higher. On true the evicted record is gone from the map and from caps and ranks, and
// the caller has to use the place.
template <typename Record>
bool CSimpleMdnsSD::GiveWay(const Cache<Record>& cache, size_t type, const CLanRanks::Key& key) {
    CLanRanks::Register& standings = m_pRanks->Mdns(cache.ranks);
    const uint64_t now = standings.Now();
    const uint64_t standing = standings.Standing(key, now);
    // A newcomer without standing displaces nothing. Both tests come before the search through the
    // whole cache, which every record a full cache turns away would otherwise cost.
    if (standing == 0 || cache.caps.KnownRefused(type, standing, now))
        return false;
    uint64_t lowestStanding = 0;
    const auto lowest = standings.Lowest(
        cache.records.begin(), cache.records.end(),
        [type](const auto& entry) { return entry.second.serviceType == type; },
        [](const auto& entry) -> const CLanRanks::Key& { return entry.second.rankKey; },
        [](const auto& a, const auto& b) { return a.second.admitted > b.second.admitted; }, now,
        lowestStanding);
    cache.caps.NoteLowest(type, lowestStanding, now);
    // An equal standing is not enough, so two records of the same standing cannot push each other
    // out in turn.
    if (lowest == cache.records.end() || lowestStanding >= standing)
        return false;
    debug("[mdnssd] -- %s %s (gives way to a record of greater standing)\n", cache.kind,
          Describe(lowest->second).c_str());
    // Release reads the type and key out of the record, so it has to come before the erase.
    Release(cache, lowest->second);
    cache.records.erase(lowest);
    return true;
}

// Undoes what Store did on admission, in reverse order: the place in the caps, then the
// publishing, then the hold on the key. It leaves the record in the map; the caller erases it, and
// must not release it twice.
template <typename Record>
void CSimpleMdnsSD::Release(const Cache<Record>& cache, const Record& record) {
    CLanRanks::Register& standings = m_pRanks->Mdns(cache.ranks);
    cache.caps.Release(record.serviceType);
    standings.Unpublish(record.rankKey, RecordAgeMs());
    standings.Release(record.rankKey);
}

// Admits a new record or renews a known one, and tells which. The caller fills in texts, age,
// goodbye mark and type; the rank key, the admission number and the socket are set here. `moves`
// is true for PTR records, whose name is their type; the others keep the type they were first
// counted under. After `refused` the cache still holds what it knew under that key.
template <typename Record>
CSimpleMdnsSD::Heard CSimpleMdnsSD::Store(const Cache<Record>& cache, const std::string& key, Record& record,
                                          bool moves, const Arrival& arrival) {
    CLanRanks::Register& ranks = m_pRanks->Mdns(cache.ranks);
    auto known = cache.records.find(key);
    const bool admitted = known == cache.records.end();
    if (admitted) {
        record.rankKey = m_Keys.Of({key}, arrival.source);
        if (!cache.caps.HasRoom(record.serviceType) && !GiveWay(cache, record.serviceType, record.rankKey)) {
            cache.caps.Refuse(record.serviceType, arrival.now);
            return Heard::refused;
        }
        // Numbers the admissions in order, so that GiveWay can tell records of equal standing
        // apart by their arrival.
        record.admitted = ++m_ulAdmissions;
        ranks.Hold(record.rankKey);
        ranks.Publish(record.rankKey, RecordAgeMs());
        cache.caps.Add(record.serviceType);
    } else {
        const Record& old = known->second;
        record.admitted = old.admitted;
        // The key stays that of the sender that first brought the record, whoever repeats it.
        // Release then gives back exactly the key that was held and published.
        record.rankKey = old.rankKey;
        if (!moves)
            record.serviceType = old.serviceType;
        // A move takes a place under the new type before it gives up the old one. GiveWay evicts
        // only records of the new type, and this one still has the old, so `known` and `old` stay
        // valid across the call.
        if (old.serviceType != record.serviceType) {
            // An instance announced under another type: it needs room there.
            if (!cache.caps.HasRoom(record.serviceType) &&
                !GiveWay(cache, record.serviceType, record.rankKey)) {
                cache.caps.Refuse(record.serviceType, arrival.now);
                // The known record stays under its old type and is not renewed by this datagram.
                return Heard::refused;
            }
            cache.caps.Release(old.serviceType);
            cache.caps.Add(record.serviceType);
        }
    }
    record.heardOn = arrival.socket;
    // Noted here and turned into credit by AgeRecords, so a record repeated many times within a
    // tick earns no more than one heard once.
    record.heard = true;
    if (admitted) {
        cache.records.emplace(key, record);
        return Heard::admitted;
    }
    // A goodbye takes effect at the next tick, and a second one changes nothing.
    if (record.bye == rr::bye_said && known->second.bye == rr::bye_done)
        record.bye = rr::bye_done;
    // Equal contents still make a change when Counts() differs, as when a record is announced
    // again after its goodbye took effect: the device list has to be rebuilt for it.
    const Heard heard =
        known->second == record && known->second.Counts() == record.Counts() ? Heard::same : Heard::changed;
    // Replaces the record as a whole, so the ttl starts again at the full age and the hold of its
    // ageing starts afresh.
    known->second = record;
    return heard;
}

// Takes the four kinds in an order in which each can build on the one before: an SRV or TXT record
// needs a cached PTR for its instance, an A record an SRV that names its host. One datagram with
// all of them is therefore stored in one pass, whatever order they came in. `open` gathers the
// questions that a record raises, and later sections strike out those the same datagram answers.
bool CSimpleMdnsSD::DecodeResponse(const uint8_t* data, size_t size, const Sockets& from, uint32_t source) {
    dns::Response response;
    if (!dns::ParseResponse(data, size, response))
        return false;
    std::set<question> open;
    bool changed = false;
    const uint64_t now = m_Timings.clock();
    const Arrival arrival{source, from.id, now};
    // Every record heard lives the record age from now on, whatever TTL it claims.
    const int32_t age = static_cast<int32_t>(m_Limits.mdnsRecordAge);

    // The texts of the parsed records move into the records stored, so a record that a full
    // cache refuses costs no copy.
    for (dns::PtrRecord& record : response.ptr) {
        if (!serviceTypes.count(record.name))
            continue;
        ptr_rr ptr;
        ptr.ttl = age;
        // A TTL of 0 is the mDNS goodbye. The record is stored with the full age all the same and
        // keeps its place in the cache; the mark, not the age, takes it out of the device list.
        ptr.bye = record.ttl == 0 ? rr::bye_said : rr::bye_none;
        ptr.serviceType = ServiceTypeIndex(record.name);
        ptr.name = std::move(record.name);
        ptr.target = std::move(record.target);
        // Keyed by the instance and not by the service type in `name`, so an instance has one PTR
        // record and a new announcement under another type moves it.
        const Heard heard = Store(m_Ptr, ptr.target, ptr, true, arrival);
        if (heard == Heard::refused)
            continue;
        if (heard != Heard::same) {
            changed = true;
            if (RecordLineWritten(heard == Heard::admitted, kPtrLine))
                debug(kPtrLine, RecordText(ptr.name).c_str(), RecordText(ptr.target).c_str(),
                      ClaimedTtl(record.ttl));
        }
        if (ptr.bye != rr::bye_none)
            continue; // nothing to ask of an instance that says goodbye
        // Asks for the next link that is missing or stale. A datagram with just a PTR record for a
        // new instance opens SRV and TXT; if it brings the SRV too, that question is struck out
        // below and the address of its host is asked for instead.
        auto srv = srvCache.find(ptr.target);
        if (srv == srvCache.end() || IsStale(srv->second)) {
            open.insert({ptr.target, dns::type_srv});
        } else {
            const v4a_rr* a = FindAddress(srv->second.target);
            if (!a || IsStale(*a))
                open.insert({srv->second.target, dns::type_a});
        }
        auto txt = txtCache.find(ptr.target);
        if (txt == txtCache.end() || IsStale(txt->second))
            open.insert({ptr.target, dns::type_txt});
    }

    for (dns::SrvRecord& record : response.srv) {
        // Also passes over the SRV of an instance whose PTR was refused above, so the caps on PTR
        // records bound what may follow them.
        auto instance = ptrCache.find(record.name);
        if (instance == ptrCache.end())
            continue;
        srv_rr srv;
        srv.ttl = age;
        srv.bye = record.ttl == 0 ? rr::bye_said : rr::bye_none;
        srv.name = std::move(record.name);
        srv.port = record.port;
        srv.target = std::move(record.target);
        srv.serviceType = instance->second.serviceType;
        const Heard heard = Store(m_Srv, srv.name, srv, false, arrival);
        if (heard == Heard::refused)
            continue;
        if (heard != Heard::same) {
            changed = true;
            if (RecordLineWritten(heard == Heard::admitted, kSrvLine))
                debug(kSrvLine, RecordText(srv.name).c_str(), RecordText(srv.target).c_str(), srv.port,
                      ClaimedTtl(record.ttl));
        }
        open.erase({srv.name, dns::type_srv});
        if (srv.bye != rr::bye_none)
            continue;
        // The address may still come in this datagram: the A records are handled last and strike
        // the question out.
        const v4a_rr* a = FindAddress(srv.target);
        if (!a || IsStale(*a))
            open.insert({srv.target, dns::type_a});
    }

    for (dns::TxtRecord& record : response.txt) {
        // As with SRV, texts are kept for announced instances alone. A TXT record raises no
        // further question.
        auto instance = ptrCache.find(record.name);
        if (instance == ptrCache.end())
            continue;
        txt_rr txt;
        txt.ttl = age;
        txt.bye = record.ttl == 0 ? rr::bye_said : rr::bye_none;
        txt.name = std::move(record.name);
        txt.lines = std::move(record.lines);
        txt.serviceType = instance->second.serviceType;
        const Heard heard = Store(m_Txt, txt.name, txt, false, arrival);
        if (heard == Heard::refused)
            continue;
        if (heard != Heard::same) {
            changed = true;
            if (RecordLineWritten(heard == Heard::admitted, kTxtLine))
                debug(kTxtLine, RecordText(txt.name).c_str(), RecordText(txt.dbgstr(), 160).c_str(),
                      ClaimedTtl(record.ttl));
        }
        open.erase({txt.name, dns::type_txt});
    }

    if (!response.a.empty()) {
        // The hosts that the A records name, each with the types whose SRV records name it:
        // one pass over the SRV cache, which copies none of its names.
        std::map<std::string_view, unsigned> hosts;
        for (const dns::ARecord& record : response.a)
            hosts.emplace(record.name, 0u);
        for (const auto& srv : srvCache) {
            auto host = hosts.find(srv.second.target);
            if (host != hosts.end())
                host->second |= 1u << srv.second.serviceType;
        }
        for (const dns::ARecord& record : response.a) {
            // The lookup cannot miss, since each name in response.a was put into `hosts` above. No
            // bit set means that no cached SRV record names this host, and its address is ignored.
            const unsigned types = hosts.find(record.name)->second;
            if (types == 0)
                continue;
            v4a_rr a;
            a.ttl = age;
            a.bye = record.ttl == 0 ? rr::bye_said : rr::bye_none;
            a.name = record.name; // a copy: the hosts' names are the response's
            a.address = CIPAddress(record.address);
            // One record per host and address, so a host with two addresses has two. FindAddress
            // depends on this form of the key.
            const std::string key = a.name + ":" + a.address.ToString();
            // The order of the tests matters: a known address needs no place, a new one first
            // looks for a free place, and only then is another record evicted. When all fail,
            // a.serviceType holds the type that ATypeFor left for the refusal.
            if (!aCache.count(key) && !ATypeFor(types, a.serviceType) &&
                !AddressGivesWay(types, key, source, a.serviceType)) {
                m_ACaps.Refuse(a.serviceType, now);
                continue;
            }
            const Heard heard = Store(m_A, key, a, false, arrival);
            if (heard == Heard::refused)
                continue;
            if (heard != Heard::same) {
                changed = true;
                if (RecordLineWritten(heard == Heard::admitted, kALine))
                    debug(kALine, RecordText(a.name).c_str(), a.address.ToString().c_str(),
                          ClaimedTtl(record.ttl));
            }
            open.erase({a.name, dns::type_a});
        }
    }

    if (!open.empty()) {
        // Limits the lines, not the questions: all that fit are sent below. The loop steps through
        // `open` without a test for its end, so the number granted must not exceed the number
        // asked for.
        unsigned written = debug_outside_admits(kQuestionLine, static_cast<unsigned>(open.size()));
        for (auto q = open.begin(); written > 0; ++q, --written)
            debug(kQuestionLine, q->typestr().c_str(), LogText(q->name).c_str());
        debug_outside("[mdnssd] sending %d open question(s)\n", static_cast<int>(open.size()));
        // Sent on the interface where the response was heard, since that is where its sender can
        // be reached.
        SendQuestions(from.sendSocket.Get(), open);
    }
    return changed;
}

// Records leave only here, by their own ageing: that line is written for every record, like
// its arrival. A goodbye takes effect here too; its line is one that a host can cause at will.
template <typename Record>
bool CSimpleMdnsSD::AgeRecords(const Cache<Record>& cache, int ticks, const std::set<unsigned>& held) {
    CLanRanks::Register& ranks = m_pRanks->Mdns(cache.ranks);
    bool removed = false;
    for (auto it = cache.records.begin(); it != cache.records.end();) {
        Record& record = it->second;
        // The hold decides how many of the ticks count toward the age. Ticks in which the record's
        // own socket dropped datagrams may be held, but not without end.
        const CAgeHold::Step hold = record.hold.Pass(static_cast<uint64_t>(ticks),
                                                     held.count(record.heardOn) != 0, m_Limits.mdnsRecordAge);
        // Held ticks may have lost its answers: it earns as if heard in them.
        if (record.heard || hold.held)
            ranks.Hear(record.rankKey, RecordAgeMs());
        record.heard = false;
        if (hold.ended && debug_outside_admits(kHoldEndedLine) == 1)
            debug(kHoldEndedLine, cache.kind, Describe(record).c_str());
        // The record stays in the cache as bye_done, so the goodbye is acted on once and a repeat
        // of it changes nothing.
        if (record.bye == rr::bye_said) {
            record.bye = rr::bye_done;
            if (debug_outside_admits(kGoodbyeLine) == 1)
                debug(kGoodbyeLine, cache.kind, Describe(record).c_str());
            removed = true;
        }
        const int step = static_cast<int>(hold.ageing);
        // Compared before subtracting, so a ttl in the cache does not fall below 1. With a step of
        // 1, a ttl of 3 goes to 2, then to 1, and the third pass removes the record; a step of 5
        // removes it at once.
        if (record.ttl > step) {
            record.ttl -= step;
            ++it;
        } else {
            debug("[mdnssd] -- %s %s\n", cache.kind, Describe(record).c_str());
            Release(cache, record);
            it = cache.records.erase(it);
            removed = true;
        }
    }
    return removed;
}

// Uses |= rather than ||, because all four caches have to age even when the first already lost a
// record. The device list is rebuilt once at the end, from caches that all stand at the same tick.
bool CSimpleMdnsSD::AgeCache(int ticks, const std::set<unsigned>& held) {
    bool removed = AgeRecords(m_Ptr, ticks, held);
    removed |= AgeRecords(m_Srv, ticks, held);
    removed |= AgeRecords(m_Txt, ticks, held);
    removed |= AgeRecords(m_A, ticks, held);
    if (removed)
        UpdateDeviceList();
    return removed;
}

// Gives back each record before the map is cleared: the registers of the ranks may be shared, and
// clearing alone would leave the holds and published keys behind.
template <typename Record>
void CSimpleMdnsSD::ReleaseRecords(const Cache<Record>& cache) {
    for (const auto& entry : cache.records)
        Release(cache, entry.second);
    cache.records.clear();
    cache.caps.Clear();
}

void CSimpleMdnsSD::ReleaseAll() {
    ReleaseRecords(m_Ptr);
    ReleaseRecords(m_Srv);
    ReleaseRecords(m_Txt);
    ReleaseRecords(m_A);
}

bool CSimpleMdnsSD::FlushCache() {
    // Noted before ReleaseAll empties the caches. WaitForUpdate passes the result on to its caller
    // as the update.
    const bool any = !ptrCache.empty() || !srvCache.empty() || !txtCache.empty() || !aCache.empty();
    ReleaseAll();
    if (any)
        UpdateDeviceList();
    return any;
}

// Follows an instance through its SRV record to the host and from there to an address. Without
// either it returns false and leaves the outputs untouched. The TXT record is optional: without
// one that counts, `lines` comes back empty.
bool CSimpleMdnsSD::GetDetailsFromCache(const std::string& instance, CIPAddress& address, uint16_t& port,
                                        std::vector<std::string>& lines, uint32_t* source) const {
    auto srv = srvCache.find(instance);
    if (srv == srvCache.end() || !srv->second.Counts())
        return false;
    const v4a_rr* a = FindAddress(srv->second.target);
    if (!a)
        return false;
    address = a->address;
    // The sender whose datagram first brought the address record in, which need not be the address
    // itself.
    if (source != nullptr)
        *source = a->rankKey.source;
    port = srv->second.port;
    auto txt = txtCache.find(instance);
    lines = txt == txtCache.end() || !txt->second.Counts() ? std::vector<std::string>() : txt->second.lines;
    return true;
}

// Builds the list anew from the caches, so nothing of an earlier state stays behind. Instances
// whose details are not complete yet are left out until a later record completes them.
void CSimpleMdnsSD::UpdateDeviceList() {
    std::map<CIPAddress, Device> byAddress;
    for (const auto& entry : ptrCache) {
        if (!entry.second.Counts())
            continue;
        CIPAddress address(0ul);
        uint16_t port = 0;
        std::vector<std::string> lines;
        uint32_t source = 0;
        if (!GetDetailsFromCache(entry.first, address, port, lines, &source))
            continue;
        Device& device = byAddress[address];
        device.address = address;
        const std::string& type = entry.second.name;
        if (type == srv_type_http) {
            device.httpPort = port;
            device.httpTxt = std::move(lines);
        } else if (type == srv_type_deviceapi) {
            device.source = CIPAddress(static_cast<unsigned long>(source));
            device.deviceApiPort = port;
            device.deviceApiTxt = std::move(lines);
        } else if (type == srv_type_plcnetapi) {
            device.plcNetApiPort = port;
            device.plcNetApiTxt = std::move(lines);
        }
    }
    devices.clear();
    // An address without a device API port is no device for the list, whatever else it announces.
    // The map hands the devices over in the order of their addresses.
    for (auto& entry : byAddress)
        if (entry.second.deviceApiPort != 0)
            devices.push_back(std::move(entry.second));
}
