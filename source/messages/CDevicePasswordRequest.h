#pragma once

#include "messages/CDeviceRequest.h"

#include <string>

// A request that hands the service a password to use through one adapter.
class CDevicePasswordRequest : public CDeviceRequest {
    VX_XML_MESSAGE_BODY_DECLARE()

public:
    std::string& getPassword() { return m_password; }
    const std::string& getPassword() const { return m_password; }

protected:
    CDevicePasswordRequest() = default;

private:
    std::string m_password;
};
