/*
 * Pairs an address with its netmask and keeps the host bits; Network() masks them off anew on each
 * call, while both comparisons use the unmasked address.
 */
#pragma once

#include "messages/CIPAddress.h"

// An IPv4 address with its netmask, ordered by address, then netmask.
class CIPNetwork {
public:
    CIPNetwork(const CIPAddress& address, const CIPAddress& netmask)
        : m_Address(address), m_Netmask(netmask) {}

    const CIPAddress& Address() const { return m_Address; }
    const CIPAddress& Netmask() const { return m_Netmask; }
    CIPAddress Network() const { return m_Address & m_Netmask; }

private:
    CIPAddress m_Address;
    CIPAddress m_Netmask;
};

bool operator<(const CIPNetwork& a, const CIPNetwork& b);
bool operator==(const CIPNetwork& a, const CIPNetwork& b);
