#include "tasks/CRemoveAdapterTask.h"

#include "tasks/CSetKey.h"
#include "tasks/CSpiritLeaveDomain.h"
#include "util/CSettings.h"

namespace {
const unsigned long cTimeLimit = 5000;
}

CRemoveAdapterTask::CRemoveAdapterTask(NetworkEventQueue& events, Callback callback, IPacketInterface& port,
                                       const CMACAddress& host, const CKwelDevice& device,
                                       const GhnTools::CfgLayerKey& key)
    : CUserOperationTask(events, CRemoveAdapterStatus(device.GetAddress())), m_callback(std::move(callback)),
      m_device(device) {
    if (device.GetType() == CKwelDevice::eTypeSpirit) {
        auto leave = std::make_shared<GhnTasks::CSpiritLeaveDomain>(port, host, device.GetAddress(), key);
        m_ghnInner = leave;
        m_inner = leave;
    } else {
        const std::string rule = util::CSettings::Get().RemovalPasswordTemplate();
        m_inner = std::make_shared<HomePlugAvTasks::CSetKey>(
            port, host, device, RemovalPassword(rule, device.GetAddress()), cTimeLimit);
    }
    AppendBlindTask(m_inner);
    AppendHandler(&CRemoveAdapterTask::ModifyPwdComplete);
}

std::string CRemoveAdapterTask::RemovalPassword(const std::string& rule, const CMACAddress& device) {
    static const std::string cPlaceholder = "%MAC%";
    const std::string mac = device.ToString(":");
    std::string password;
    size_t from = 0;
    for (size_t at = rule.find(cPlaceholder); at != std::string::npos; at = rule.find(cPlaceholder, from)) {
        password.append(rule, from, at - from).append(mac);
        from = at + cPlaceholder.size();
    }
    return password.append(rule, from, std::string::npos);
}

// A G.hn adapter may leave the domain before it confirms, so a leave request that went out
// counts as done whatever the answer. One that could not be built never left: that adapter
// is still in the network and reports "timeout", like every other family without a confirm.
bool CRemoveAdapterTask::ModifyPwdComplete() {
    const bool removed = m_inner->Successful() || (m_ghnInner && m_ghnInner->RequestSent());
    if (SetResult(removed) && m_callback)
        m_callback(m_device.GetAddress());
    PushEvent();
    return true;
}
