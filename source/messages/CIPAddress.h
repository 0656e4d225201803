#pragma once

#include <netinet/in.h>
#include <string>

// An IPv4 address held as the s_addr of an in_addr holds it (network byte order in the
// low 32 bits). 0 (0.0.0.0) serves as "no address".
class CIPAddress {
public:
    // Parses like inet_addr (shortened, octal and hexadecimal forms); rejected text gives
    // 255.255.255.255.
    explicit CIPAddress(const std::string& text);
    CIPAddress(unsigned long value) : m_address(value) {}
    CIPAddress(const CIPAddress& other) = default;
    CIPAddress& operator=(const CIPAddress& other) = default;

    std::string ToString() const;
    operator in_addr() const;
    operator unsigned long() const { return m_address; }
    CIPAddress& operator&=(const CIPAddress& other);

private:
    unsigned long m_address;
};

CIPAddress operator&(CIPAddress left, const CIPAddress& right);
bool operator<(const CIPAddress& a, const CIPAddress& b);
bool operator==(const CIPAddress& a, const CIPAddress& b);
