/*
 * Checks how a typed configuration value turns its raw bytes into text, when it counts as a
 * successful status, and which type number and bytes the constructors give it. The type number
 * alone selects the text form, so the same bytes read differently under another type. Malformed
 * lengths and unknown types are expected to give a shorter or empty text, not an error.
 */
#include "mme/GhnCfgLayerParam.h"

#include <gtest/gtest.h>
#include <vector>

using GhnMMs::LCMP::CfgLayerParam;

namespace {

// The result is read after `bytes` has been destroyed, so the value has to hold the bytes itself
// and not the pointer.
CfgLayerParam Param(unsigned char type, std::vector<unsigned char> bytes, bool status = false) {
    return CfgLayerParam(type, status, bytes.data(), bytes.size());
}

// A value's bytes as a plain vector, for comparing.
std::vector<unsigned char> Plain(const CfgLayerParam& param) {
    return std::vector<unsigned char>(param.bytes().begin(), param.bytes().end());
}

// Lowest byte first, whatever the machine's own order: 0xAB12 becomes 12 AB 00 00.
std::vector<unsigned char> LE32(uint32_t value) {
    return {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
}

} // namespace

TEST(GhnCfgLayerParam, TextFormOfEveryType) {
    std::vector<unsigned char> ipv6(16, 0);
    ipv6[0] = 0xFE;
    ipv6[1] = 0x80;
    ipv6[15] = 0x01;
    std::vector<unsigned char> date;
    // Second, minute, hour, day, month counted from 0, and years since 1900: 0 and 124 give
    // January 2024. The three nines fill the remaining fields and do not appear in the text.
    for (uint32_t field : {5u, 4u, 3u, 2u, 0u, 124u, 9u, 9u, 9u}) {
        auto bytes = LE32(field);
        date.insert(date.end(), bytes.begin(), bytes.end());
    }
    // Arrays drop an incomplete last element, as type 4 does with 01 00 02, giving "1". Named
    // values without a name print their number in brackets, such as "[0]".
    struct Case {
        unsigned char type;
        std::vector<unsigned char> bytes;
        const char* text;
    } cases[] = {
        {0, {200}, "200"},
        {0, {1, 2}, ""},
        {1, {0xFF, 0x05, 0x80}, "-1,5,-128"},
        {2, {0xFF, 0x05}, "255,5"},
        {3, {0xFE, 0xFF, 0x10, 0x00}, "-2,16"},
        {4, {0x01, 0x00, 0x02}, "1"},
        {4, {0xFF, 0xFF, 0x00, 0x01}, "65535,256"},
        {5, {0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00}, "-1,7"},
        {6, {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
        {7, {0x01, 0x00, 0x02}, "YES,NO,"},
        {8,
         {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01},
         "00:1A:2B:3C:4D:5E,AA:BB:CC:DD:EE:FF"},
        {9, {192, 168, 0, 1, 10, 0, 0, 2}, "192.168.0.1,10.0.0.2"},
        {10, {'a', 'b', 'c'}, "abc"},
        {11, ipv6, "FE80:0000:0000:0000:0000:0000:0000:0001"},
        {12, LE32(2), "L2"},
        {12, {0, 0, 0}, ""},
        {13, LE32(1), "DOMAIN_MASTER"},
        {13, LE32(0), "[0]"},
        {14, {1, 2}, ""},
        {15, LE32(0xAB12), "0000ab12"},
        {15, {1}, ""},
        {16, {0x02, 0x00, 0x05, 0x00}, "5_2"},
        {17, LE32(4000000000u), "4000000000"},
        {18, {1}, ""},
        {19, LE32(3), "RADIUS"},
        {20, LE32(0), "NONE"},
        {21, LE32(0), "100"},
        {21, LE32(1), "1000"},
        {22, LE32(2), "FULL_DUPLEX"},
        {23, LE32(1), "MII"},
        {23, LE32(0), "[0]"},
        {23, LE32(6), "[6]"},
        {24, LE32(2), "PHY"},
        {25, LE32(7), "16"},
        {26, LE32(11), "b115k2"},
        {27, LE32(4), "bits8"},
        {28, LE32(2), "stop2"},
        {29, LE32(3), "odd"},
        {30, date, "2024-01-02 03:04:05"},
        {30, LE32(1), ""},
        {31,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0},
         "18446744073709551615,1"},
        {32, LE32(1), "FTP"},
        {33, LE32(0), "LOCAL"},
        {34, LE32(2), "1.3"},
        {35, LE32(5), "20/21"},
        {35, LE32(0), "[0]"},
        {36, LE32(2), "TRUNK"},
        {36, LE32(3), "[3]"},
        {37, {1, 2, 3, 4}, ""},
        {255, {1}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Param(c.type, c.bytes).to_string(), c.text) << "type " << int(c.type);
}

// A status succeeds here when it is type 5 with four zero bytes; three bytes or type 4 fail though
// they are zero too. A value not marked as a status succeeds whatever it holds.
TEST(GhnCfgLayerParam, SuccessOfStatuses) {
    EXPECT_TRUE(Param(5, {0, 0, 0, 0}, true).success());
    EXPECT_FALSE(Param(5, {1, 0, 0, 0}, true).success());
    EXPECT_FALSE(Param(5, {0, 0, 0}, true).success());
    EXPECT_FALSE(Param(4, {0, 0}, true).success());
    EXPECT_TRUE(Param(4, {9, 9}, false).success());
}

TEST(GhnCfgLayerParam, Constructors) {
    EXPECT_EQ(CfgLayerParam(true).type(), 7);
    EXPECT_EQ(Plain(CfgLayerParam(false)), std::vector<unsigned char>{0});
    // A literal would convert to bool before it converts to std::string, so without a constructor
    // of its own for character pointers this would be type 7.
    EXPECT_EQ(CfgLayerParam("name").type(), 10);
    EXPECT_EQ(CfgLayerParam("name").to_string(), "name");
    EXPECT_EQ(Plain(CfgLayerParam(std::string("x"))), std::vector<unsigned char>{'x'});
    // The cast selects the 16-bit constructor, since a plain 0x1234 is an int.
    CfgLayerParam number(static_cast<unsigned short>(0x1234));
    EXPECT_EQ(number.type(), 4);
    EXPECT_EQ(Plain(number), (std::vector<unsigned char>{0x34, 0x12}));
    CfgLayerParam empty;
    EXPECT_EQ(empty.type(), 0);
    EXPECT_TRUE(empty.bytes().empty());
    EXPECT_FALSE(empty.status());
}
