/*
 * These tests stream input through the upload encryptor into a string stream and judge it by its
 * return value, the output size and a decryption with the private half of the test key. One upload
 * is a 512-byte key block followed by the padded ciphertext, and the size checks and cuts rest on
 * that layout. The later tests go one step back: they write settings files, build the key objects
 * from them and check which keys are accepted. A refused key converts to a null pointer, which the
 * encryptor must answer with -1 and no output.
 */
#include "CryptoTestKeys.h"
#include "Fixtures.h"
#include "support/UploadCrypto.h"
#include "update/CEncryptDataWithKey.h"
#include "update/CPublicKey.h"
#include "util/CSettings.h"

#include "support/LogCapture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <random>
#include <sstream>
#include <stdexcept>

using namespace updatetest;

namespace {

// Returns whatever was written even when the call fails, so callers can check both that `result`
// is -1 and that the output stayed empty.
std::string Encrypt(const std::string& input, evp_pkey_st* key, int* result = nullptr) {
    std::ostringstream out;
    CEncryptDataWithKey encryptor(out, key);
    std::istringstream in(input);
    int r = encryptor << in;
    if (result)
        *result = r;
    return out.str();
}

// The fixed seed makes a failing size repeat with the same bytes; each byte is the low eight bits
// of one draw.
std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// Hands out `good` bytes, then every read fails.
class CFailingInput : public std::streambuf {
public:
    explicit CFailingInput(std::string good) : m_good(std::move(good)) {
        // The get area points into the member's own buffer, so `m_good` must not change while the
        // stream is in use.
        setg(&m_good[0], &m_good[0], &m_good[0] + m_good.size());
    }

protected:
    // Called once the good bytes are used up. The read functions of std::istream catch the
    // exception and set badbit, so the reader sees a failed stream, not an exception, unless the
    // stream's exception mask asks for it.
    int_type underflow() override { throw std::runtime_error("read failed"); }

private:
    std::string m_good;
};

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

} // namespace

TEST(CEncryptDataWithKey, OpensslCommandLineDecryptsTheUpload) {
    // No input at all, a size that is no multiple of 16, and two that are (16384 and 40000), where
    // padding adds a whole block.
    const size_t sizes[] = {0, 100, 16384, 40000};
    for (size_t size : sizes) {
        std::string input = RandomBytes(size, static_cast<unsigned>(size));
        int result = -1;
        CTestPrivateKey fixture(Fixture("upload-key.pem"));
        std::string output = Encrypt(input, *fixture.PublicKey(), &result);
        ASSERT_EQ(result, 0);
        // Padding adds 1 to 16 bytes: 0 bytes of input give 512 + 16 = 528, and 100 bytes give 512
        // + 7 * 16 = 624.
        ASSERT_EQ(output.size(), 512 + (size / 16 + 1) * 16) << size;

        // Checks the key block's layout too: a note in angle brackets when it is wrong.
        vxtest::TempDir dir;
        EXPECT_EQ(vxtest::DecryptUpload(dir, output, Fixture("upload-key.pem")), input) << size;
    }
}

TEST(CEncryptDataWithKey, FreshKeyPerEncryptorAndKeyMayGoFirst) {
    CTestPrivateKey fixture(Fixture("upload-key.pem"));
    std::ostringstream out;
    {
        auto key = fixture.PublicKey();
        CEncryptDataWithKey first(out, *key);
        key.reset(); // the encryptor holds its own reference
        for (int call = 0; call < 2; ++call) {
            std::istringstream in("same input");
            // Both calls append to `out`, which ends up holding two complete uploads back to back.
            EXPECT_EQ(first << in, 0);
        }
    }
    std::string second = Encrypt("same input", *fixture.PublicKey());
    // Ten bytes of input make 528 bytes, so `out` must hold 1056. This has to be an ASSERT: the
    // cuts below rely on it, and substr throws when its start lies past the end.
    ASSERT_EQ(out.str().size(), 2 * second.size());
    // Each call of one encryptor draws its own key and IV, as a second encryptor does.
    const std::string uploads[] = {out.str().substr(0, second.size()), out.str().substr(second.size()),
                                   second};
    vxtest::TempDir dir;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(vxtest::DecryptUpload(dir, uploads[i], Fixture("upload-key.pem")), "same input") << i;
        // Only the ciphertext behind the key block is compared: equal input under an equal key and
        // IV would give equal bytes there.
        for (size_t j = i + 1; j < 3; ++j)
            EXPECT_NE(uploads[i].substr(512), uploads[j].substr(512)) << i << " " << j;
    }
}

TEST(CEncryptDataWithKey, FailedInputIsNoUpload) {
    CTestPrivateKey fixture(Fixture("upload-key.pem"));
    auto key = fixture.PublicKey();

    // A read that fails half-way: what was written must not pass for a complete upload.
    CFailingInput failing(std::string(20000, 'x'));
    std::istream broken(&failing);
    std::ostringstream out;
    CEncryptDataWithKey encryptor(out, *key);
    EXPECT_EQ(encryptor << broken, -1);

    // A stream that failed before the first read: nothing at all.
    std::ifstream missing("/nonexistent/support.zip", std::ios::binary);
    std::ostringstream none;
    CEncryptDataWithKey second(none, *key);
    // A failed open sets failbit in the constructor, so the stream is already bad when the
    // encryptor gets it.
    EXPECT_EQ(second << missing, -1);
    EXPECT_TRUE(none.str().empty());
}

TEST(CEncryptDataWithKey, WrongKeySizeWritesNothing) {
    // A 2048-bit key would make a key block of 256 bytes, not 512.
    auto key = GenerateRsaPublicKey(2048);
    testing::internal::CaptureStdout();
    int result = 0;
    std::string output = Encrypt("data", *key, &result);
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(output.empty());
    // rfind with position 0 can match only at the start, so this is a prefix test; the text after
    // the prefix is left open.
    EXPECT_EQ(said.rfind("[pgp] RSA public encryption failed: ", 0), 0u) << said;

    testing::internal::CaptureStdout();
    output = Encrypt("data", nullptr, &result);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(output.empty());
}

TEST(CRSAPublicKey, DefaultIsABuiltInRsa4096Key) {
    util::CSettings defaults;
    EXPECT_EQ(defaults.UploadKeyModulus().size(), 512u);
    EXPECT_EQ(defaults.UploadKeyExponent(), (std::vector<uint8_t>{0x01, 0x00, 0x01}));
    // The test key's private half is in the repository; the built-in key must not be it.
    CTestPrivateKey fixture(Fixture("upload-key.pem"));
    EXPECT_NE(defaults.UploadKeyModulus(), fixture.Modulus());
    CRSAPublicKey key;
    int result = -1;
    // Four bytes of input fit in one padded block.
    EXPECT_EQ(Encrypt("data", key, &result).size(), 512u + 16u);
    EXPECT_EQ(result, 0);
}

TEST(KeySettings, FileValuesReplaceTheBuiltInKeysAndHosts) {
    vxtest::TempDir dir;
    dir.Write("settings.xml", "<settings><upload_key_modulus>00c1 02</upload_key_modulus>"
                              "<repository_key_exponent>03</repository_key_exponent>"
                              "<support_host>support.test.invalid</support_host>"
                              "<upload_key_exponent>xyz</upload_key_exponent></settings>");
    util::CSettings settings(dir.File("settings.xml"));
    util::CSettings defaults;
    // The space between the digits is skipped and the leading zero octet is kept.
    EXPECT_EQ(settings.UploadKeyModulus(), (std::vector<uint8_t>{0x00, 0xC1, 0x02}));
    EXPECT_EQ(settings.UploadKeyExponent(), defaults.UploadKeyExponent()); // malformed: default kept
    EXPECT_EQ(settings.RepositoryKeyExponent(), std::vector<uint8_t>{3});
    // The file gives only the repository exponent; the modulus falls back on its own.
    EXPECT_EQ(settings.RepositoryKeyModulus(), defaults.RepositoryKeyModulus());
    EXPECT_EQ(defaults.RepositoryKeyModulus().size(), 512u);
    EXPECT_EQ(settings.SupportHost(), "support.test.invalid");
    EXPECT_EQ(settings.StatisticsHost(), defaults.StatisticsHost());
}

TEST(BuiltInKeys, OnlyRsa4096WithExponent65537) {
    CTestPrivateKey fixture(Fixture("upload-key.pem"));
    const std::string n = Hex(fixture.Modulus());
    // A 4096-bit modulus starts with a hex digit from 8 to f; 7 is 0111, so the number is one bit
    // shorter at least.
    std::string n4095 = n;
    n4095[0] = '7'; // top bit cleared
    struct Case {
        const char* name;
        std::string modulus;
        std::string exponent;
        bool built;
    };
    // Sizes count significant bits, so leading zero octets are harmless. 512 hex digits are 256
    // bytes, hence RSA-2048, and "01" in front adds one bit. The exponent 2^32+1 does not fit in
    // 32 bits.
    const Case cases[] = {
        {"RSA-4096, 65537", n, "010001", true},
        {"leading zero octets", "0000" + n, "00010001", true},
        {"RSA-2048", n.substr(0, 512), "010001", false},
        {"4095-bit modulus", n4095, "010001", false},
        {"4097-bit modulus", "01" + n, "010001", false},
        {"exponent 3", n, "03", false},
        {"exponent 2^32+1", n, "0100000001", false},
    };
    for (const auto& c : cases) {
        vxtest::TempDir dir;
        dir.Write("settings.xml", "<settings><upload_key_modulus>" + c.modulus + "</upload_key_modulus>" +
                                      "<upload_key_exponent>" + c.exponent + "</upload_key_exponent>" +
                                      "<repository_key_modulus>" + c.modulus + "</repository_key_modulus>" +
                                      "<repository_key_exponent>" + c.exponent +
                                      "</repository_key_exponent></settings>");
        util::CSettings settings(dir.File("settings.xml"));
        // Must start before the keys are built, or their refusal messages would be missed.
        vxtest::CLogCapture log;
        CRSAPublicKey upload(settings);
        CGPGPublicKey repository(settings);
        EXPECT_EQ(static_cast<evp_pkey_st*>(upload) != nullptr, c.built) << c.name;
        EXPECT_EQ(static_cast<evp_pkey_st*>(repository) != nullptr, c.built) << c.name;
        EXPECT_EQ(log.Has("[settings] upload key refused: an RSA-4096 key with exponent 65537 is required\n"),
                  !c.built)
            << c.name;
        EXPECT_EQ(log.Has("[settings] repository key refused"), !c.built) << c.name;
        if (!c.built) {
            testing::internal::CaptureStdout();
            int result = 0;
            EXPECT_TRUE(Encrypt("data", upload, &result).empty()) << c.name;
            EXPECT_EQ(result, -1) << c.name;
            testing::internal::GetCapturedStdout();
        }
    }
    // The base class itself takes other sizes as they are.
    const std::vector<uint8_t> modulus = fixture.Modulus();
    // The first half of the modulus keeps its top bit, so it is exactly 2048 bits long. Only the
    // size is asked for; nothing is encrypted with this key.
    CPublicKey plain(std::vector<uint8_t>(modulus.begin(), modulus.begin() + 256), std::vector<uint8_t>{3});
    EXPECT_EQ(EVP_PKEY_get_bits(plain), 2048);
}
