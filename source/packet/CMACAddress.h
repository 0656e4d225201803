#pragma once

#include <cstdint>
#include <set>
#include <string>

// A 48-bit Ethernet address, ordered bytewise with byte 0 most significant. The null
// address (all zero) stands for "no address".
class CMACAddress {
public:
    CMACAddress(unsigned char b0, unsigned char b1, unsigned char b2, unsigned char b3, unsigned char b4,
                unsigned char b5);
    explicit CMACAddress(const unsigned char* bytes); // six raw bytes
    explicit CMACAddress(const char* bytes);          // six raw bytes, not text
    explicit CMACAddress(const std::string& text);    // parsed; null when unparsable
    CMACAddress(const CMACAddress& other) = default;
    CMACAddress& operator=(const CMACAddress& other) = default;

    int Compare(const CMACAddress& other, unsigned long n = 6) const;
    explicit operator bool() const;
    operator const void*() const { return m_bytes; }
    operator const unsigned char*() const { return m_bytes; }
    operator const char*() const { return reinterpret_cast<const char*>(m_bytes); }
    unsigned char operator[](int i) const { return m_bytes[i]; }
    unsigned char& operator[](int i) { return m_bytes[i]; }
    CMACAddress operator~() const;
    CMACAddress& operator&=(const CMACAddress& other);

    bool IsMulticast() const { return (m_bytes[0] & 1) != 0; }
    bool IsBroadcast() const;
    static CMACAddress Null();
    static CMACAddress Broadcast();

    bool CheckOUI(const CMACAddress& other) const { return Compare(other, 3) == 0; }
    bool CheckOUI(const std::set<CMACAddress>& set) const { return CheckOUI(set.begin(), set.end()); }
    template <typename Iterator>
    bool CheckOUI(Iterator first, Iterator last) const {
        for (; first != last; ++first)
            if (CheckOUI(*first))
                return true;
        return false;
    }
    // The maker's six OUIs (bytes 3 to 5 zero).
    static std::set<CMACAddress> vorlix();
    uint32_t ToLong() const;
    bool FromLong2vorlixMAC(unsigned int value);

    std::string ToString(const std::string& separator) const;
    bool FromString(const std::string& text);

    // The address as a number with byte 0 most significant: numbers compare as the bytes
    // do. Tables keyed by addresses compare them for every frame, so this stays inline.
    uint64_t Number() const {
        return static_cast<uint64_t>(m_bytes[0]) << 40 | static_cast<uint64_t>(m_bytes[1]) << 32 |
               static_cast<uint64_t>(m_bytes[2]) << 24 | static_cast<uint64_t>(m_bytes[3]) << 16 |
               static_cast<uint64_t>(m_bytes[4]) << 8 | m_bytes[5];
    }

private:
    unsigned char m_bytes[6];
};

inline bool operator<(const CMACAddress& a, const CMACAddress& b) {
    return a.Number() < b.Number();
}
inline bool operator>(const CMACAddress& a, const CMACAddress& b) {
    return a.Number() > b.Number();
}
inline bool operator>=(const CMACAddress& a, const CMACAddress& b) {
    return a.Number() >= b.Number();
}
inline bool operator==(const CMACAddress& a, const CMACAddress& b) {
    return a.Number() == b.Number();
}
inline bool operator!=(const CMACAddress& a, const CMACAddress& b) {
    return a.Number() != b.Number();
}
CMACAddress operator&(CMACAddress left, const CMACAddress& right);
