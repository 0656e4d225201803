/*
 * Checks the configuration layer cipher and the keys it is used with. The cipher is compared with
 * the openssl command line and with a published vector, then tried with keys and lengths it must
 * refuse. Keys are covered from their three sources: a password, raw bytes and the settings. The
 * helpers convert between byte vectors and hex text, and draw repeatable test data.
 */
#include "mme/GhnTools.h"
#include "support/TempDir.h"
#include "util/CSettings.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using GhnTools::CfgLayerKey;
using GhnTools::KeyBytes;

namespace {

typedef KeyBytes Bytes;

std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Spaces between the digits are accepted. EXPECT is used because ASSERT cannot stand in a function
// that returns a value.
Bytes FromHex(const std::string& text) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(util::ParseHex(text, bytes)) << text;
    return Bytes(bytes.begin(), bytes.end());
}

// Copies into the key type of GhnTools so that both sides of a comparison have one type.
Bytes Setting(const util::CSettings& settings) {
    std::vector<uint8_t> key = settings.GhnCfgLayerKey();
    return Bytes(key.begin(), key.end());
}

// The same seed gives the same bytes on each run; the cast keeps the low 8 bits of each number
// drawn.
Bytes Pattern(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

// The same operation done by the openssl command line.
Bytes OpenSsl(const Bytes& key, const Bytes& data, bool encrypt) {
    vxtest::TempDir dir;
    dir.Write("in", std::string(data.begin(), data.end()));
    // The 32 key bytes are split here as the cipher does it: the first 24 are the triple DES key,
    // the last 8 the initial vector. With -nopad openssl fails unless the data is a multiple of 8
    // bytes.
    std::string command = "openssl enc -des-ede3-cbc -nopad " + std::string(encrypt ? "-e" : "-d") + " -K " +
                          Hex(Bytes(key.begin(), key.begin() + 24)) + " -iv " +
                          Hex(Bytes(key.begin() + 24, key.end())) + " -in " + dir.File("in") + " -out " +
                          dir.File("out");
    // Starts as a failure, so a status that was not filled in cannot pass for success.
    int status = -1;
    vxtest::RunCommand(command + " 2>&1", &status);
    EXPECT_EQ(status, 0) << command;
    std::string out = dir.Read("out");
    return Bytes(out.begin(), out.end());
}

} // namespace

TEST(GhnTools, CipherAgreesWithOpenSsl) {
    // The shell prints a path if the program exists, so no output means there is nothing to
    // compare with.
    if (vxtest::RunCommand("command -v openssl").empty())
        GTEST_SKIP() << "openssl is not installed";
    struct Case {
        Bytes key;
        // Multiples of 8 throughout, from a single block up to 185 blocks.
        size_t size;
    } cases[] = {
        {Pattern(32, 1), 8},
        {Pattern(32, 2), 16},
        {Pattern(32, 3), 40},
        {Pattern(32, 4), 1480},
        {Bytes(32, 0), 24},
        {Bytes(32, 0xFF), 64},
        {CfgLayerKey(std::string("secret password")).Bytes(), 96},
        {CfgLayerKey::vorlixDirtySecret().Bytes(), 200},
    };
    unsigned seed = 100;
    for (const Case& c : cases) {
        // Each case gets its own data, as the seed goes up by one.
        Bytes clear = Pattern(c.size, ++seed);
        Bytes data = clear;
        GhnTools::CfgLayerEncrypt(c.key, data.data(), data.size());
        EXPECT_EQ(Hex(data), Hex(OpenSsl(c.key, clear, true))) << Hex(c.key);
        EXPECT_NE(data, clear);
        Bytes back = data;
        GhnTools::CfgLayerDecrypt(c.key, back.data(), back.size());
        EXPECT_EQ(back, clear);
        // Deciphering with openssl as well shows that the two agree in both directions.
        EXPECT_EQ(Hex(OpenSsl(c.key, data, false)), Hex(clear));
    }
}

TEST(GhnTools, EqualKeysGiveSingleDesAndChainingHidesEqualBlocks) {
    // Single DES in CBC mode, the published example: "Now is the time for all ".
    Bytes key = FromHex("0123456789abcdef 0123456789abcdef 0123456789abcdef 1234567890abcdef");
    std::string text = "Now is the time for all ";
    Bytes data(text.begin(), text.end());
    GhnTools::CfgLayerEncrypt(key, data.data(), data.size());
    EXPECT_EQ(Hex(data), "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6");

    // Chaining mixes the first enciphered block into the second before it is enciphered, so equal
    // input blocks must come out different.
    Bytes twoBlocks(16, 0x41);
    GhnTools::CfgLayerEncrypt(Pattern(32, 7), twoBlocks.data(), twoBlocks.size());
    EXPECT_NE(Bytes(twoBlocks.begin(), twoBlocks.begin() + 8), Bytes(twoBlocks.begin() + 8, twoBlocks.end()));
}

TEST(GhnTools, UnusableKeyOrLengthLeavesDataUnchanged) {
    const Bytes clear = Pattern(16, 9);
    struct Case {
        Bytes key;
        size_t size;
    } cases[] = {{Pattern(32, 1), 12}, {Pattern(31, 1), 16}, {Pattern(33, 1), 16}, {Bytes(), 16}};
    for (const Case& c : cases) {
        Bytes data(clear.begin(), clear.begin() + static_cast<long>(c.size));
        Bytes before = data;
        GhnTools::CfgLayerEncrypt(c.key, data.data(), data.size());
        EXPECT_EQ(data, before);
        GhnTools::CfgLayerDecrypt(c.key, data.data(), data.size());
        EXPECT_EQ(data, before);
    }
    // Key and length are both usable, so only the null pointer can be the reason to do nothing.
    GhnTools::CfgLayerEncrypt(Pattern(32, 1), nullptr, 8); // no crash
}

// SHA-256 yields 32 bytes, just the size the cipher needs, so a password of whatever length gives
// a usable key.
TEST(GhnTools, KeyFromPasswordIsSha256OfItsBytes) {
    EXPECT_EQ(Hex(CfgLayerKey(std::string()).Bytes()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Hex(CfgLayerKey(std::string("abc")).Bytes()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Bytes as given: UTF-8 text is hashed byte for byte, an embedded NUL included.
    EXPECT_EQ(CfgLayerKey(std::string("p\xc3\xa4ss")).Size(), 32u);
    // The explicit length 3 keeps the bytes after the NUL; without it both strings would be "a".
    EXPECT_NE(CfgLayerKey(std::string("a\0b", 3)).Bytes(), CfgLayerKey(std::string("a")).Bytes());

    const unsigned char raw[3] = {1, 2, 3};
    // Raw bytes are kept as they are and not hashed, so 3 bytes stay 3 and the key is not usable.
    CfgLayerKey fromBytes(raw, sizeof raw);
    EXPECT_EQ(fromBytes.Bytes(), (Bytes{1, 2, 3}));
    EXPECT_FALSE(fromBytes.IsUsable());
    // A key made without arguments has no bytes at all, unlike one made from an empty password,
    // which is hashed.
    EXPECT_TRUE(CfgLayerKey().Bytes().empty());
}

TEST(GhnTools, DefaultKeyIsASetting) {
    const KeyBytes builtIn = Setting(util::CSettings());
    // Stops here if the size is wrong, as the comparisons below take this key as their reference.
    ASSERT_EQ(builtIn.size(), 32u);
    EXPECT_EQ(CfgLayerKey::vorlixDirtySecret().Bytes(), builtIn);

    vxtest::TempDir dir;
    const std::string key = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    dir.Write("settings.xml", "<settings><ghn_cfglayer_key>" + key + "</ghn_cfglayer_key></settings>");
    EXPECT_EQ(Hex(Setting(util::CSettings(dir.File("settings.xml")))), key);
    // A value of another size is ignored: the built-in key stays.
    dir.Write("settings.xml", "<settings><ghn_cfglayer_key>0011</ghn_cfglayer_key></settings>");
    EXPECT_EQ(Setting(util::CSettings(dir.File("settings.xml"))), builtIn);
}
