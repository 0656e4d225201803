#pragma once

#include "mme/HomePlugAvDispatcher.h"
#include "packet/CDeviceFrameFilter.h"
#include "packet/CPacketReceiverAndDispatcher.h"
#include "packet/IPacketInterface.h"
#include "packet/IPacketTask.h"
#include "packet/IPacketWaiter.h"

#include <cstdint>
#include <string>

namespace HomePlugAvTasks {

// The common ground of the tasks that talk to one HomePlug AV or Gigle adapter: requests
// go to the device through the host interface, and an answer counts only when it arrived
// on that interface from the device. Every beat of an incomplete task counts a try and
// then does the derived task's Beat; a complete task is left alone. The task is its own
// dispatcher and waiter; by default an answer that reset the tries makes the scheduler
// beat the task at once.
class CHomePlugAvDeviceTask : public IPacketTask, public HomePlugAvMMEs::CDispatcher, public IPacketWaiter {
public:
    CHomePlugAvDeviceTask(const CHomePlugAvDeviceTask&) = delete;
    CHomePlugAvDeviceTask& operator=(const CHomePlugAvDeviceTask&) = delete;
    ~CHomePlugAvDeviceTask() override = default;

    // Only frames that arrived on the host interface from the device are decoded.
    IPacketReceiver& GetReceiver() override { return m_deviceFrames; }
    unsigned long Drumbeat() override;
    bool WaitSatisfied() const override { return m_tries == 0; }

protected:
    CHomePlugAvDeviceTask(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device);

    // The work of a beat of an incomplete task; returns the milliseconds until the next.
    virtual unsigned long Beat() = 0;

    // True for a frame that arrived on the host interface from the device.
    bool FromDevice(const CMACAddress& adapter, const CMACAddress& sender) const {
        return adapter == m_host && sender == m_device;
    }
    void Send(const IPacket& request) { m_port.SendPacket(m_host, request); }
    // Writes the version request line and sends a version request to the device.
    void SendVersionRequest();
    // Whether a version confirm is a good answer (status 0) from the device to this task
    // while it is incomplete; a confirm from the device is logged whatever it says.
    bool VersionAnswered(const CMACAddress& adapter,
                         const HomePlugAvMMEs::ThunderGetVersion::CConfirm& confirm);

    IPacketInterface& m_port;
    const CMACAddress m_host;
    const CMACAddress m_device;
    uint64_t m_tries = 0; // beats since the last accepted answer

private:
    CPacketReceiverAndDispatcher m_receiver;
    CDeviceFrameFilter m_deviceFrames;
};

// A MAC address as log lines write it: twelve upper-case hexadecimal digits.
std::string MacText(const CMACAddress& address);

// Device text for a log line: at most `limit` bytes, cut at the first zero byte, with
// control characters escaped.
std::string LogText(const std::string& text, size_t limit = 128);

} // namespace HomePlugAvTasks
