/*
 * Runs the making of a support document as a task sequence that extends itself. The constructor
 * queues the network probe, the device-API lanes and a step that starts stage two; that step
 * queues the reads for each powerline adapter and, last, the step that writes both files. Stage
 * two is built late because what it reads depends on the dumps that stage one brought in. Device
 * threads touch just the shared gathering state, whose maps and counters are guarded by its lock.
 * Whoever waits for the document learns the outcome from the event pushed at the end, after the
 * status has been set.
 */
#include "report/CSupportInfoGenerateTask.h"

#include "ipdevices/DeviceAPI.h"
#include "ipdevices/IpDeviceLimits.h"
#include "log/debug.h"
#include "packet/CAsyncFuntionTask.h"
#include "packet/CFunctionTask.h"
#include "packet/CPacketTaskScheduler.h"
#include "report/CDataCollectionTask.h"
#include "report/SupportHtmlPage.h"
#include "report/SupportZipArchive.h"
#include "tasks/CReadParameterBlock.h"
#include "tasks/CSpiritGetAllParams.h"
#include "tasks/CThunderLinkStatistics.h"
#include "tasks/CThunderNetworkProbe.h"
#include "util/CCriticalSection.h"
#include "util/CSecureBytes.h"
#include "util/TextEscape.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

namespace {

using PacketTaskPtr = std::shared_ptr<IPacketTask>;
using Sequence = CPacketTaskSequence<PacketTaskPtr>;

// Labels of a support dump whose content holds keys and never goes into the archive.
const char* const kKeyHoldingLabels[] = {"tebraconfig", "configlayer"};

// Overwrites before clearing, because clear() alone sets the length to zero and leaves the old
// characters in the buffer. In a map the emptied string stays under its label, so the label can
// still be reported.
void Wipe(std::string& bytes) {
    if (!bytes.empty())
        util::SecureWipe(&bytes[0], bytes.size());
    bytes.clear();
}

bool IsHomePlugAv(const CKwelDevice& device) {
    return device.GetType() == CKwelDevice::eTypeThunder || device.GetType() == CKwelDevice::eTypePanther;
}

// A parameter block from a support dump that the archive can hold with its key removed.
bool IsArchivableBlock(const std::string& content) {
    // A trial run of the archive's key removal: the verdict counts and the cleaned copy is
    // dropped.
    util::CSecureBytes read(content.begin(), content.end()), clean;
    return SupportZipArchive::WithoutKeys(read, clean);
}

} // namespace

// The task and each device thread hold this through a shared pointer. The stop flag is atomic
// because threads read it without the lock; the two limits need no lock because they are set
// before the first device thread is created.
struct CSupportInfoGenerateTask::IpGathering {
    util::CCriticalSection lock;
    std::map<CMACAddress, LabelMap> data; // under the lock
    std::vector<std::string> notGathered; // under the lock
    uint64_t bytes = 0;                   // under the lock
    std::atomic<bool> stop{false};
    uint64_t maxBytes = 0;
    unsigned long deadlineMs = 0;
};

// At least one device thread is kept even if the setting is 0, since zero lanes would make the
// distribution in AddDeviceThreads divide by zero. The default limit for gathered data is 64 MiB,
// that is 67108864 bytes.
CSupportInfoGenerateTask::Options::Options()
    : wall([] { return std::time(nullptr); }),
      deviceThreads(std::max<size_t>(1, IpDeviceLimits::FromSettings().deviceApiQueries)),
      maxIpBytes(64ull * 1024 * 1024), deadlineMs(kHttpRequestDeadlineMs) {}

CSupportInfoGenerateTask::CSupportInfoGenerateTask(
    NetworkEventQueue& events, IPacketInterface& port, const LocalDeviceList& localDevices,
    const KeyFunction& keys, const FaqDeviceMap& faqDevices, const DeviceApiMap& deviceApiRecords,
    const std::set<CMACAddress>& gateways, const CSupportInfoGenerateParams& params, const Options& options)
    : m_events(events), m_port(port), m_localDevices(localDevices), m_faqDevices(faqDevices),
      m_deviceApiRecords(deviceApiRecords), m_gateways(gateways), m_params(params), m_options(options),
      m_pIp(std::make_shared<IpGathering>()) {
    debug("[support] execute support info generate task\n");
    m_pIp->maxBytes = options.maxIpBytes;
    m_pIp->deadlineMs = options.deadlineMs;
    std::map<CMACAddress, bool> combination;
    // Keys are fetched now and stored, so stage two can work without calling the key function
    // again. An adapter that appears behind two local adapters is asked for once, and the
    // combination flag found first stays.
    const auto note = [&](const CKwelInternDevice& device) {
        if (m_keys.count(device.GetAddress()) == 0)
            m_keys.emplace(device.GetAddress(), keys(device.GetAddress()));
        combination.emplace(device.GetAddress(), IsComboDevice(device));
    };
    for (const CKwelLocalDevice& local : m_localDevices) {
        note(local);
        for (const CKwelRemoteDevice& remote : local.GetRemoteDevices())
            note(remote);
    }
    m_pNetworkProbe = std::make_shared<HomePlugAvTasks::CThunderNetworkProbe>(port);
    AppendBlindTask(m_pNetworkProbe);
    AddDeviceThreads(combination);
    // The closure holds a bare pointer: shared_from_this() does not work while the object is under
    // construction, and an owning pointer inside the task's own sequence would keep the task alive
    // through itself.
    AppendTask(std::make_shared<CFunctionTask>([this] { return StageOneComplete(); }));
}

CSupportInfoGenerateTask::~CSupportInfoGenerateTask() {
    // The base joins the device threads after this body: end their calls first.
    m_pIp->stop = true;
}

// Spreads the devices over a fixed number of lanes in turn. With 5 devices and 2 lanes, the first
// lane gets devices 1, 3 and 5 and the second gets 2 and 4; inside a lane they follow one another,
// so the lane count is the number asked at once. The early return for an empty map also keeps the
// modulo below from dividing by zero.
void CSupportInfoGenerateTask::AddDeviceThreads(const std::map<CMACAddress, bool>& combination) {
    if (m_deviceApiRecords.empty())
        return;
    // The devices are served side by side, but never more at once than the device-API
    // query cap: the records come from the home network, which may announce many.
    auto scheduler = std::make_shared<CPacketTaskScheduler<std::function<unsigned long()>, PacketTaskPtr>>(
        m_options.milliseconds);
    std::vector<std::shared_ptr<Sequence>> lanes(
        std::min(m_options.deviceThreads, m_deviceApiRecords.size()));
    for (auto& lane : lanes) {
        lane = std::make_shared<Sequence>();
        scheduler->AddTask(lane);
    }
    size_t next = 0;
    for (const auto& entry : m_deviceApiRecords) {
        // A device-API record may belong to a MAC that is not among the known powerline adapters;
        // it then counts as no combination device.
        const auto combo = combination.find(entry.first);
        const bool isCombination = combo != combination.end() && combo->second;
        // The thread owns what it uses: it may still run while this object is destroyed.
        lanes[next++ % lanes.size()]->AppendBlindTask(std::make_shared<CAsyncFuntionTask>(
            [gathering = m_pIp, mac = entry.first, record = entry.second, isCombination] {
                return GatherViaIP(*gathering, mac, record, isCombination);
            }));
    }
    // The scheduler with all its lanes is one step of the outer sequence, so the stage-two step
    // queued after it comes once the lanes are done.
    AppendBlindTask(scheduler);
}

// Runs the same gathering as the lanes, but on the calling thread. A MAC without a device-API
// record stores nothing and still gives true.
bool CSupportInfoGenerateTask::GetSupportInfoViaIP(const CMACAddress& mac, bool combination) {
    const auto record = m_deviceApiRecords.find(mac);
    if (record == m_deviceApiRecords.end())
        return true;
    return GatherViaIP(*m_pIp, mac, record->second, combination);
}

// A static method that works on what it is handed, so it does not depend on the task object still
// being whole. The slow network call runs without the lock; the lock is taken just to account for
// and store the result. Once stop is set, a device whose turn comes later makes no call and stores
// an empty entry.
bool CSupportInfoGenerateTask::GatherViaIP(IpGathering& gathering, const CMACAddress& mac,
                                           const CIPDeviceMonitor::DeviceApiInfo& record, bool combination) {
    try {
        const std::string mac12 = mac.ToString("");
        const std::string address = record.address.ToString();
        LabelMap items;
        if (!gathering.stop && DeviceAPI::IsSupportInfoDumpSupported(record))
            DeviceAPI::GetSupportInfoDump(record, items,
                                          DeviceRequestLimits{&gathering.stop, gathering.deadlineMs});
        // Key-holding items stay out of the archive: their bytes go at once, their labels
        // remain so that the note names them.
        for (const char* label : kKeyHoldingLabels) {
            const auto item = items.find(label);
            if (item != items.end())
                Wipe(item->second);
        }
        std::vector<std::string> notGathered;
        // A configuration backup that came inside the dump has been emptied above but keeps its
        // label, so the count is 1 and this note is not added.
        if (combination && items.count("tebraconfig") == 0) {
            debug("[support] download tebraconfig %s %s skipped: a configuration backup holds keys and stays "
                  "out of the archive\n",
                  mac12.c_str(), address.c_str());
            notGathered.push_back(mac12 + ".cfd: configuration backup of a combination device, not fetched "
                                          "because it holds keys");
        }
        // Counted after the key-holding items were emptied: a "pib" item of 1000 bytes adds 1003,
        // while an emptied "configlayer" adds the 11 bytes of its label.
        uint64_t size = 0;
        for (const auto& item : items)
            size += item.first.size() + item.second.size();

        // The check and the addition need the same lock, or two threads could each find room and
        // together exceed the limit. With 60 of 64 MiB used, a dump of 5 MiB is dropped whole and
        // not counted, and a later one of exactly 4 MiB still fits.
        util::CCriticalSectionLocker lock(gathering.lock);
        if (gathering.bytes + size > gathering.maxBytes) {
            debug(
                "[support] support dump of %s %s left out: it would take the gathered data past %llu bytes\n",
                mac12.c_str(), address.c_str(), static_cast<unsigned long long>(gathering.maxBytes));
            notGathered.push_back("support dump of " + mac12 + ": more than the archive takes from devices");
            for (auto& item : items)
                Wipe(item.second);
            items.clear();
        } else {
            gathering.bytes += size;
        }
        gathering.data[mac] = std::move(items);
        gathering.notGathered.insert(gathering.notGathered.end(), notGathered.begin(), notGathered.end());
    } catch (const std::exception& e) {
        // The exception ends here and the result stays true, so a failing device costs its own
        // dump and not the document.
        debug("[support] support dump of %s failed: %s\n", mac.ToString("").c_str(),
              util::EscapeForLog(e.what()).c_str());
    }
    return true;
}

// Runs as a step of the sequence it extends. Remote adapters are read through the network card of
// the local adapter they sit behind. The writing step must be appended last, because it uses the
// results of the reads queued before it.
bool CSupportInfoGenerateTask::StageOneComplete() {
    debug("[support] stage one complete, generating remaining plc specific tasks\n");
    for (const CKwelLocalDevice& local : m_localDevices) {
        CreateDeviceTasks(local.GetNICAddress(), local);
        for (const CKwelRemoteDevice& remote : local.GetRemoteDevices())
            CreateDeviceTasks(local.GetNICAddress(), remote);
    }
    AppendTask(std::make_shared<CFunctionTask>([this] { return GenerationComplete(); }));
    return true;
}

// Chooses the reads by adapter type; a device of another type gets none. If the same MAC is passed
// twice, both reads are queued and the result maps keep the later one.
void CSupportInfoGenerateTask::CreateDeviceTasks(const CMACAddress& nic, const CKwelDevice& device) {
    const CMACAddress& mac = device.GetAddress();
    bool pibFromDump = false;
    {
        util::CCriticalSectionLocker lock(m_pIp->lock);
        // The lookup creates an empty entry for an adapter without a dump, which
        // WriteZIPArchiveFile filters out again. The reference is used just inside this block,
        // while the lock is held; the flag carries the answer out.
        const LabelMap& items = m_pIp->data[mac];
        const auto pib = items.find("pib");
        // A dumped block that the archive cannot hold without its key is read afresh.
        pibFromDump = pib != items.end() && IsArchivableBlock(pib->second);
    }
    if (IsHomePlugAv(device)) {
        if (pibFromDump) {
            debug("[support] skip pib for %s, because we already got this via deviceapi\n",
                  mac.ToString("").c_str());
        } else {
            auto read = std::make_shared<HomePlugAvTasks::CReadParameterBlock>(m_port, nic, device);
            AppendBlindTask(read);
            m_parameterBlocks[mac] = read;
        }
        auto statistics =
            std::make_shared<HomePlugAvTasks::CThunderLinkStatistics>(m_port, nic, mac, CMACAddress::Null());
        AppendBlindTask(statistics);
        m_linkStatistics[mac] = statistics;
    } else if (device.GetType() == CKwelDevice::eTypeSpirit) {
        // Always read: a configuration-layer dump of the device API is raw and stays out of
        // the archive, while this read is archived with its secrets masked.
        const auto key = m_keys.find(mac);
        // The constructor stored a key for each adapter that StageOneComplete passes in; the
        // default key serves a device that was not in its list.
        auto read = std::make_shared<GhnTasks::CSpiritGetAllParams>(
            m_port, nic, mac, key != m_keys.end() ? key->second : GhnTools::CfgLayerKey());
        AppendBlindTask(read);
        m_configLayers[mac] = read;
    }
}

// The file names and the good status are set after both files are written, so an exception from
// either leaves a failed status. Wiping and the push follow in both cases, and the push comes last
// so that the receiver finds the status settled.
bool CSupportInfoGenerateTask::GenerationComplete() {
    debug("[support] support info generation complete\n");
    try {
        WriteHTMLInfoFile();
        WriteZIPArchiveFile();
        setHTMLFile(m_params.htmlFile);
        setZIPFile(m_params.zipFile);
        setResultOK();
    } catch (const std::exception& e) {
        debug("[support] support document not written: %s\n", util::EscapeForLog(e.what()).c_str());
        setResultFailed();
    }
    {
        // The dumps are in the archive now; keep no key-holding bytes in memory.
        util::CCriticalSectionLocker lock(m_pIp->lock);
        for (auto& device : m_pIp->data)
            for (auto& item : device.second)
                Wipe(item.second);
    }
    m_events.push(std::static_pointer_cast<INetworkEvent>(shared_from_this()));
    return true;
}

// Ends the task as GenerationComplete does, status first and push second, but writes no file.
void CSupportInfoGenerateTask::ReportFailure() {
    setResultFailed();
    m_events.push(std::static_pointer_cast<INetworkEvent>(shared_from_this()));
}

void CSupportInfoGenerateTask::WriteHTMLInfoFile() const {
    SupportHtmlPage::Data data;
    data.now = m_options.wall();
    data.platform = CDataCollectionTask::GetOperatingSystem();
    data.location = CDataCollectionTask::GetLocation();
    data.language = CDataCollectionTask::GetLanguage();
    data.localDevices = m_localDevices;
    data.faqDevices = m_faqDevices;
    data.deviceApiRecords = m_deviceApiRecords;
    data.gateways = m_gateways;
    data.historyPrevious = m_params.historyPrevious;
    data.historyCurrent = m_params.historyCurrent;
    if (m_pNetworkProbe)
        for (const auto& response : m_pNetworkProbe->GetResponses()) {
            SupportHtmlPage::ProbeAnswer& answer = data.probeAnswers[response.first];
            answer.assocState = response.second.assocState;
            answer.snid = response.second.snid;
            answer.networks = response.second.networks;
        }
    // True as soon as one read was queued, even if it failed. This lets the page tell statistics
    // that were not asked for from those that brought no answer, which have no entry in the map.
    data.linkStatisticsRequested = !m_linkStatistics.empty();
    for (const auto& entry : m_linkStatistics) {
        HomePlugAvTasks::CThunderLinkStatistics& task = *entry.second;
        if (!task.Complete() || !task.Successful())
            continue;
        StatisticsSnapshot::LinkStatistics& statistics = data.linkStatistics[entry.first];
        statistics.tx = task.GetResults().tx;
        statistics.rx = task.GetResults().rx;
    }
    SupportHtmlPage::WriteHTMLInfoFile(m_params.htmlFile, data);
}

// Collects copies first and writes afterwards, so the lock is not held during the file work. Reads
// that did not finish or did not succeed are left out.
void CSupportInfoGenerateTask::WriteZIPArchiveFile() const {
    SupportZipArchive::Data data;
    data.now = m_options.wall();
    for (const CKwelLocalDevice& local : m_localDevices) {
        data.adapters.push_back(local.GetAddress());
        for (const CKwelRemoteDevice& remote : local.GetRemoteDevices())
            data.adapters.push_back(remote.GetAddress());
    }
    {
        util::CCriticalSectionLocker lock(m_pIp->lock);
        // Empty entries come from devices without a dump and from dumps dropped for size. The
        // insert copies, so these strings and the originals are wiped separately, the originals in
        // GenerationComplete.
        for (const auto& device : m_pIp->data)
            if (!device.second.empty())
                data.ipData.insert(device);
        data.notGathered = m_pIp->notGathered;
    }
    for (const auto& entry : m_parameterBlocks)
        if (entry.second->Complete() && entry.second->Successful())
            data.parameterBlocks[entry.first] = entry.second->GetParameterBlock();
    for (const auto& entry : m_configLayers) {
        GhnTasks::CSpiritGetAllParams& task = *entry.second;
        if (!task.Complete() || !task.Successful())
            continue;
        std::map<std::string, std::string>& parameters = data.configLayers[entry.first];
        for (const auto& parameter : task.GetParams())
            parameters[parameter.first] = parameter.second.to_string();
    }
    // The copies hold network keys and configuration-layer secrets: gone once written.
    const auto wipe = [&data] {
        for (auto& device : data.ipData)
            for (auto& item : device.second)
                Wipe(item.second);
        for (auto& device : data.configLayers)
            for (auto& parameter : device.second)
                Wipe(parameter.second);
    };
    // The copies are wiped on both paths. The bare throw passes on the original exception, which
    // GenerationComplete turns into the failed status.
    try {
        SupportZipArchive::WriteZIPArchiveFile(m_params, data);
    } catch (...) {
        wipe();
        throw;
    }
    wipe();
}

// The returned copy is made before the lock is released. After GenerationComplete the labels are
// still there, but their contents are empty.
std::map<CMACAddress, CSupportInfoGenerateTask::LabelMap> CSupportInfoGenerateTask::IpData() const {
    util::CCriticalSectionLocker lock(m_pIp->lock);
    return m_pIp->data;
}
