/*
 * Asks powerline adapters for parameter blocks, link statistics and tone maps and turns the
 * answers into the results of a statistics snapshot. The constructor arranges the requests in
 * sequences under one scheduler and also files each request task in a map by adapter or link. Once
 * the sequences have run, GetResults walks those maps and copies out what succeeded, and
 * WriteCollectedData adds the protocols and hands everything to the snapshot writer. A request
 * that failed or did not finish leaves no entry.
 */
#include "report/CKwelDataCollectionTask.h"

#include <utility>

namespace {

// Keeps the order and number of the carriers, one byte each. The cast goes through unsigned char,
// so a signed char of -1 would come out as 255.
template <class Carriers>
std::vector<uint8_t> Values(const Carriers& carriers) {
    std::vector<uint8_t> values;
    values.reserve(carriers.size());
    for (const auto& carrier : carriers)
        values.push_back(static_cast<unsigned char>(carrier));
    return values;
}

// Fills only what both directions report. The guard interval and the AGC averages exist for Rx
// alone; a Tx slot keeps the initial values of those fields.
template <class Data>
StatisticsSnapshot::ToneMapSlot CommonSlot(const Data& data) {
    StatisticsSnapshot::ToneMapSlot slot;
    slot.carriersStream0 = Values(data.carriersStream0);
    slot.carriersStream1 = Values(data.carriersStream1);
    slot.precodingMatrixGrouping = data.precodingMatrixGrouping;
    slot.precodingMatrixPsi = data.precodingMatrixPsi;
    slot.precodingMatrixTheta = data.precodingMatrixTheta;
    return slot;
}

StatisticsSnapshot::ToneMapSlot Slot(const HomePlugAvTasks::CThunderGetTxToneMaps::ToneMapData& data) {
    return CommonSlot(data);
}

StatisticsSnapshot::ToneMapSlot Slot(const HomePlugAvTasks::CThunderGetRxToneMaps::ToneMapData& data) {
    StatisticsSnapshot::ToneMapSlot slot = CommonSlot(data);
    slot.guardIntervalLength = data.guardIntervalLength;
    slot.averageAgcStream0 = data.averageAgcStream0;
    slot.averageAgcStream1 = data.averageAgcStream1;
    return slot;
}

// The tone maps of the tasks that succeeded.
template <class Task>
std::map<StatisticsSnapshot::Link, StatisticsSnapshot::ToneMaps>
ToneMapsOf(const std::map<StatisticsSnapshot::Link, std::shared_ptr<Task>>& tasks) {
    std::map<StatisticsSnapshot::Link, StatisticsSnapshot::ToneMaps> results;
    for (const auto& entry : tasks) {
        Task& task = *entry.second;
        // Checked before the map is indexed, because indexing creates the entry: a failed link
        // stays absent, while a link that answered without any slot appears with an empty slot
        // list.
        if (!task.Complete() || !task.Successful())
            continue;
        StatisticsSnapshot::ToneMaps& maps = results[entry.first];
        maps.v1 = task.IsV1ToneMap();
        maps.mimo = task.IsMimoToneMap();
        for (const auto& data : task.GetToneMapData())
            maps.slots.push_back(Slot(data));
    }
    return results;
}

} // namespace

CKwelDataCollectionTask::CKwelDataCollectionTask(IPacketInterface& port, const LocalDeviceList& localDevices,
                                                 Clock clock)
    : m_localDevices(localDevices) {
    auto scheduler = std::make_shared<Scheduler>(std::move(clock));
    // The scheduler is appended while still empty; it is shared, so the sequences that AddLocal
    // adds afterwards go into the same object.
    AppendBlindTask(scheduler);
    for (const CKwelLocalDevice& local : m_localDevices)
        AddLocal(port, *scheduler, local);
}

bool CKwelDataCollectionTask::IsHomePlugAv(const CKwelDevice& device) {
    return device.GetType() == CKwelDevice::eTypeThunder || device.GetType() == CKwelDevice::eTypePanther;
}

// The local adapter's sequence also carries the tone-map requests for its remotes; a remote's own
// sequence holds at most its link statistics. For example, a HomePlug AV local adapter with two
// such remotes gives three sequences: one of six tasks (block read, link statistics, Tx and Rx for
// each remote) and two of one task.
void CKwelDataCollectionTask::AddLocal(IPacketInterface& port, Scheduler& scheduler,
                                       const CKwelLocalDevice& local) {
    const CMACAddress& host = local.GetNICAddress();
    auto localSequence = std::make_shared<Sequence>();
    scheduler.AddTask(localSequence);

    // Adapters of other families fail this read at once.
    auto read = std::make_shared<HomePlugAvTasks::CReadParameterBlock>(port, host, local);
    localSequence->AppendBlindTask(read);
    m_parameterBlocks[local.GetAddress()] = read;

    if (IsHomePlugAv(local)) {
        auto statistics = std::make_shared<HomePlugAvTasks::CThunderLinkStatistics>(
            port, host, local.GetAddress(), CMACAddress::Null());
        localSequence->AppendBlindTask(statistics);
        m_linkStatistics[local.GetAddress()] = statistics;
    }
    for (const CKwelRemoteDevice& remote : local.GetRemoteDevices()) {
        auto remoteSequence = std::make_shared<Sequence>();
        scheduler.AddTask(remoteSequence);
        if (IsHomePlugAv(remote)) {
            auto statistics = std::make_shared<HomePlugAvTasks::CThunderLinkStatistics>(
                port, host, remote.GetAddress(), CMACAddress::Null());
            remoteSequence->AppendBlindTask(statistics);
            // Keyed by the remote's MAC alone: if two local adapters list the same remote, the
            // task added last supplies its statistics.
            m_linkStatistics[remote.GetAddress()] = statistics;
        }
        // Tone maps are read from the local adapter: its family decides.
        if (!IsHomePlugAv(local))
            continue;
        // The order is local adapter first, then remote. Both tone-map tables use this same key,
        // so the Tx and Rx maps of a pair can be matched.
        const Link link(local.GetAddress(), remote.GetAddress());
        auto tx = std::make_shared<HomePlugAvTasks::CThunderGetTxToneMaps>(port, host, local.GetAddress(),
                                                                           remote.GetAddress());
        localSequence->AppendBlindTask(tx);
        m_txToneMaps[link] = tx;
        auto rx = std::make_shared<HomePlugAvTasks::CThunderGetRxToneMaps>(port, host, local.GetAddress(),
                                                                           remote.GetAddress());
        localSequence->AppendBlindTask(rx);
        m_rxToneMaps[link] = rx;
    }
}

StatisticsSnapshot::Results CKwelDataCollectionTask::GetResults() const {
    StatisticsSnapshot::Results results;
    for (const CKwelLocalDevice& local : m_localDevices) {
        const auto read = m_parameterBlocks.find(local.GetAddress());
        if (read != m_parameterBlocks.end() && read->second->Complete() && read->second->Successful())
            results.keyStates[local.GetAddress()] =
                StatisticsSnapshot::KeyState(local.GetType(), read->second->GetParameterBlock());
    }
    for (const auto& entry : m_linkStatistics) {
        HomePlugAvTasks::CThunderLinkStatistics& task = *entry.second;
        if (!task.Complete() || !task.Successful())
            continue;
        StatisticsSnapshot::LinkStatistics& statistics = results.linkStatistics[entry.first];
        statistics.tx = task.GetResults().tx;
        statistics.rx = task.GetResults().rx;
    }
    results.txToneMaps = ToneMapsOf(m_txToneMaps);
    results.rxToneMaps = ToneMapsOf(m_rxToneMaps);
    return results;
}

void CKwelDataCollectionTask::WriteCollectedData(std::ostream& out,
                                                 const StatisticsSnapshot::Context& context,
                                                 const std::map<CMACAddress, std::string>& protocols) const {
    StatisticsSnapshot::Results results = GetResults();
    // GetResults leaves the protocols unset, because they come from the caller and not from any
    // request made here.
    results.protocols = protocols;
    StatisticsSnapshot::WriteCollectedData(out, m_localDevices, results, context);
}
