#pragma once

#include "ipdevices/CFaqDevice.h"
#include "ipdevices/CIPDeviceMonitor.h"
#include "messages/CNetworkEvent.h"
#include "messages/CSupportInfoGenerateStatus.h"
#include "messages/NetworkEventQueue.h"
#include "mme/GhnTools.h"
#include "monitor/CKwelLocalDevice.h"
#include "packet/CPacketTaskSequence.h"
#include "packet/IPacketInterface.h"
#include "packet/MSCounter.h"
#include "report/CSupportInfoGenerateParams.h"
#include "tasks/IUserOperation.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace HomePlugAvTasks {
class CThunderNetworkProbe;
class CReadParameterBlock;
class CThunderLinkStatistics;
} // namespace HomePlugAvTasks
namespace GhnTasks {
class CSpiritGetAllParams;
}

// One support document on the network worker. Stage one probes the powerline networks and
// asks every device-API device for its support dump, each on a thread of its own; stage
// two reads, one after another, the parameter block and link statistics of every Thunder
// and Panther adapter and the configuration layer of every G.hn adapter; then the HTML page
// and the ZIP archive are written, the status is set ("ok", or "failed" when writing
// failed) and the task pushes itself onto the event queue, once.
//
// Nothing that holds keys is gathered only to be left out of the archive: configuration
// backups of combination devices are not fetched (their download would send the device
// login to whoever answers at the record's address), and a key-holding item that comes
// inside a support dump has its bytes dropped at once. The note member says so.
//
// Destroying the task stops its device threads (within about 100 ms each) and joins them.
// Create it with make_shared: it hands the queue a shared reference to itself.
class CSupportInfoGenerateTask
    : public CPacketTaskSequence<std::shared_ptr<IPacketTask>>,
      public CNetworkEvent<CSupportInfoGenerateStatus, INetworkEvent::eSupportInfoGenerate>,
      public std::enable_shared_from_this<CSupportInfoGenerateTask>,
      public IUserOperation {
public:
    typedef std::list<CKwelLocalDevice> LocalDeviceList;
    typedef std::function<GhnTools::CfgLayerKey(const CMACAddress&)> KeyFunction;
    typedef std::map<CMACAddress, CFaqDevice> FaqDeviceMap; // by powerline MAC
    typedef std::map<CMACAddress, CIPDeviceMonitor::DeviceApiInfo> DeviceApiMap;
    typedef std::map<std::string, std::string> LabelMap; // label -> content

    // Reports the document as failed.
    void ReportFailure() override;

    // What tests shorten or replace.
    struct Options {
        Options();
        std::function<unsigned long()> milliseconds = MSCounter(); // paces the device threads' polling
        std::function<std::time_t()> wall;                         // the time written into the document
        size_t deviceThreads;     // device-API devices asked at once ("deviceapi_query_cap")
        uint64_t maxIpBytes;      // what the device threads may gather in all
        unsigned long deadlineMs; // of one device-API call
    };

    // Called under the network layer lock, which guards the maps and the key function.
    CSupportInfoGenerateTask(NetworkEventQueue& events, IPacketInterface& port,
                             const LocalDeviceList& localDevices, const KeyFunction& keys,
                             const FaqDeviceMap& faqDevices, const DeviceApiMap& deviceApiRecords,
                             const std::set<CMACAddress>& gateways, const CSupportInfoGenerateParams& params,
                             const Options& options = Options());
    ~CSupportInfoGenerateTask() override;
    CSupportInfoGenerateTask(const CSupportInfoGenerateTask&) = delete;
    CSupportInfoGenerateTask& operator=(const CSupportInfoGenerateTask&) = delete;

    // Stage one for one device-API device (its own thread): its support dump, stored under
    // its MAC. True.
    bool GetSupportInfoViaIP(const CMACAddress& mac, bool combination);
    // Appends the stage-two tasks and the generation step; true.
    bool StageOneComplete();
    // Writes the page and the archive, sets the status and pushes the task; true.
    bool GenerationComplete();
    void CreateDeviceTasks(const CMACAddress& nic, const CKwelDevice& device);

    // Throw std::runtime_error when the file cannot be written.
    void WriteHTMLInfoFile() const;
    void WriteZIPArchiveFile() const;

    // What stage one gathered (a copy; for tests).
    std::map<CMACAddress, LabelMap> IpData() const;

private:
    struct IpGathering;
    static bool GatherViaIP(IpGathering& gathering, const CMACAddress& mac,
                            const CIPDeviceMonitor::DeviceApiInfo& record, bool combination);
    void AddDeviceThreads(const std::map<CMACAddress, bool>& combination);

    NetworkEventQueue& m_events;
    IPacketInterface& m_port;
    const LocalDeviceList m_localDevices;
    std::map<CMACAddress, GhnTools::CfgLayerKey> m_keys;
    const FaqDeviceMap m_faqDevices;
    const DeviceApiMap m_deviceApiRecords;
    const std::set<CMACAddress> m_gateways;
    const CSupportInfoGenerateParams m_params;
    const Options m_options;
    // Shared with the device threads, which may outlive this object's members while its
    // base joins them.
    std::shared_ptr<IpGathering> m_pIp;
    std::shared_ptr<HomePlugAvTasks::CThunderNetworkProbe> m_pNetworkProbe;
    std::map<CMACAddress, std::shared_ptr<HomePlugAvTasks::CReadParameterBlock>> m_parameterBlocks;
    std::map<CMACAddress, std::shared_ptr<HomePlugAvTasks::CThunderLinkStatistics>> m_linkStatistics;
    std::map<CMACAddress, std::shared_ptr<GhnTasks::CSpiritGetAllParams>> m_configLayers;
};
