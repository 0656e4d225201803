/*
 * Runs one collection and then delivers itself as the event that writes the results. The
 * constructor turns the IP device maps into protocol texts and queues two steps: the internal
 * collection, then CollectComplete, which pushes a shared reference to this object onto the event
 * queue. The writers combine the stored protocols, the internal task's results and the wall clock.
 * They belong after that push, since until then the requests may still be changing what they read.
 */
#include "report/CDataCollectionTask.h"

#include "packet/CFunctionTask.h"
#include "report/KwelHistory.h"
#include "report/ReportText.h"

#include <set>

// Passes on the device list and not the answers to the requests, so the block does not depend on
// which requests succeeded.
void CDataCollectionTask::CInternalCollectTask::WriteSupportHistory(std::ostream& out,
                                                                    std::time_t now) const {
    KwelHistory::WriteSupportHistory(out, GetLocalDevices(), now);
}

void CDataCollectionTask::CInternalCollectTask::WriteSupportHistoryEntry(std::ostream& out,
                                                                         const CKwelInternDevice& device) {
    KwelHistory::WriteSupportHistoryEntry(out, device);
}

CDataCollectionTask::CDataCollectionTask(NetworkEventQueue& events, IPacketInterface& port,
                                         const CKwelDataCollectionTask::LocalDeviceList& localDevices,
                                         const FaqDeviceMap& faqDevices, const MdnsDeviceMap& mdnsDevices)
    : CDataCollectionTask(events, port, localDevices, faqDevices, mdnsDevices, Clocks()) {}

CDataCollectionTask::CDataCollectionTask(NetworkEventQueue& events, IPacketInterface& port,
                                         const CKwelDataCollectionTask::LocalDeviceList& localDevices,
                                         const FaqDeviceMap& faqDevices, const MdnsDeviceMap& mdnsDevices,
                                         const Clocks& clocks)
    : m_events(events), m_wallClock(clocks.wall) {
    // An adapter without any such word gets no entry, so a missing key means not known over IP.
    // The two maps are read only during construction, while the caller holds their lock; later
    // only the finished texts are used.
    const auto note = [&](const CMACAddress& mac) {
        const std::string words = GetAdditionalProtocols(mac, faqDevices, mdnsDevices);
        if (!words.empty())
            m_protocols[mac] = "<protocols>" + words + "</protocols>";
    };
    for (const CKwelLocalDevice& local : localDevices) {
        note(local.GetAddress());
        for (const CKwelRemoteDevice& remote : local.GetRemoteDevices())
            note(remote.GetAddress());
    }
    m_collect = std::make_shared<CInternalCollectTask>(port, localDevices, clocks.milliseconds);
    AppendBlindTask(m_collect);
    // The step captures a plain pointer: shared_from_this does not work yet inside a constructor,
    // and a shared reference held by the task's own step would keep the task alive for ever.
    AppendTask(std::make_shared<CFunctionTask>([this] { return CollectComplete(); }));
}

std::string CDataCollectionTask::GetAdditionalProtocols(const CMACAddress& mac,
                                                        const FaqDeviceMap& faqDevices,
                                                        const MdnsDeviceMap& mdnsDevices) {
    // The set sorts the words and drops repeats: an adapter found both ways, with a device API
    // path in each, gives "deviceapi faq mdns".
    std::set<std::string> words;
    const auto faq = faqDevices.find(mac);
    if (faq != faqDevices.end()) {
        words.insert("faq");
        if (!faq->second.GetStatusValue("status.deviceapi.path").empty())
            words.insert("deviceapi");
        if (!faq->second.GetStatusValue("status.plcnetapi.path").empty())
            words.insert("plcnetapi");
    }
    const auto mdns = mdnsDevices.find(mac);
    if (mdns != mdnsDevices.end()) {
        words.insert("mdns");
        if (!mdns->second.GetTxtValue("deviceapi:path", "").empty())
            words.insert("deviceapi");
        if (!mdns->second.GetTxtValue("plcnetapi:path", "").empty())
            words.insert("plcnetapi");
    }
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

bool CDataCollectionTask::CollectComplete() {
    // Needs a shared_ptr that already owns the task, otherwise shared_from_this throws. The queued
    // pointer shares that ownership, so the task outlives its creator's reference.
    m_events.push(std::static_pointer_cast<INetworkEvent>(shared_from_this()));
    return true;
}

void CDataCollectionTask::WriteCollectedData(std::ostream& out, const std::string& installationId,
                                             const std::string& vendor) const {
    StatisticsSnapshot::Context context;
    context.time = ReportText::SnapshotTime(m_wallClock());
    context.platform = GetOperatingSystem();
    context.language = GetLanguage();
    context.location = GetLocation();
    context.vendor = vendor;
    // Captures a copy of the installation id, so the function does not depend on the caller's
    // string.
    context.adapterId = [installationId](const CMACAddress& mac) { return GetUniqueId(mac, installationId); };
    m_collect->WriteCollectedData(out, context, m_protocols);
}

void CDataCollectionTask::WriteSupportHistory(std::ostream& out) const {
    m_collect->WriteSupportHistory(out, m_wallClock());
}

std::string CDataCollectionTask::GetTimeStamp() {
    // Being static, this reads the system clock and not the clock given to the constructor.
    return ReportText::SnapshotTime(std::time(nullptr));
}

std::string CDataCollectionTask::GetUniqueId(const CMACAddress& mac, const std::string& installationId) {
    return ReportText::AdapterId(mac, installationId);
}

std::string CDataCollectionTask::GetOperatingSystem() {
    return ReportText::OperatingSystemText();
}

std::string CDataCollectionTask::GetLanguage() {
    return ReportText::LanguageText();
}

std::string CDataCollectionTask::GetLocation() {
    return "Unknown";
}
