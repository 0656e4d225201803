#pragma once

#include "monitor/CKwelLocalDevice.h"
#include "packet/CPacketTaskScheduler.h"
#include "packet/CPacketTaskSequence.h"
#include "packet/IPacketInterface.h"
#include "report/StatisticsSnapshot.h"
#include "tasks/CReadParameterBlock.h"
#include "tasks/CThunderGetRxToneMaps.h"
#include "tasks/CThunderGetTxToneMaps.h"
#include "tasks/CThunderLinkStatistics.h"

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <ostream>
#include <string>

// Asks every local powerline adapter and every remote adapter behind it for what a
// statistics snapshot records, all adapters side by side: per local adapter, one after
// another, its parameter block, its link statistics (Thunder and Panther) and the transmit
// and receive tone maps towards each of its remote adapters (when the local adapter is a
// Thunder or Panther); per remote adapter its link statistics (Thunder and Panther).
// Nothing waits for a request that failed; the task completes when every request has
// succeeded or given up. It works on a copy of the local adapters taken when it is built,
// so the snapshot shows the network as it was when the collection started.
class CKwelDataCollectionTask : public CPacketTaskSequence<std::shared_ptr<IPacketTask>> {
public:
    typedef std::shared_ptr<IPacketTask> PacketTaskPtr;
    typedef std::list<CKwelLocalDevice> LocalDeviceList;
    typedef StatisticsSnapshot::Link Link;
    // The millisecond clock of the scheduler that runs the adapters side by side.
    typedef std::function<unsigned long()> Clock;

    CKwelDataCollectionTask(IPacketInterface& port, const LocalDeviceList& localDevices,
                            Clock clock = MSCounter());

    const LocalDeviceList& GetLocalDevices() const { return m_localDevices; }

    // What the requests that succeeded returned (the protocols are the caller's).
    StatisticsSnapshot::Results GetResults() const;

    // Appends one snapshot (nothing without local adapters).
    void WriteCollectedData(std::ostream& out, const StatisticsSnapshot::Context& context,
                            const std::map<CMACAddress, std::string>& protocols) const;

private:
    typedef CPacketTaskScheduler<Clock, PacketTaskPtr> Scheduler;
    typedef CPacketTaskSequence<PacketTaskPtr> Sequence;

    static bool IsHomePlugAv(const CKwelDevice& device);
    void AddLocal(IPacketInterface& port, Scheduler& scheduler, const CKwelLocalDevice& local);

    const LocalDeviceList m_localDevices;
    std::map<CMACAddress, std::shared_ptr<HomePlugAvTasks::CReadParameterBlock>> m_parameterBlocks;
    std::map<CMACAddress, std::shared_ptr<HomePlugAvTasks::CThunderLinkStatistics>> m_linkStatistics;
    std::map<Link, std::shared_ptr<HomePlugAvTasks::CThunderGetTxToneMaps>> m_txToneMaps;
    std::map<Link, std::shared_ptr<HomePlugAvTasks::CThunderGetRxToneMaps>> m_rxToneMaps;
};
