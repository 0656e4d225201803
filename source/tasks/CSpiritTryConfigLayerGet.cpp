/*
 * Probes an adapter with a read of one parameter: SendRequest repeats the packet built in the
 * constructor, and the first matching confirm sets the device status and ends the task. Without
 * such a confirm the status stays eNoAnswer.
 */
#include "tasks/CSpiritTryConfigLayerGet.h"

#include "log/debug.h"
#include "tasks/CHomePlugAvDeviceTask.h"

namespace GhnTasks {

namespace {
const char cParameter[] = "SYSTEM.PRODUCTION.PRODUCT_CLASS";
}

// The value stands in the class, but a static const member still needs this definition wherever a
// reference is bound to it.
const unsigned short CSpiritTryConfigLayerGet::cTransactionId;

CSpiritTryConfigLayerGet::CSpiritTryConfigLayerGet(IPacketInterface& port, const CMACAddress& host,
                                                   const CMACAddress& device,
                                                   const GhnTools::CfgLayerKey& key, unsigned long timeLimit)
    : CSpiritRequestTask(port, host, device, key, timeLimit),
      m_request(device, host, cTransactionId, key.Bytes(), std::string(cParameter)) {}

void CSpiritTryConfigLayerGet::SendRequest() {
    Send(m_request, "ReadCfgLayerReq TryCfgLayerGet");
}

void CSpiritTryConfigLayerGet::OnLCMPReadCfgLayerConfirm(
    const CMACAddress& adapter, const GhnMMs::LCMP::ReadCfgLayer::CConfirm& confirm) {
    // The check of Complete() makes the first matching confirm final: a later one cannot overwrite
    // the status.
    if (Complete() || !FromDevice(adapter, confirm.GetAddress()) ||
        confirm.GetTransactionId() != cTransactionId)
        return;
    const std::string device = HomePlugAvTasks::MacText(m_device);
    GhnMMs::LCMP::ParamMap params;
    // A list that does not decode under m_key is taken as the sign of a wrong key; the adapter has
    // answered all the same.
    if (!confirm.GetParams(m_key, params)) {
        debug_outside("[kwel] RX Spirit LCMP ReadCfgLayerCnf TryCfgLayerGet %s (wrong key)\n",
                      device.c_str());
        m_deviceStatus = eWrongKey;
    } else {
        const auto it = params.find(cParameter);
        if (it == params.end()) {
            debug_outside(
                "[kwel] RX Spirit LCMP ReadCfgLayerCnf TryCfgLayerGet %s (cfglayer value missing)\n",
                device.c_str());
            m_deviceStatus = eValueMissing;
        } else if (it->second.success()) {
            debug_outside("[kwel] RX Spirit LCMP ReadCfgLayerCnf TryCfgLayerGet %s (%d params)\n",
                          device.c_str(), static_cast<int>(params.size()));
            m_deviceStatus = eOK;
        } else {
            debug_outside("[kwel] RX Spirit LCMP ReadCfgLayerCnf TryCfgLayerGet %s (cfglayer get failed)\n",
                          device.c_str());
            m_deviceStatus = eReadFailed;
        }
    }
    // Reached with each of the four statuses, so Successful() tells only that the adapter
    // answered. That is enough for a caller waiting for it to come back; one that needs the key to
    // be right must look at GetDeviceStatus().
    ResponseReceived(eSuccess);
}

} // namespace GhnTasks
