#pragma once

#include "messages/CXmlMessageData.h"
#include "packet/CMACAddress.h"

#include <list>
#include <string>
#include <utility>

// "FirmwareUpdateResponse": the devices whose firmware the user wants updated (an empty list skips).
class CFirmwareUpdateResponse : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    using DeviceList = std::list<std::pair<CMACAddress, std::string>>;

    CFirmwareUpdateResponse() = default;
    explicit CFirmwareUpdateResponse(DeviceList deviceList) : m_deviceList(std::move(deviceList)) {}

    const DeviceList& getDeviceList() const { return m_deviceList; }

private:
    DeviceList m_deviceList;
};
