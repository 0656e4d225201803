#pragma once

#include "tasks/CSpiritRequestTask.h"

namespace GhnTasks {

// Reads one configuration-layer parameter of a G.hn adapter with a given key and tells how
// the adapter answered: the read goes out every 500 ms until the first confirm with its own
// transaction id comes from the device, or the time limit (0: none) has passed. Any such
// confirm makes the task successful; the device status says what it held.
class CSpiritTryConfigLayerGet : public CSpiritRequestTask {
public:
    enum eDeviceStatus : int {
        eNoAnswer = 0,
        eWrongKey = 1,     // the list does not decode under the key
        eValueMissing = 2, // it decodes but lacks the parameter
        eReadFailed = 3,   // the parameter came as a failed status
        eOK = 4,           // the parameter came as a value
    };
    static const unsigned short cTransactionId = 0x1407;

    CSpiritTryConfigLayerGet(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                             const GhnTools::CfgLayerKey& key, unsigned long timeLimit);

    int GetDeviceStatus() const { return m_deviceStatus; }

private:
    void SendRequest() override;
    void OnLCMPReadCfgLayerConfirm(const CMACAddress& adapter,
                                   const GhnMMs::LCMP::ReadCfgLayer::CConfirm& confirm) override;

    int m_deviceStatus = eNoAnswer;
    const GhnMMs::LCMP::ReadCfgLayer::CRequest m_request;
};

} // namespace GhnTasks
