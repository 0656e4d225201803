#pragma once

#include "messages/CXmlMessageData.h"
#include "packet/CMACAddress.h"

#include <string>

// "SetNetworkPasswordStatus": progress of setting the network password, counted over the devices addressed.
class CSetNetworkPasswordStatus : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    struct device_not_found {};

    CSetNetworkPasswordStatus() = default;
    // Running, no result yet.
    explicit CSetNetworkPasswordStatus(const CMACAddress& address);
    // Complete, all counts 0.
    CSetNetworkPasswordStatus(const CMACAddress& address, device_not_found);

    void setTotalCount(int total) { m_total = total; }
    // Each completes the status once success and failed reach the total.
    void incrementSuccessCount();
    void incrementFailedCount();

    const CMACAddress& getMACAddress() const { return m_macAddress; }
    const std::string& getStatus() const { return m_status; }
    int getTotalCount() const { return m_total; }
    int getSuccessCount() const { return m_success; }
    int getFailedCount() const { return m_failed; }

private:
    void updateStatus();

    CMACAddress m_macAddress = CMACAddress::Null();
    std::string m_status;
    int m_total = 0;
    int m_success = 0;
    int m_failed = 0;
};
