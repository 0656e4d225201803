#pragma once

#include "messages/CXmlMessageData.h"
#include "packet/CMACAddress.h"

#include <string>

// What every status of an operation on one adapter or device carries: the device's MAC
// address, "running" or "complete", and the result word once complete. A concrete status
// adds its type name, its tag constructors and the setters of its own result words.
class CDeviceOperationStatus : public CXmlMessageData {
    VX_XML_MESSAGE_BODY_DECLARE()

public:
    const CMACAddress& getMACAddress() const { return m_macAddress; }
    const std::string& getStatus() const { return m_status; }
    const std::string& getResult() const { return m_result; }

    // Completes the status with "failed": also what an operation reports that broke off.
    void setResultFailed() { setResult("failed"); }

protected:
    CDeviceOperationStatus() = default;
    // Running, no result yet.
    explicit CDeviceOperationStatus(const CMACAddress& address);
    // Complete with the given result.
    CDeviceOperationStatus(const CMACAddress& address, const std::string& result);

    // Completes the status with the given result word.
    void setResult(const std::string& result);

private:
    CMACAddress m_macAddress = CMACAddress::Null();
    std::string m_status;
    std::string m_result;
};
