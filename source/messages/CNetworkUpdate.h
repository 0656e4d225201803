#pragma once

#include "messages/CLocalDevice.h"
#include "messages/CXmlMessageData.h"

#include <list>

// "NetworkUpdate": the whole device model, sent to every client after each change.
class CNetworkUpdate : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    CNetworkUpdate() = default;
    explicit CNetworkUpdate(std::list<CLocalDevice> localDevices)
        : localDeviceList(std::move(localDevices)) {}

    const std::list<CLocalDevice>& getLocalDeviceList() const { return localDeviceList; }

    std::list<CLocalDevice> localDeviceList;
};
