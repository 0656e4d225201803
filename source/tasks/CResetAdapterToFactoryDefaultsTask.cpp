#include "tasks/CResetAdapterToFactoryDefaultsTask.h"

#include "tasks/CResetToFactory.h"
#include "tasks/CSpiritResetToFactory.h"

CResetAdapterToFactoryDefaultsTask::CResetAdapterToFactoryDefaultsTask(
    NetworkEventQueue& events, Callback callback, IPacketInterface& port, const CMACAddress& host,
    const CKwelDevice& device, const GhnTools::CfgLayerKey& key)
    : CUserOperationTask(events, CResetAdapterToFactoryDefaultsStatus(device.GetAddress())),
      m_callback(std::move(callback)), m_device(device) {
    if (device.GetType() == CKwelDevice::eTypeSpirit)
        m_inner = std::make_shared<GhnTasks::CSpiritResetToFactory>(port, host, device.GetAddress(), key);
    else
        m_inner = std::make_shared<HomePlugAvTasks::CResetToFactory>(port, host, device);
    AppendBlindTask(m_inner);
    AppendHandler(&CResetAdapterToFactoryDefaultsTask::ResetComplete);
}

// A G.hn adapter whose reset request was never sent or never confirmed has not been reset:
// like every other family it reports "timeout" and stays in the lists.
bool CResetAdapterToFactoryDefaultsTask::ResetComplete() {
    if (SetResultOf(*m_inner) && m_callback)
        m_callback(m_device.GetAddress());
    PushEvent();
    return true;
}
