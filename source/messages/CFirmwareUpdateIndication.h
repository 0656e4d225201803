#pragma once

#include "messages/CXmlMessageData.h"
#include "packet/CMACAddress.h"

#include <list>
#include <utility>

// "FirmwareUpdateIndication": the devices with an available firmware update; the flag
// says that the device's firmware package needs a privacy warning.
class CFirmwareUpdateIndication : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    using DeviceList = std::list<std::pair<CMACAddress, bool>>;

    CFirmwareUpdateIndication() = default;
    explicit CFirmwareUpdateIndication(const DeviceList& devices) : m_deviceList(devices) {}

    const DeviceList& getDeviceList() const { return m_deviceList; }

private:
    DeviceList m_deviceList;
};
