#pragma once

#include "messages/CIdentifyDeviceStatus.h"
#include "mme/GhnTools.h"
#include "monitor/CKwelDevice.h"
#include "packet/IPacketInterface.h"
#include "tasks/CUserOperationTask.h"

#include <cstdint>

// Makes an adapter show itself. A G.hn adapter is told to switch its identification signal
// on (one event, "ok" or "failed"). Any other adapter gets 121 pulses, one GPIO state
// change each, with a pause (1000 ms) after every pulse; the task pushes its event after
// every pulse: "running" while pulses are left, then "ok", or "failed" at the first pulse
// the adapter does not confirm.
class CIdentifyDeviceTask
    : public CUserOperationTask<CIdentifyDeviceTask, CIdentifyDeviceStatus, INetworkEvent::eIdentifyDevice> {
public:
    static const unsigned long cPulsePause = 1000;

    // `key` is the adapter's configuration-layer key (used for G.hn adapters only).
    CIdentifyDeviceTask(NetworkEventQueue& events, IPacketInterface& port, const CMACAddress& host,
                        const CKwelDevice& device, const GhnTools::CfgLayerKey& key,
                        unsigned long pulsePause = cPulsePause);

private:
    // Plans the next step: the identify write of a G.hn adapter, else one pulse and its pause.
    void PulseUserEvent();
    bool GhnIdentifyDeviceComplete();
    bool PulseUserEventComplete();

    int32_t m_pulsesLeft = 120;
    IPacketInterface& m_port;
    const CMACAddress m_host;
    const CKwelDevice m_device;
    const GhnTools::CfgLayerKey m_key;
    const unsigned long m_pulsePause;
    PacketTaskPtr m_current;
};
