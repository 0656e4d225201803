/*
 * Carries adapter addresses paired with their passwords in one message.
 */
#pragma once

#include "messages/CXmlMessageData.h"
#include "packet/CMACAddress.h"

#include <list>
#include <string>
#include <utility>

// "UseEncryptionPasswords": hands the service the passwords of several adapters.
class CUseEncryptionPasswords : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    using DeviceList = std::list<std::pair<CMACAddress, std::string>>;

    CUseEncryptionPasswords() = default;
    // Taken by value and moved, so a caller passing a temporary copies no strings.
    explicit CUseEncryptionPasswords(DeviceList deviceList) : m_deviceList(std::move(deviceList)) {}

    const DeviceList& getDeviceList() const { return m_deviceList; }

private:
    // Keeps the given order, and an address may occur twice.
    DeviceList m_deviceList;
};
