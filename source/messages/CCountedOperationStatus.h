#pragma once

#include "messages/CXmlMessageData.h"
#include "packet/CMACAddress.h"

#include <string>

// What every status of an operation over several devices carries: the MAC address named in
// the request, "running" or "complete", and how many devices are addressed, done and failed.
// There is no result word. A concrete status adds its type name, its constructors and the
// counting it offers.
class CCountedOperationStatus : public CXmlMessageData {
    VX_XML_MESSAGE_BODY_DECLARE()

public:
    const CMACAddress& getMACAddress() const { return m_macAddress; }
    const std::string& getStatus() const { return m_status; }
    int getTotalCount() const { return m_total; }
    int getSuccessCount() const { return m_success; }
    int getFailedCount() const { return m_failed; }

    // Counts every device not counted yet as failed, which completes the status: what an
    // operation reports that broke off.
    void failRemaining();

protected:
    CCountedOperationStatus() = default;
    // The given status, all counts 0.
    CCountedOperationStatus(const CMACAddress& address, const std::string& status);

    void setTotal(int total) { m_total = total; }
    // Each completes the status once success and failed reach the total.
    void addSuccess();
    void addFailed();

private:
    void updateStatus();

    CMACAddress m_macAddress = CMACAddress::Null();
    std::string m_status;
    int m_total = 0;
    int m_success = 0;
    int m_failed = 0;
};
