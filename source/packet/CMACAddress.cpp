/*
 * Converts Ethernet addresses between raw bytes, hex text and a 32-bit short form, and compares
 * and masks them. The short form puts the OUI's position in the sorted set from vorlix() above the
 * last three address bytes. ToLong and FromLong2vorlixMAC both depend on that order, so a change
 * to the OUI table can change what existing numbers mean.
 */
#include "packet/CMACAddress.h"

#include "util/HexDigit.h"

#include <cstring>

namespace {

// The maker's OUIs. Locally administered placeholders (bit 1 of the first octet set),
// kept only here.
const unsigned char kVorlixOuis[6][3] = {
    {0x02, 0x56, 0x58}, {0x06, 0x56, 0x58}, {0x0A, 0x56, 0x58},
    {0x0E, 0x56, 0x58}, {0x12, 0x56, 0x58}, {0x16, 0x56, 0x58},
};

} // namespace

CMACAddress::CMACAddress(unsigned char b0, unsigned char b1, unsigned char b2, unsigned char b3,
                         unsigned char b4, unsigned char b5)
    : m_bytes{b0, b1, b2, b3, b4, b5} {}

CMACAddress::CMACAddress(const unsigned char* bytes) {
    std::memcpy(m_bytes, bytes, 6);
}

CMACAddress::CMACAddress(const char* bytes) {
    std::memcpy(m_bytes, bytes, 6);
}

// The bytes are zeroed first because FromString leaves them alone on failure; bad text therefore
// yields the null address.
CMACAddress::CMACAddress(const std::string& text) : m_bytes{} {
    FromString(text);
}

// Compares the first n bytes: 3 covers just the OUI, 0 makes any two addresses equal, and more
// than 6 is cut to 6.
int CMACAddress::Compare(const CMACAddress& other, unsigned long n) const {
    return std::memcmp(m_bytes, other.m_bytes, n < 6 ? n : 6);
}

CMACAddress::operator bool() const {
    return *this != Null();
}

CMACAddress CMACAddress::operator~() const {
    CMACAddress result(*this);
    for (auto& byte : result.m_bytes)
        byte = static_cast<unsigned char>(~byte);
    return result;
}

CMACAddress& CMACAddress::operator&=(const CMACAddress& other) {
    for (int i = 0; i < 6; ++i)
        m_bytes[i] &= other.m_bytes[i];
    return *this;
}

bool CMACAddress::IsBroadcast() const {
    return *this == Broadcast();
}

CMACAddress CMACAddress::Null() {
    return CMACAddress(0, 0, 0, 0, 0, 0);
}

CMACAddress CMACAddress::Broadcast() {
    return CMACAddress(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
}

// The set orders the OUIs by value, so a position is a rank and not a table row.
std::set<CMACAddress> CMACAddress::vorlix() {
    std::set<CMACAddress> ouis;
    for (const auto& oui : kVorlixOuis)
        ouis.insert(CMACAddress(oui[0], oui[1], oui[2], 0, 0, 0));
    return ouis;
}

// 0A:56:58:01:02:03 has the OUI at position 2 and gives 0x02010203. An address with another OUI
// gives 0xFFFFFFFF, which no real result can equal since positions end at 5.
uint32_t CMACAddress::ToLong() const {
    uint32_t position = 0;
    for (const CMACAddress& oui : vorlix()) {
        if (CheckOUI(oui))
            return position << 24 | uint32_t(m_bytes[3]) << 16 | uint32_t(m_bytes[4]) << 8 | m_bytes[5];
        ++position;
    }
    return 0xFFFFFFFFu;
}

// Reverses ToLong. A top byte of 6 or more is refused and leaves the address unchanged, which also
// covers ToLong's 0xFFFFFFFF.
bool CMACAddress::FromLong2vorlixMAC(unsigned int value) {
    std::set<CMACAddress> ouis = vorlix();
    unsigned int position = value >> 24;
    if (position >= ouis.size())
        return false;
    auto oui = ouis.begin();
    std::advance(oui, position);
    *this = CMACAddress((*oui)[0], (*oui)[1], (*oui)[2], static_cast<unsigned char>(value >> 16),
                        static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value));
    return true;
}

std::string CMACAddress::ToString(const std::string& separator) const {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 6; ++i) {
        if (i > 0)
            text += separator;
        text += digits[m_bytes[i] >> 4];
        text += digits[m_bytes[i] & 15];
    }
    return text;
}

// A single ':' or '-' may precede each byte after the first, so "025658010203" and
// "02:56-58010203" both parse. Bytes collect in scratch and are copied only once the whole text
// has matched, so a failure, including trailing characters, keeps the old address.
bool CMACAddress::FromString(const std::string& text) {
    const char* p = text.c_str();
    unsigned char scratch[6];
    for (int i = 0; i < 6; ++i) {
        if (i > 0 && (*p == ':' || *p == '-'))
            ++p;
        int high = util::HexDigitValue(p[0]);
        int low = high < 0 ? -1 : util::HexDigitValue(p[1]);
        if (high < 0 || low < 0)
            return false;
        scratch[i] = static_cast<unsigned char>(high << 4 | low);
        p += 2;
    }
    if (*p != '\0')
        return false;
    std::memcpy(m_bytes, scratch, 6);
    return true;
}

CMACAddress operator&(CMACAddress left, const CMACAddress& right) {
    return left &= right;
}
