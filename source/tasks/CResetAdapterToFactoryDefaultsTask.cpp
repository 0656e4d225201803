#include "tasks/CResetAdapterToFactoryDefaultsTask.h"

#include "tasks/CResetToFactory.h"
#include "tasks/CSpiritResetToFactory.h"

CResetAdapterToFactoryDefaultsTask::CResetAdapterToFactoryDefaultsTask(
    NetworkEventQueue& events, Callback callback, IPacketInterface& port, const CMACAddress& host,
    const CKwelDevice& device, const GhnTools::CfgLayerKey& key)
    : CUserOperationTask(events, CResetAdapterToFactoryDefaultsStatus(device.GetAddress())),
      m_callback(std::move(callback)), m_device(device) {
    if (device.GetType() == CKwelDevice::eTypeSpirit) {
        auto reset = std::make_shared<GhnTasks::CSpiritResetToFactory>(port, host, device.GetAddress(), key);
        m_ghnInner = reset;
        m_inner = reset;
    } else {
        m_inner = std::make_shared<HomePlugAvTasks::CResetToFactory>(port, host, device);
    }
    AppendBlindTask(m_inner);
    AppendHandler(&CResetAdapterToFactoryDefaultsTask::ResetComplete);
}

// A G.hn adapter may restart before it confirms, so a reset request that went out counts as
// done whatever the answer. One that could not be built never left: that adapter was not
// reset and reports "timeout", like every other family without a confirm.
bool CResetAdapterToFactoryDefaultsTask::ResetComplete() {
    const bool reset = m_inner->Successful() || (m_ghnInner && m_ghnInner->RequestSent());
    if (SetResult(reset) && m_callback)
        m_callback(m_device.GetAddress());
    PushEvent();
    return true;
}
