#pragma once

#include "ipdevices/CFaqDevice.h"
#include "ipdevices/CSimpleMdnsSD.h"
#include "messages/NetworkEventQueue.h"
#include "report/CDataCollectionEvent.h"
#include "report/CKwelDataCollectionTask.h"

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>

// One data collection on the network worker: gathers through its internal task what a
// statistics snapshot records of every powerline adapter, then pushes itself onto the
// network layer's event queue as the data-collection event. The hub then has it append
// the snapshot and the history block; both writers only read results that no one changes
// any more. Create it with make_shared: it hands the queue a shared reference to itself.
class CDataCollectionTask : public CPacketTaskSequence<std::shared_ptr<IPacketTask>>,
                            public CDataCollectionEvent,
                            public std::enable_shared_from_this<CDataCollectionTask> {
public:
    typedef std::map<CMACAddress, CFaqDevice> FaqDeviceMap;             // by powerline MAC
    typedef std::map<CMACAddress, CSimpleMdnsSD::Device> MdnsDeviceMap; // by MAC

    // The internal collection, with the writer of the history block.
    class CInternalCollectTask : public CKwelDataCollectionTask {
    public:
        using CKwelDataCollectionTask::CKwelDataCollectionTask;
        void WriteSupportHistory(std::ostream& out, std::time_t now) const;
        static void WriteSupportHistoryEntry(std::ostream& out, const CKwelInternDevice& device);
    };

    // The clocks: milliseconds for the requests, wall-clock seconds for what is written.
    struct Clocks {
        CKwelDataCollectionTask::Clock milliseconds = MSCounter();
        std::function<std::time_t()> wall = [] { return std::time(nullptr); };
    };

    // Called under the network layer lock, which guards the two device maps.
    CDataCollectionTask(NetworkEventQueue& events, IPacketInterface& port,
                        const CKwelDataCollectionTask::LocalDeviceList& localDevices,
                        const FaqDeviceMap& faqDevices, const MdnsDeviceMap& mdnsDevices);
    CDataCollectionTask(NetworkEventQueue& events, IPacketInterface& port,
                        const CKwelDataCollectionTask::LocalDeviceList& localDevices,
                        const FaqDeviceMap& faqDevices, const MdnsDeviceMap& mdnsDevices,
                        const Clocks& clocks);

    // The words by which the adapter is also reached over IP, in ascending order and each
    // once: "deviceapi", "faq", "mdns", "plcnetapi"; empty when it is not known over IP.
    static std::string GetAdditionalProtocols(const CMACAddress& mac, const FaqDeviceMap& faqDevices,
                                              const MdnsDeviceMap& mdnsDevices);

    // Pushes the task onto the event queue; true.
    bool CollectComplete();

    void WriteCollectedData(std::ostream& out, const std::string& installationId,
                            const std::string& vendor) const override;
    void WriteSupportHistory(std::ostream& out) const override;

    // The texts of a snapshot; the support document uses the same.
    static std::string GetTimeStamp();
    static std::string GetUniqueId(const CMACAddress& mac, const std::string& installationId);
    static std::string GetOperatingSystem();
    static std::string GetLanguage();
    static std::string GetLocation();

private:
    NetworkEventQueue& m_events;
    std::map<CMACAddress, std::string> m_protocols; // MAC -> "<protocols>...</protocols>"
    std::shared_ptr<CInternalCollectTask> m_collect;
    const std::function<std::time_t()> m_wallClock;
};
