/*
 * Pins down how addresses are read from text, kept in memory, masked and ordered. The value is
 * held in network byte order throughout, and the unusual sort order follows from that.
 */
#include "messages/CIPAddress.h"

#include <gtest/gtest.h>
#include <set>

TEST(CIPAddress, TextFormsAsInetAddrParsesThem) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // With fewer than four parts the last one fills the remaining bytes, 0x means hexadecimal and
    // a leading 0 octal, so 010 is 8. Text that cannot be read gives the same value as the real
    // address 255.255.255.255.
    const Case cases[] = {
        {"10.0.0.1", "10.0.0.1"},   {"1.2.3", "1.2.0.3"},
        {"0x7f.1", "127.0.0.1"},    {"010.0.0.1", "8.0.0.1"},
        {"abc", "255.255.255.255"}, {"256.1.1.1", "255.255.255.255"},
        {"", "255.255.255.255"},    {"255.255.255.255", "255.255.255.255"},
        {"1.2.3.4 ", "1.2.3.4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CIPAddress(std::string(c.text)).ToString(), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(CIPAddress(0ul).ToString(), "0.0.0.0");
}

TEST(CIPAddress, StoresNetworkByteOrder) {
    CIPAddress address(std::string("192.168.1.77"));
    in_addr raw = address;
    const auto* octets = reinterpret_cast<const unsigned char*>(&raw.s_addr);
    EXPECT_EQ(octets[0], 192);
    EXPECT_EQ(octets[3], 77);
    EXPECT_EQ(static_cast<unsigned long>(address) >> 32, 0u);
}

TEST(CIPAddress, MaskAndOrder) {
    CIPAddress address(std::string("192.168.1.77"));
    EXPECT_EQ((address & CIPAddress(std::string("255.255.255.0"))).ToString(), "192.168.1.0");
    address &= CIPAddress(std::string("255.255.0.0"));
    EXPECT_EQ(address.ToString(), "192.168.0.0");
    // The raw values are compared, so on a little-endian machine the last octet weighs most: 2 is
    // less than 3, whatever the first octets are.
    EXPECT_TRUE(CIPAddress(std::string("192.168.1.2")) < CIPAddress(std::string("10.0.0.3")));
    EXPECT_TRUE(CIPAddress(std::string("10.0.0.1")) < CIPAddress(std::string("9.0.0.2")));
    EXPECT_TRUE(CIPAddress(std::string("10.0.0.1")) == CIPAddress(std::string("10.0.0.1")));
    std::set<CIPAddress> ordered{CIPAddress(std::string("10.0.0.3")), CIPAddress(std::string("192.168.1.2"))};
    EXPECT_EQ(ordered.begin()->ToString(), "192.168.1.2");
}
