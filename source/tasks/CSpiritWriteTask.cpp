/*
 * Sends one prepared G.hn write request and judges from the adapter's confirm whether the write
 * succeeded. The constructor keeps the parameter names beside the request, because the confirm is
 * later checked by names and statuses, not by values. A confirm that fails a check is dropped
 * without ending the task, so a later one can still succeed.
 */
#include "tasks/CSpiritWriteTask.h"

#include "log/debug.h"
#include "tasks/CHomePlugAvDeviceTask.h"

namespace GhnTasks {

namespace {
const unsigned long cTimeLimit = 1500;
}

CSpiritWriteTask::CSpiritWriteTask(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                                   const GhnTools::CfgLayerKey& key, const std::string& word,
                                   const ParamList& params)
    : CSpiritRequestTask(port, host, device, key, cTimeLimit), m_word(word),
      m_request(device, host, key.Bytes(), params) {
    for (const auto& param : params)
        m_names.push_back(param.first);
}

void CSpiritWriteTask::SendRequest() {
    Send(m_request, "WriteCfgLayerReq " + m_word);
}

void CSpiritWriteTask::OnLCMPWriteCfgLayerConfirm(const CMACAddress& adapter,
                                                  const GhnMMs::LCMP::WriteCfgLayer::CConfirm& confirm) {
    if (Complete() || !FromDevice(adapter, confirm.GetAddress()))
        return;
    const GhnMMs::LCMP::ParamMap params = confirm.GetParams(m_key);
    // With as many parameters as names, finding each distinct name below also proves that the
    // confirm holds nothing extra.
    if (params.size() != m_names.size())
        return;
    // Adapters echo every written name; a confirm naming anything else is not this write's.
    for (const std::string& name : m_names) {
        const auto it = params.find(name);
        if (it == params.end() || !it->second.success())
            return;
    }
    debug_outside("[kwel] RX Spirit LCMP WriteCfgLayerCnf %s %s: OK\n", m_word.c_str(),
                  HomePlugAvTasks::MacText(m_device).c_str());
    ResponseReceived(eSuccess);
}

} // namespace GhnTasks
