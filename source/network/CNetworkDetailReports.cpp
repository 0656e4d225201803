#include "network/CNetworkDetail.h"

#include "report/CDataCollectionTask.h"
#include "report/CSupportInfoGenerateTask.h"

// The two reports run as tasks on the worker, paced by the layer's clock, and read the
// layer's lists and maps while they are built, under the lock.

void CNetwork::Detail::DataCollection() {
    util::CCriticalSectionLocker lock(m_Lock);
    CDataCollectionTask::Clocks clocks;
    clocks.milliseconds = Counter{m_Clock};
    StartTask(std::make_shared<CDataCollectionTask>(m_Events, *m_pPacketInterface,
                                                    m_pMonitor->GetLocalDevices(), m_FaqByPowerlineMac,
                                                    m_MdnsByMac, clocks),
              INetworkEvent::eNone);
}

void CNetwork::Detail::SupportInfoGenerate(const CSupportInfoGenerateParams& params) {
    util::CCriticalSectionLocker lock(m_Lock);
    CSupportInfoGenerateTask::Options options;
    options.milliseconds = Counter{m_Clock};
    // The task asks for the keys only while it is built, under this lock.
    const auto keys = [this](const CMACAddress& mac) { return GetCfgLayerKey(mac); };
    StartTask(std::make_shared<CSupportInfoGenerateTask>(
                  m_Events, *m_pPacketInterface, m_pMonitor->GetLocalDevices(), keys, m_FaqByPowerlineMac,
                  m_DeviceApiByMac, m_Gateways, params, options),
              INetworkEvent::eNone);
}
