#pragma once

#include "mme/HomePlugAvRequestResponseHelper.h"
#include "packet/IPacketInterface.h"

namespace HomePlugAvTasks {

// One pulse of a HomePlug AV adapter's identification signal: a GPIO state change request,
// sent at once and again every 500 ms, at most three times, until the device confirms it
// with status 0; without that the task ends unsuccessfully 1500 ms after the first send.
class CPulseUserEventTask : public HomePlugAvMMEs::CRequestResponseTask {
public:
    CPulseUserEventTask(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device);
    ~CPulseUserEventTask() override = default;

private:
    void SendRequest() override;
    void
    OnThunderGPIOStateChangeConfirm(const CMACAddress& adapter,
                                    const HomePlugAvMMEs::ThunderGPIOStateChange::CConfirm& confirm) override;

    IPacketInterface& m_port;
    const CMACAddress m_host;
    const CMACAddress m_device;
};

} // namespace HomePlugAvTasks
