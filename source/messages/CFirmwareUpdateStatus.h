#pragma once

#include "messages/CXmlMessageData.h"
#include "packet/CMACAddress.h"

#include <list>
#include <string>
#include <utility>

// "FirmwareUpdateStatus": one progress report of a firmware installation ("running"), or
// its last one ("complete"), with the state text reported per device.
class CFirmwareUpdateStatus : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    using DeviceList = std::list<std::pair<CMACAddress, std::string>>;

    CFirmwareUpdateStatus() = default;
    CFirmwareUpdateStatus(bool done, const DeviceList& devices)
        : m_status(done ? "complete" : "running"), m_deviceList(devices) {}

    const std::string& getStatus() const { return m_status; }
    const DeviceList& getDeviceList() const { return m_deviceList; }

private:
    std::string m_status;
    DeviceList m_deviceList;
};
