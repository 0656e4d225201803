/*
 * Converts IPv4 addresses between text, in_addr and the stored number, and masks and compares them
 * on that number.
 */
#include "messages/CIPAddress.h"

#include <arpa/inet.h>

CIPAddress::CIPAddress(const std::string& text) : m_address(inet_addr(text.c_str())) {}

std::string CIPAddress::ToString() const {
    uint32_t raw = static_cast<uint32_t>(m_address);
    const auto* octets = reinterpret_cast<const unsigned char*>(&raw);
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) +
           "." + std::to_string(octets[3]);
}

CIPAddress::operator in_addr() const {
    in_addr address{};
    address.s_addr = static_cast<in_addr_t>(m_address);
    return address;
}

CIPAddress& CIPAddress::operator&=(const CIPAddress& other) {
    m_address &= other.m_address;
    return *this;
}

// The left operand is taken by value, so masking changes the copy and not the caller's address.
CIPAddress operator&(CIPAddress left, const CIPAddress& right) {
    return left &= right;
}

bool operator<(const CIPAddress& a, const CIPAddress& b) {
    return static_cast<unsigned long>(a) < static_cast<unsigned long>(b);
}

bool operator==(const CIPAddress& a, const CIPAddress& b) {
    return static_cast<unsigned long>(a) == static_cast<unsigned long>(b);
}
