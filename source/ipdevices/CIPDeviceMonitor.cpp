/*
 * Merges the devices that two discovery engines find into one map keyed by serial number and
 * firmware version, asks them over HTTP for further data and hands the results to a sink. Each
 * engine has a thread that rebuilds its own records under m_Lock and then updates the shared map,
 * which starts queries as far as the slots allow. Each query runs on its own thread, stores its
 * answers under the same lock and starts the next ones waiting. Reports are copied under m_Lock,
 * numbered, and delivered after it is left.
 */
#include "ipdevices/CIPDeviceMonitor.h"

#include "ipdevices/HttpRequest.h"
#include "ipdevices/IIPDeviceUpdateSink.h"
#include "log/debug.h"
#include "protobuf/interferencemitigation.pb.h"
#include "protobuf/updatefirmware.pb.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <set>
#include <system_error>

namespace {

// The fallback for a record without a feature list. It contains "intmtg" and "update" but not
// "intmtg1", so such a device can be asked for its profile and its firmware, not for the
// mitigation settings.
const char kDefaultMdnsFeatures[] = "reset,intmtg,led,notch,update,wifi0";

// A TCP port from device text: digits only, 1 to 65535; 0 for anything else.
uint16_t PortOf(const std::string& text) {
    // Five digits give at most 99999, so the sum below cannot overflow before the range check:
    // "00080" becomes 80, while "70000" passes the loop and is turned into 0 at the end.
    if (text.empty() || text.size() > 5)
        return 0;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return value <= 65535 ? static_cast<uint16_t>(value) : 0;
}

std::string Joined(const google::protobuf::RepeatedPtrField<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) {
        if (!joined.empty())
            joined += ' ';
        joined += text;
    }
    return joined;
}

// The MAC and the technology are taken only when the record has them: a multicast DNS
// host without a powerline service gives none, and must not blank what the other engine
// found.
void TakePowerline(CIPDeviceMonitor::DeviceApiInfo& known, const CIPDeviceMonitor::DeviceApiInfo& record) {
    if (record.macAddress)
        known.macAddress = record.macAddress;
    if (!record.technology.empty())
        known.technology = record.technology;
}

// The record's address and what it counts against, as a host of the LAN.
uint32_t HostOf(const CIPAddress& address) {
    return static_cast<uint32_t>(static_cast<unsigned long>(address));
}

// A known record follows its device to the record's address and port.
void FollowDevice(CIPDeviceMonitor::DeviceApiInfo& known, const CIPDeviceMonitor::DeviceApiInfo& record) {
    // Path, features and query results stay as they are; only where the device is reached, whom it
    // counts against and its powerline data change.
    known.address = record.address;
    known.announcer = record.announcer;
    known.port = record.port;
    TakePowerline(known, record);
}

// The entry takes the record's data, but keeps the MAC and technology the record lacks and
// what the entry's queries returned.
void TakeRecord(CIPDeviceMonitor::DeviceApiInfo& known, const CIPDeviceMonitor::DeviceApiInfo& record) {
    CIPDeviceMonitor::DeviceApiInfo taken = record;
    // The old values go in first and TakePowerline then replaces those the record does have. The
    // other way round, an old MAC would overwrite a new one.
    taken.macAddress = known.macAddress;
    taken.technology = known.technology;
    TakePowerline(taken, record);
    taken.interferenceMitigation = known.interferenceMitigation;
    taken.firmwareUpdate = known.firmwareUpdate;
    known = std::move(taken);
}

} // namespace

bool CIPDeviceMonitor::DeviceApiInfo::isFeatureAvailable(const std::string& feature) const {
    // Compares whole items between commas, without trimming, so "intmtg" does not match "intmtg1".
    // For "reset,intmtg1" the first pass compares the five characters from 0, the second
    // everything from 6. After a trailing comma, start equals the length, which compare still
    // accepts as an empty item.
    size_t start = 0;
    for (;;) {
        const size_t comma = features.find(',', start);
        if (features.compare(start, comma == std::string::npos ? std::string::npos : comma - start,
                             feature) == 0)
            return true;
        if (comma == std::string::npos)
            return false;
        start = comma + 1;
    }
}

std::string CIPDeviceMonitor::KeyOf(const DeviceApiInfo& record) {
    // Both engines' records of one device meet under this key. A new firmware version makes a new
    // key, so the device gets a fresh entry and is queried again after an update.
    return record.serialNumber + ":" + record.firmwareVersion;
}

bool CIPDeviceMonitor::RecordFromFaqDevice(const CFaqDevice& device, DeviceApiInfo& record) {
    record = DeviceApiInfo();
    record.address = CIPAddress(static_cast<unsigned long>(device.m_uIpAddress));
    record.port = PortOf(device.GetStatusValue("status.deviceapi.port"));
    record.macAddress = CMACAddress(device.GetStatusValue("status.powerline.mac-address"));
    record.serialNumber = device.GetStatusValue("status.serial-number");
    record.firmwareVersion = device.GetStatusValue("status.firmware.version");
    record.technology = device.GetStatusValue("status.powerline.technology");
    record.path = device.GetStatusValue("status.deviceapi.path");
    record.features = device.GetStatusValue("status.deviceapi.features");
    // The MAC and the technology may be missing. The announcer is still unset here;
    // FaqEngineThread fills it in.
    return record.port != 0 && !record.path.empty() && !record.serialNumber.empty() &&
           !record.firmwareVersion.empty();
}

bool CIPDeviceMonitor::RecordFromMdnsDevice(const CSimpleMdnsSD::Device& device, DeviceApiInfo& record) {
    record = DeviceApiInfo();
    record.address = device.address;
    record.announcer = device.source;
    record.port = device.deviceApiPort;
    record.macAddress = CMACAddress(device.GetTxtValue("plcnetapi:plcmacaddress", ""));
    record.serialNumber = device.GetTxtValue("deviceapi:sn", "");
    record.firmwareVersion = device.GetTxtValue("deviceapi:firmwareversion", "");
    record.technology = device.GetTxtValue("plcnetapi:plctechnology", "");
    record.path = device.GetTxtValue("deviceapi:path", "");
    record.features = device.GetTxtValue("deviceapi:features", kDefaultMdnsFeatures);
    return !record.path.empty() && !record.serialNumber.empty() && !record.firmwareVersion.empty();
}

CIPDeviceMonitor::CIPDeviceMonitor(IIPDeviceUpdateSink& sink, int flags)
    : CIPDeviceMonitor(sink, flags, Timings()) {}

// The threads start in the body, once every member is constructed, because they use the members at
// once. Both engines get the same socket system and the same register of standing. The host memory
// is the sum of the engines' list limits: 100 devices and mDNS limits of 50 and 30 would give room
// for 180 hosts.
CIPDeviceMonitor::CIPDeviceMonitor(IIPDeviceUpdateSink& sink, int flags, const Timings& timings,
                                   const IpDeviceLimits& limits,
                                   std::shared_ptr<platform::CUdpSockets> system,
                                   std::shared_ptr<CLanRanks> ranks)
    : m_Flags(flags), m_Timings(timings), m_Limits(limits),
      m_FaqEngine(true, true, timings.faq, limits, system, ranks),
      m_MdnsSD(timings.mdns, limits, system, ranks), m_Sink(sink),
      m_HostTurns(limits.DeviceApiQueryShare(),
                  limits.faqDevices + std::accumulate(limits.mdnsTypeRecords.begin(),
                                                      limits.mdnsTypeRecords.end(), size_t(0))) {
    m_FaqThread = std::thread([this] { FaqEngineThread(); });
    try {
        m_MdnsThread = std::thread([this] { MdnsEngineThread(); });
    } catch (...) {
        // No destructor runs for a half-built monitor: stop the first thread here.
        RequestStop();
        m_FaqEngine.Cancel();
        m_FaqThread.join();
        throw;
    }
}

CIPDeviceMonitor::~CIPDeviceMonitor() {
    // The stop flag comes before the cancels, so that an engine thread that wakes with an update
    // still leaves its loop. It also ends the pauses between query attempts. The engine threads
    // are joined before the queries because their merges can start new ones.
    RequestStop();
    m_FaqEngine.Cancel();
    m_MdnsSD.Cancel();
    if (m_FaqThread.joinable())
        m_FaqThread.join();
    if (m_MdnsThread.joinable())
        m_MdnsThread.join();
    // No merge runs any more, and no query starts another once the stop flag is set.
    for (;;) {
        std::list<DeviceApiDownloadThread> threads;
        {
            util::CCriticalSectionLocker lock(m_Lock);
            // The list is moved out so that the joins run without m_Lock: a query that is just
            // ending needs that lock, and joining it while holding the lock would never return.
            threads.swap(m_Threads);
        }
        if (threads.empty())
            break;
        for (DeviceApiDownloadThread& element : threads)
            if (element.thread.joinable())
                element.thread.join();
    }
}

void CIPDeviceMonitor::Refresh() {
    m_FaqEngine.ForceRefresh();
    m_MdnsSD.ForceRefresh();
    // What the engines knew goes with their lists: a device is asked again once an engine
    // hears it again, not from the records the refresh drops.
    util::CCriticalSectionLocker lock(m_Lock);
    // A query still running for a dropped entry finds no entry under its key and stores nothing,
    // unless the device has been listed again by then. Nothing is reported from here; the sink
    // hears of the change with the next report.
    m_FaqRecords.clear();
    m_MdnsRecords.clear();
    m_StatusMap.clear();
    UpdateDeviceStatusMap();
}

void CIPDeviceMonitor::FaqEngineThread() {
    // The device list is read on the thread that runs the engine, between two waits, so it needs
    // no lock here. A false return ends the thread.
    while (m_FaqEngine.WaitForUpdate(CFaqEngine::kNoLimit) && !m_bStop) {
        const std::list<CFaqDeviceIntern>& devices = m_FaqEngine.DeviceList();
        m_Sink.OnFaqUpdate(devices);
        Report report;
        {
            util::CCriticalSectionLocker lock(m_Lock);
            // Rebuilt from the whole list, so devices that left it disappear. When two entries
            // give the same key, the later one in the list stays.
            m_FaqRecords.clear();
            for (const CFaqDeviceIntern& device : devices) {
                DeviceApiInfo record;
                if (RecordFromFaqDevice(device, record)) {
                    // With the announcer set, a query counts against this host as well as against
                    // the address it connects to.
                    record.announcer = CIPAddress(static_cast<unsigned long>(device.m_uStatusObjectSource));
                    m_FaqRecords[KeyOf(record)] = record;
                }
            }
            UpdateDeviceStatusMap();
            // Copied while the map is locked and delivered after the lock is released, so that the
            // sink does not run under m_Lock.
            report = TakeReport();
        }
        if (m_bStop)
            break;
        Deliver(report);
    }
}

void CIPDeviceMonitor::MdnsEngineThread() {
    while (m_MdnsSD.WaitForUpdate(CSimpleMdnsSD::kNoLimit) && !m_bStop) {
        const std::list<CSimpleMdnsSD::Device>& devices = m_MdnsSD.DeviceList();
        m_Sink.OnMdnsUpdate(devices);
        Report report;
        {
            util::CCriticalSectionLocker lock(m_Lock);
            // Replaces only this engine's records; those of the other engine stay in their own
            // map, and the update below merges the two.
            m_MdnsRecords.clear();
            for (const CSimpleMdnsSD::Device& device : devices) {
                DeviceApiInfo record;
                if (RecordFromMdnsDevice(device, record))
                    m_MdnsRecords[KeyOf(record)] = record;
            }
            UpdateDeviceStatusMap();
            report = TakeReport();
        }
        if (m_bStop)
            break;
        Deliver(report);
    }
}

CIPDeviceMonitor::Wishes CIPDeviceMonitor::WishesOf(const DeviceApiInfo& record) const {
    Wishes wishes;
    // Features are matched whole, so a record that lists both "intmtg" and "intmtg1" sets both
    // wishes; the query thread then asks for the settings only. Without the matching flag a wish
    // stays false, and a record with no wishes is never queried.
    wishes.profile = (m_Flags & eFlagInterferenceMitigation) && record.isFeatureAvailable("intmtg");
    wishes.settings = (m_Flags & eFlagInterferenceMitigation) && record.isFeatureAvailable("intmtg1");
    wishes.firmware = (m_Flags & eFlagFirmwareUpdate) && record.isFeatureAvailable("update");
    return wishes;
}

void CIPDeviceMonitor::UpdateDeviceStatusMap() {
    // The caller holds m_Lock. Entries are carried over into a new map, so a key that neither
    // engine lists any more falls away with its results. The FAQ records come first and the mDNS
    // ones second: where both know a key, the address and port of the mDNS record stand, while a
    // MAC it lacks is kept.
    std::map<std::string, DeviceApiStatus> fresh;
    for (const auto* records : {&m_FaqRecords, &m_MdnsRecords}) {
        for (const auto& entry : *records) {
            const DeviceApiInfo& record = entry.second;
            // A key seen for the first time gets a default entry here; a known one keeps its state
            // and results.
            DeviceApiStatus& status = m_StatusMap[entry.first];
            if (WishesOf(record).Any()) {
                if (status.state == DeviceApiStatus::state_new) {
                    TakeRecord(status.info, record); // queried by StartPendingQueries
                } else {
                    // So that calls go where the device is now; its query results stay.
                    FollowDevice(status.info, record);
                }
            } else {
                TakeRecord(status.info, record);
                status.state = DeviceApiStatus::state_done;
                // A result already stored is left alone; only an entry without one is marked as
                // not supported.
                if ((m_Flags & eFlagFirmwareUpdate) && !status.info.firmwareUpdate)
                    status.info.firmwareUpdate.state = UpdateFirnwareInfo::eStateNotSupported;
            }
            // When both engines have the key, the second pass overwrites this copy with the same
            // entry, updated once more.
            fresh[entry.first] = status;
        }
    }
    m_StatusMap.swap(fresh);
    // The turns of devices gone are kept for a while (a refresh empties the engines' lists
    // for a moment), but never more than there can be records.
    const size_t mdnsRecords =
        std::accumulate(m_Limits.mdnsTypeRecords.begin(), m_Limits.mdnsTypeRecords.end(), size_t(0));
    // Below the limit nothing is dropped. Above it, each turn whose address no entry holds goes,
    // and its back-off with it.
    if (m_QueryTurns.size() > m_Limits.faqDevices + mdnsRecords) {
        std::set<unsigned long> held;
        for (const auto& entry : m_StatusMap)
            held.insert(static_cast<unsigned long>(entry.second.info.address));
        for (auto it = m_QueryTurns.begin(); it != m_QueryTurns.end();)
            it = held.count(it->first) != 0 ? std::next(it) : m_QueryTurns.erase(it);
    }
    JoinFinishedThreads();
    StartPendingQueries();
}

size_t CIPDeviceMonitor::RunningQueries() const {
    // A thread that has finished but is not joined yet does not count, so its slot is free as soon
    // as the flag is set.
    return static_cast<size_t>(std::count_if(m_Threads.begin(), m_Threads.end(),
                                             [](const DeviceApiDownloadThread& t) { return !t.finished; }));
}

bool CIPDeviceMonitor::IsWaiting(const DeviceApiStatus& status) const {
    // A record without an address has no one to ask yet.
    return status.state == DeviceApiStatus::state_new && WishesOf(status.info).Any() &&
           static_cast<unsigned long>(status.info.address) != 0;
}

void CIPDeviceMonitor::StartPendingQueries() {
    // The caller holds m_Lock. This runs after each merge and at the end of each query, which is
    // what keeps the waiting records moving.
    if (m_bStop)
        return;
    const uint64_t now = m_Timings.clock();
    for (;;) {
        // The line is built anew for every slot, because each start changes what the hosts hold,
        // when they were last served and which records still wait.
        m_Line.Begin(now);
        for (auto it = m_StatusMap.begin(); it != m_StatusMap.end(); ++it) {
            if (!IsWaiting(it->second))
                continue;
            // Turns belong to addresses, so two records at one address share a turn. Queue is
            // called only when the turn is not queued, so a waiting device keeps its place over
            // many rounds.
            CQueryTurn& turn = TurnOf(it->second.info.address);
            if (!turn.Queued())
                turn.Queue(++m_ulQuerySequence);
            const QueryHosts hosts = HostsOf(it->second.info);
            m_Line.Offer(it, turn, m_HostTurns.MayTake(hosts), m_HostTurns.LastServed(hosts));
        }
        const auto chosen = m_Line.Choose();
        const auto next = chosen != nullptr ? *chosen : m_StatusMap.end();
        // No record waits, neither ready nor held back by a host's share. Clearing the flags lets
        // the log lines below be written once more when the limits are next reached.
        if (next == m_StatusMap.end() && !m_Line.AtShare()) {
            m_bQueriesQueued = false;
            m_bHostsAtShare = false;
            return;
        }
        // Checked after the choice, so that an empty line clears the flags even while all slots
        // are taken.
        if (RunningQueries() >= m_Limits.deviceApiQueries) {
            if (!m_bQueriesQueued)
                debug_outside("[ipdevices] device-API queries: limit of %zu reached, queueing further ones\n",
                              m_Limits.deviceApiQueries);
            m_bQueriesQueued = true;
            return; // the rest start as running queries end
        }
        // Slots are free, but every waiting record has a host at its share. With four slots and a
        // share of two, a host that announced five devices runs two, another host with one device
        // runs that, and the fourth slot stays empty.
        if (next == m_StatusMap.end()) {
            if (!m_bHostsAtShare)
                debug_outside("[ipdevices] device-API queries: a host holds its share of %zu, queueing its "
                              "further ones\n",
                              m_HostTurns.Share());
            m_bHostsAtShare = true;
            return; // they start as their hosts' queries end
        }
        // The record is still waiting after a failed start and could be chosen again at once, so
        // the loop ends here. The next merge or the end of a query tries again.
        if (!StartQuery(next->first, next->second))
            return;
        // Told only after a successful start, so that the line counts just the slots really given
        // out.
        m_Line.Given();
    }
}

bool CIPDeviceMonitor::StartQuery(const std::string& key, DeviceApiStatus& status) {
    const DeviceApiInfo& info = status.info;
    const Wishes wishes = WishesOf(info);
    const QueryHosts hosts = HostsOf(info);
    try {
        m_Threads.emplace_back();
        // Kept with the thread because the record may follow its device to another address
        // meanwhile; the release must hit the hosts counted here.
        m_Threads.back().hosts = hosts;
        // The record and key are captured by value, as the map entry may change or vanish while
        // the query runs.
        m_Threads.back().thread = std::thread([this, info, key, wishes] {
            DeviceApiHttpThread(info.address, info.port, info.path, key, wishes);
        });
    } catch (const std::system_error&) {
        // No slot, host count or state has been taken yet, so removing the list element undoes
        // everything.
        m_Threads.pop_back();
        debug("[ipdevices] %s: cannot start http thread\n", LogText(key).c_str());
        return false;
    }
    // The thread cannot finish before this: it takes the monitor lock first.
    const uint64_t slot = ++m_ulQuerySequence;
    TurnOf(info.address).TakeSlot(slot);
    m_HostTurns.Take(hosts, slot);
    status.state = DeviceApiStatus::state_query_running;
    debug_outside("[ipdevices] %s: starting http thread\n", LogText(key).c_str());
    return true;
}

CQueryTurn& CIPDeviceMonitor::TurnOf(const CIPAddress& address) {
    // Creates the turn on first use. Being keyed by address, it outlives the record and is found
    // again when the device returns under another key.
    return m_QueryTurns[static_cast<unsigned long>(address)];
}

QueryHosts CIPDeviceMonitor::HostsOf(const DeviceApiInfo& info) {
    return {HostOf(info.announcer), HostOf(info.address)};
}

void CIPDeviceMonitor::JoinFinishedThreads() {
    for (auto it = m_Threads.begin(); it != m_Threads.end();) {
        if (it->finished) {
            // Joining under m_Lock cannot deadlock: a query sets finished while it holds the lock
            // and does not take it again after leaving it.
            if (it->thread.joinable())
                it->thread.join();
            it = m_Threads.erase(it);
        } else {
            ++it;
        }
    }
}

CIPDeviceMonitor::Report CIPDeviceMonitor::TakeReport() {
    Report report;
    for (const auto& entry : m_StatusMap)
        report.infos.push_back(entry.second.info);
    // Numbered under m_Lock, so a higher number means a later state of the map.
    report.sequence = ++m_ulReportSequence;
    return report;
}

void CIPDeviceMonitor::Deliver(const Report& report) {
    // Must not be called with m_Lock held: a sink that calls Refresh takes m_Lock while this lock
    // is held, and the opposite order on another thread could deadlock.
    std::lock_guard<std::mutex> lock(m_DeliveryLock);
    // Threads may arrive here out of order. If report 7 was delivered first, report 6 is dropped;
    // nothing is lost, since each report carries the whole list.
    if (m_bStop || report.sequence <= m_ulDelivered)
        return;
    m_ulDelivered = report.sequence;
    m_Sink.OnDeviceApiUpdate(report.infos);
}

void CIPDeviceMonitor::RequestStop() {
    {
        std::lock_guard<std::mutex> lock(m_StopLock);
        // Set under the lock that Pause waits with. Otherwise the flag could change between its
        // test and its sleep, and the wake-up would be missed.
        m_bStop = true;
    }
    m_StopSignal.notify_all();
}

bool CIPDeviceMonitor::Pause(unsigned long ms) {
    std::unique_lock<std::mutex> lock(m_StopLock);
    // True when the whole pause has passed, false when the stop flag ended it.
    return !m_StopSignal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bStop.load(); });
}

template <typename Message>
bool CIPDeviceMonitor::DeviceApiHttpRequest(const CDeviceQuery& query, const CIPAddress& address,
                                            uint16_t port, const std::string& path, const char* name,
                                            const std::string& key, Message& message) {
    DeviceGet request;
    request.address = address;
    request.port = port;
    request.host = address.ToString() + ":" + std::to_string(port);
    // A path of "abc" and the name "UpdateFirmwareCheck" give "/abc/v0/UpdateFirmwareCheck".
    request.target = "/" + path + "/v0/" + name;
    debug_outside("[ipdevices] %s: http://%s%s\n", LogText(key).c_str(), request.host.c_str(),
                  LogText(request.target).c_str());
    std::string body;
    const bool answered = query.Get(request, body, [&key](int status, size_t bytes) {
        debug_outside("[ipdevices] %s: %d %d bytes\n", LogText(key).c_str(), status, static_cast<int>(bytes));
    });
    // A reply that does not parse counts as a failure, just like no reply.
    return answered && message.ParseFromString(body);
}

void CIPDeviceMonitor::DeviceApiHttpThread(CIPAddress address, uint16_t port, std::string path,
                                           std::string key, Wishes wishes) {
    // One deadline for everything this record is asked, all tries together.
    CDeviceQuery::Pace pace;
    pace.attempts = m_Timings.deviceApiAttempts;
    pace.idleMs = m_Timings.deviceApiIdleMs;
    pace.pauseMs = m_Timings.deviceApiPauseMs;
    pace.deadlineMs = m_Limits.queryDeadlineMs;
    const CDeviceQuery query(pace, m_Timings.clock, m_Timings.deviceApiGet, m_bStop,
                             [this](unsigned long ms) { return Pause(ms); });
    InterferenceMitigationSettings settings;
    UpdateFirnwareInfo firmware;
    bool failed = false;
    const std::string name = LogText(key);
    // At most one of the two mitigation requests is sent; the settings take precedence because
    // their answer also carries the mode.
    if (wishes.settings) {
        device::api::InterferenceMitigationSettingsGet answer;
        if (DeviceApiHttpRequest(query, address, port, path, "InterferenceMitigationSettingsGet", key,
                                 answer)) {
            debug_outside("[ipdevices] %s: InterferenceMitigationSettingsGet OK: %d %s [%s]\n", name.c_str(),
                          static_cast<int>(answer.mode()), LogText(answer.selected_profile()).c_str(),
                          LogText(Joined(answer.supported_profiles()), 256).c_str());
            // Any mode other than these two is reported as the profile mode.
            settings.mode = answer.mode() == device::api::AUTOMATIC_MITIGATION
                                ? InterferenceMitigationSettings::eModeAutomatic
                            : answer.mode() == device::api::STATIC_PROFILE
                                ? InterferenceMitigationSettings::eModeStatic
                                : InterferenceMitigationSettings::eModeProfile;
            settings.selectedProfile = answer.selected_profile();
            settings.supportedProfiles.assign(answer.supported_profiles().begin(),
                                              answer.supported_profiles().end());
        } else {
            debug_outside("[ipdevices] %s: InterferenceMitigationSettingsGet FAILED\n", name.c_str());
            failed = true;
        }
    } else if (wishes.profile) {
        device::api::InterferenceMitigationProfileGet answer;
        if (DeviceApiHttpRequest(query, address, port, path, "InterferenceMitigationProfileGet", key,
                                 answer)) {
            debug_outside("[ipdevices] %s: InterferenceMitigationProfileGet OK: %s [%s]\n", name.c_str(),
                          LogText(answer.selected_profile()).c_str(),
                          LogText(Joined(answer.supported_profiles()), 256).c_str());
            settings.mode = InterferenceMitigationSettings::eModeProfile;
            settings.selectedProfile = answer.selected_profile();
            settings.supportedProfiles.assign(answer.supported_profiles().begin(),
                                              answer.supported_profiles().end());
        } else {
            debug_outside("[ipdevices] %s: InterferenceMitigationProfileGet FAILED\n", name.c_str());
            failed = true;
        }
    }
    // Asked even when the mitigation request failed; what that one used up of the deadline is
    // missing here.
    if (wishes.firmware) {
        device::api::UpdateFirmwareCheck answer;
        if (DeviceApiHttpRequest(query, address, port, path, "UpdateFirmwareCheck", key, answer)) {
            debug_outside("[ipdevices] %s: UpdateFirmwareCheck OK: %d %s\n", name.c_str(),
                          static_cast<int>(answer.result()), LogText(answer.new_firmware_version()).c_str());
            firmware.state = answer.result() == device::api::UpdateFirmwareCheck::UPDATE_AVAILABLE
                                 ? UpdateFirnwareInfo::eStateUpdateAvailable
                             : answer.result() == device::api::UpdateFirmwareCheck::UPDATE_NOT_AVAILABLE
                                 ? UpdateFirnwareInfo::eStateNoUpdate
                                 : UpdateFirnwareInfo::eStateFailed;
            firmware.newFirmwareVersion = answer.new_firmware_version();
        } else {
            debug_outside("[ipdevices] %s: UpdateFirmwareCheck FAILED\n", name.c_str());
            // A failed check is itself a result and reaches the sink, whereas a failed mitigation
            // request leaves the stored settings untouched.
            firmware.state = UpdateFirnwareInfo::eStateFailed;
            failed = true;
        }
    }
    if (m_bStop)
        return; // the destructor joins this thread; nothing is stored or reported

    m_Lock.Enter();
    // A device that did not answer waits behind the others the next time the slots are full.
    if (failed)
        TurnOf(address).Failed(m_Timings.clock(), m_Timings.backoff);
    else
        TurnOf(address).Succeeded();
    // Looked up by key only now, since merges may have replaced the map or dropped the entry
    // during the requests.
    auto found = m_StatusMap.find(key);
    if (found != m_StatusMap.end()) {
        bool changed = false;
        if (settings) {
            found->second.info.interferenceMitigation = settings;
            changed = true;
        }
        if (firmware) {
            found->second.info.firmwareUpdate = firmware;
            changed = true;
        }
        // Done after a failure too: the entry is not asked again while it stays in the map. The
        // back-off affects later waiting entries at this address.
        found->second.state = DeviceApiStatus::state_done;
        if (changed) {
            const Report report = TakeReport();
            // The sink is called without the lock. The map may be replaced meanwhile, so found
            // must not be used once the lock is taken again.
            m_Lock.Leave();
            Deliver(report);
            m_Lock.Enter();
        }
    }
    const std::thread::id self = std::this_thread::get_id();
    for (DeviceApiDownloadThread& element : m_Threads) {
        if (element.thread.get_id() == self && !element.finished) {
            // A thread cannot join itself, so it only marks its element; the next merge or the
            // destructor joins it.
            element.finished = true;
            m_HostTurns.Release(element.hosts);
        }
    }
    // Comes after the slot and the hosts are released. With a limit of one query, this thread
    // would otherwise still fill the only slot and nothing would start.
    StartPendingQueries();
    m_Lock.Leave();
}
