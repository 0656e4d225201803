/*
 * Runs one rename task chosen by chip family, then turns its outcome into a single event. The
 * constructor queues the rename ahead of the handler, so SetNameComplete runs after it.
 */
#include "tasks/CSetAdapterNameTask.h"

#include "tasks/CSetDeviceName.h"
#include "tasks/CSpiritSetDeviceName.h"

CSetAdapterNameTask::CSetAdapterNameTask(NetworkEventQueue& events, IPacketInterface& port,
                                         const CMACAddress& host, const CKwelDevice& device,
                                         const GhnTools::CfgLayerKey& key, const std::string& name)
    : CUserOperationTask(events, CSetAdapterNameStatus(device.GetAddress())) {
    // Only the G.hn rename takes the key; the other one gets true as its restart flag.
    if (device.GetType() == CKwelDevice::eTypeSpirit)
        m_inner =
            std::make_shared<GhnTasks::CSpiritSetDeviceName>(port, host, device.GetAddress(), key, name);
    else
        m_inner = std::make_shared<HomePlugAvTasks::CSetDeviceName>(port, host, device, name, true);
    AppendBlindTask(m_inner);
    AppendHandler(&CSetAdapterNameTask::SetNameComplete);
}

bool CSetAdapterNameTask::SetNameComplete() {
    SetResultOf(*m_inner);
    PushEvent();
    return true;
}
