/*
 * Checks key derivation, the text forms of keys and network identifiers, and the checksum and
 * SHA-256 helpers. Expected results come from fixed values, from properties a result must have,
 * and, where the external `hpavkey` program is installed, from its output as a second
 * implementation. Binary results pass through one hex helper, so they compare as exact strings.
 * The tests share no state and need no particular order.
 */
#include "mme/CryptoTools.h"
#include "mme/HomePlugAvTools.h"
#include "mme/HomePlugTools.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// Writes two uppercase digits per byte, high half first and without separators, so 0x5A becomes
// "5A". The loop variable is unsigned, which keeps `b >> 4` within 0 to 15 as an index.
std::string Hex(const HomePlugAvTools::Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// The key `hpavkey` prints for one password (its first word of output).
std::string Hpavkey(const std::string& option, const std::string& password) {
    int status = -1;
    // Single quotes keep a password with spaces as one shell argument, so the password itself must
    // not contain a single quote.
    std::string out = vxtest::RunCommand("hpavkey " + option + " '" + password + "'", &status);
    EXPECT_EQ(status, 0) << out;
    // Without any whitespace in the output the search returns npos, and substr then yields the
    // whole text.
    return out.substr(0, out.find_first_of(" \t\n"));
}

} // namespace

TEST(HomePlugAvTools, DefaultPasswordGivesTheStandardKey) {
    EXPECT_EQ(Hex(HomePlugAvTools::NetworkKeyFromPassword("HomePlugAV")), "504B46D9E3B7C8361FD0FEB636A08F84");
    EXPECT_EQ(HomePlugAvTools::DefaultPassword, "HomePlugAV");
    const auto nmk = HomePlugAvTools::NetworkKeyFromPassword("HomePlugAV");
    EXPECT_EQ(Hex(HomePlugAvTools::PreferredNidFromNetworkKey(nmk.data())), "B0F2E695666B03");
}

TEST(HomePlugAvTools, AgreesWithHpavkey) {
    // `command -v` prints nothing for a program the shell can't find; the skip then leaves the
    // test before any comparison.
    if (vxtest::RunCommand("command -v hpavkey").empty())
        GTEST_SKIP() << "hpavkey (plc-utils-extra) is not installed";
    const char* passwords[] = {"HomePlugAV",       "AAAA-BBBB-CCCC-DDDD", "secret password",
                               "0123456789ABCDEF", "HomePlugAV0123",      "x"};
    for (const char* password : passwords) {
        SCOPED_TRACE(password);
        const auto nmk = HomePlugAvTools::NetworkKeyFromPassword(password);
        EXPECT_EQ(Hex(nmk), Hpavkey("-M", password));
        EXPECT_EQ(Hex(HomePlugAvTools::DeviceAccessKeyFromSecurityID(password)), Hpavkey("-D", password));
        EXPECT_EQ(Hex(HomePlugAvTools::PreferredNidFromNetworkKey(nmk.data())), Hpavkey("-N", password));
    }
}

TEST(HomePlugAvTools, DerivationEdges) {
    const std::string long70(70, 'k');
    // Characters after the 64th don't count: 70 and 64 times 'k' give the same key.
    EXPECT_EQ(HomePlugAvTools::NetworkKeyFromPassword(long70),
              HomePlugAvTools::NetworkKeyFromPassword(long70.substr(0, 64)));
    // The same text must give different keys as a network password and as a security ID.
    EXPECT_NE(HomePlugAvTools::NetworkKeyFromPassword("abc"),
              HomePlugAvTools::DeviceAccessKeyFromSecurityID("abc"));
    EXPECT_EQ(HomePlugAvTools::NetworkKeyFromPassword("").size(), 16u);
    unsigned char buffer[16];
    HomePlugAvTools::DeviceAccessKeyFromSecurityID("AAAA-BBBB-CCCC-DDDD", buffer);
    EXPECT_EQ(HomePlugAvTools::Bytes(buffer, buffer + 16),
              HomePlugAvTools::DeviceAccessKeyFromSecurityID("AAAA-BBBB-CCCC-DDDD"));
    for (const char* password : {"a", "b", "c", "d", "e", "f"}) {
        // The temporary key vector lives until the end of this full expression, so its data
        // pointer stays valid throughout the call.
        const auto nid = HomePlugAvTools::PreferredNidFromNetworkKey(
            HomePlugAvTools::NetworkKeyFromPassword(password).data());
        // The last byte keeps its upper four bits clear, like the final 03 in B0F2E695666B03.
        // Several passwords are tried because one could meet this by chance.
        EXPECT_LE(nid[6], 0x0F);
    }
}

TEST(HomePlugAvTools, HexDumpsAndTexts) {
    const std::string pairs = "000102030405060708090A0B0C0D0E0F";
    const HomePlugAvTools::Bytes expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(HomePlugAvTools::KeyFromHexDump(pairs), expected);
    EXPECT_EQ(HomePlugAvTools::KeyFromHexDump("00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f"), expected);
    EXPECT_EQ(HomePlugAvTools::KeyFromHexDump("00-01-02-03-04-05-06-07-08-09-0A-0B-0C-0D-0E-0F"), expected);
    EXPECT_EQ(HomePlugAvTools::KeyFromHexDump("00:01-0203:04:05:06:07:08:09:0A:0B:0C:0D:0E0F"), expected);
    // In order: 15 bytes, 17 bytes, leading separator, trailing separator, doubled separator, a
    // non-hex digit, a space, and empty text.
    const char* bad[] = {"000102030405060708090A0B0C0D0E",     "000102030405060708090A0B0C0D0E0F10",
                         ":000102030405060708090A0B0C0D0E0F",  "000102030405060708090A0B0C0D0E0F:",
                         "00::0102030405060708090A0B0C0D0E0F", "000102030405060708090A0B0C0D0E0G",
                         "00 0102030405060708090A0B0C0D0E0F",  ""};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(HomePlugAvTools::KeyFromHexDump(text).empty());
        // Many of the bad texts begin with a valid 00 pair, so a parser that wrote bytes before
        // finding the error would overwrite this 0x77.
        unsigned char buffer[16] = {0x77};
        EXPECT_FALSE(HomePlugAvTools::KeyFromHexDump(text, buffer));
        EXPECT_EQ(buffer[0], 0x77) << "the buffer is left unchanged";
    }
    EXPECT_EQ(HomePlugTools::KeyFromHexDump("0102030405060708"),
              (HomePlugTools::Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(HomePlugTools::KeyFromHexDump("010203040506070809").empty());

    const unsigned char nid[7] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0A};
    EXPECT_EQ(HomePlugAvTools::NetworkIdToString(nid, ":"), "01:02:03:04:05:06:0A");
    EXPECT_EQ(HomePlugAvTools::NetworkIdToString(nid, ""), "0102030405060A");

    EXPECT_TRUE(HomePlugAvTools::ValidateSecurityIDFormat("ABCD-1234-WXYZ-0000"));
    EXPECT_FALSE(HomePlugAvTools::ValidateSecurityIDFormat("ABCD-1234-WxYZ-0000"));
    EXPECT_FALSE(HomePlugAvTools::ValidateSecurityIDFormat("ABCD-1234-WXYZ-000"));
    EXPECT_FALSE(HomePlugAvTools::ValidateSecurityIDFormat("ABCD-1234-WXYZ-00000"));
    // The total length is right here; only the first dash is one place late.
    EXPECT_FALSE(HomePlugAvTools::ValidateSecurityIDFormat("ABCD1-234-WXYZ-0000"));
}

TEST(HomePlugTools, KeyHasOddParityAndChecksumInverts) {
    for (const char* password :
         {"HomePlug", "", "a much longer password than sixty-four characters, which is not cut here"}) {
        const auto key = HomePlugTools::KeyFromPassword(password);
        // Stops the test on a wrong size, since the parity loop would pass without checking
        // anything on an empty key.
        ASSERT_EQ(key.size(), 8u);
        for (unsigned char b : key)
            EXPECT_EQ(__builtin_popcount(b) % 2, 1) << password;
    }
    // Unlike the HomePlug AV derivation, characters after the 64th change this key.
    EXPECT_NE(HomePlugTools::KeyFromPassword(std::string(70, 'p')),
              HomePlugTools::KeyFromPassword(std::string(64, 'p')));
    EXPECT_EQ(HomePlugTools::DefaultPassword, "HomePlug");

    EXPECT_EQ(HomePlugTools::Checksum(nullptr, 0), 0xFFFFFFFFu);
    const unsigned char word[4] = {0x78, 0x56, 0x34, 0x12};
    // The count is in 32-bit words, read low byte first: these bytes form 0x12345678, whose
    // complement is 0xEDCBA987.
    EXPECT_EQ(HomePlugTools::Checksum(word, 1), 0xEDCBA987u);
    // Any alignment, and a block holding its own checksum sums to 0.
    unsigned char block[13] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    const uint32_t sum = HomePlugTools::Checksum(block + 1, 2);
    // Two words cover block[1] to block[8]; the sum goes into block[9] to block[12], low byte
    // first, to be read back as the third word.
    for (int i = 0; i < 4; ++i)
        block[9 + i] = static_cast<unsigned char>(sum >> (8 * i));
    EXPECT_EQ(HomePlugTools::Checksum(block + 1, 3), 0u);
}

TEST(CryptoTools, Sha256) {
    unsigned char digest[32];
    // A null input gives an all-zero digest whatever the length; the array starts uninitialised,
    // so the call itself must write the zeros.
    CryptoTools::SHA256_hash(nullptr, 100, digest);
    EXPECT_EQ(Hex(HomePlugAvTools::Bytes(digest, digest + 32)), std::string(64, '0'));
    const unsigned char abc[] = {'a', 'b', 'c'};
    CryptoTools::SHA256_hash(abc, 3, digest);
    EXPECT_EQ(Hex(HomePlugAvTools::Bytes(digest, digest + 32)),
              "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
}
