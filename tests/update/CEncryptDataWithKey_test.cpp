#include "CryptoTestKeys.h"
#include "Fixtures.h"
#include "support/UploadCrypto.h"
#include "update/CEncryptDataWithKey.h"
#include "update/CPublicKey.h"
#include "util/CSettings.h"

#include <gtest/gtest.h>
#include <random>
#include <sstream>

using namespace updatetest;

namespace {

std::string Encrypt(const std::string& input, evp_pkey_st* key, int* result = nullptr) {
    std::ostringstream out;
    CEncryptDataWithKey encryptor(out, key);
    std::istringstream in(input);
    int r = encryptor << in;
    if (result)
        *result = r;
    return out.str();
}

std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

} // namespace

TEST(CEncryptDataWithKey, OpensslCommandLineDecryptsTheUpload) {
    const size_t sizes[] = {0, 100, 16384, 40000};
    for (size_t size : sizes) {
        std::string input = RandomBytes(size, static_cast<unsigned>(size));
        int result = -1;
        CTestPrivateKey fixture(Fixture("upload-key.pem"));
        std::string output = Encrypt(input, *fixture.PublicKey(), &result);
        ASSERT_EQ(result, 0);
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
        std::istringstream in("same input");
        EXPECT_EQ(first << in, 0);
    }
    std::string second = Encrypt("same input", *fixture.PublicKey());
    EXPECT_EQ(out.str().size(), second.size());
    EXPECT_NE(out.str().substr(512), second.substr(512));
}

TEST(CEncryptDataWithKey, WrongKeySizeWritesNothing) {
    auto key = GenerateRsaPublicKey(2048);
    testing::internal::CaptureStdout();
    int result = 0;
    std::string output = Encrypt("data", *key, &result);
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(output.empty());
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
    EXPECT_EQ(settings.UploadKeyModulus(), (std::vector<uint8_t>{0x00, 0xC1, 0x02}));
    EXPECT_EQ(settings.UploadKeyExponent(), defaults.UploadKeyExponent()); // malformed: default kept
    EXPECT_EQ(settings.RepositoryKeyExponent(), std::vector<uint8_t>{3});
    EXPECT_EQ(settings.RepositoryKeyModulus(), defaults.RepositoryKeyModulus());
    EXPECT_EQ(defaults.RepositoryKeyModulus().size(), 512u);
    EXPECT_EQ(settings.SupportHost(), "support.test.invalid");
    EXPECT_EQ(settings.StatisticsHost(), defaults.StatisticsHost());
}
