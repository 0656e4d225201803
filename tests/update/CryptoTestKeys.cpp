/*
 * Builds the raw material for signature tests on top of OpenSSL: RSA key parts, padded digest
 * blocks, SHA-1 digests and PGP armor. A digest from Sha1 can go through EmsaSha1Block, which pads
 * it to the key size, and then through CTestPrivateKey::RawPrivate, which applies the private
 * exponent. Armor and Dearmor turn a finished binary packet into text and back. Keys leave as
 * big-endian byte vectors, and a failed key operation throws std::runtime_error.
 */
#include "CryptoTestKeys.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sstream>
#include <stdexcept>

namespace updatetest {
namespace {

// With bn null on entry OpenSSL allocates the number, so it has to be freed here. The bytes are
// big-endian without leading zeros: an exponent of 65537 comes out as 01 00 01.
std::vector<uint8_t> BnParam(EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1)
        throw std::runtime_error("no key parameter");
    std::vector<uint8_t> bytes(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, bytes.data());
    BN_free(bn);
    return bytes;
}

uint32_t Crc24(const std::string& data) {
    uint32_t crc = 0xB704CE;
    for (unsigned char c : data) {
        // Each byte enters at the top of the 24-bit register. A bit shifted out to position 24 is
        // cleared by the XOR, because the polynomial has that bit set too.
        crc ^= static_cast<uint32_t>(c) << 16;
        for (int i = 0; i < 8; ++i) {
            crc <<= 1;
            if (crc & 0x1000000)
                crc ^= 0x1864CFB;
        }
    }
    return crc & 0xFFFFFF;
}

std::string Base64(const std::string& data) {
    // Every started group of three bytes takes four characters, and EVP_EncodeBlock adds a NUL: 4
    // bytes need 4 * 2 + 1 = 9. The resize below cuts the NUL off again.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                        reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

} // namespace

CTestPrivateKey::CTestPrivateKey(const std::string& pemPath) {
    FILE* file = std::fopen(pemPath.c_str(), "r");
    if (!file)
        throw std::runtime_error("cannot open " + pemPath);
    m_key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (!m_key)
        throw std::runtime_error("cannot read " + pemPath);
}

CTestPrivateKey::~CTestPrivateKey() {
    EVP_PKEY_free(m_key);
}

std::vector<uint8_t> CTestPrivateKey::Modulus() const {
    return BnParam(m_key, OSSL_PKEY_PARAM_RSA_N);
}

std::vector<uint8_t> CTestPrivateKey::Exponent() const {
    return BnParam(m_key, OSSL_PKEY_PARAM_RSA_E);
}

std::unique_ptr<CPublicKey> CTestPrivateKey::PublicKey() const {
    return std::make_unique<CPublicKey>(Modulus(), Exponent());
}

std::vector<uint8_t> CTestPrivateKey::RawPrivate(const std::vector<uint8_t>& block) const {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, m_key, nullptr);
    std::vector<uint8_t> out(block.size());
    size_t outLength = out.size();
    // Decrypting without padding is the bare private operation, so the caller supplies a fully
    // padded block as long as the modulus and numerically below it.
    bool ok = ctx && EVP_PKEY_decrypt_init(ctx) > 0 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) > 0 &&
              EVP_PKEY_decrypt(ctx, out.data(), &outLength, block.data(), block.size()) > 0;
    EVP_PKEY_CTX_free(ctx);
    if (!ok)
        throw std::runtime_error("raw RSA private operation failed");
    out.resize(outLength);
    return out;
}

std::unique_ptr<CPublicKey> GenerateRsaPublicKey(int bits) {
    EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(bits));
    if (!key)
        throw std::runtime_error("RSA key generation failed");
    auto publicKey = std::make_unique<CPublicKey>(BnParam(key, OSSL_PKEY_PARAM_RSA_N),
                                                  BnParam(key, OSSL_PKEY_PARAM_RSA_E));
    EVP_PKEY_free(key);
    return publicKey;
}

std::vector<uint8_t> EmsaSha1Block(const std::string& digest, size_t size) {
    static const uint8_t info[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                   0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
    // Filling with 0xFF first leaves the padding in place wherever nothing is written later. For
    // size 256 and a 20-byte digest the tail is 15 + 20 = 35, the zero separator lands at 220, and
    // bytes 2 to 219 stay 0xFF. The size must be at least tail + 3.
    std::vector<uint8_t> block(size, 0xFF);
    block[0] = 0x00;
    block[1] = 0x01;
    size_t tail = sizeof(info) + digest.size();
    block[size - tail - 1] = 0x00;
    std::copy(info, info + sizeof(info), block.end() - static_cast<long>(tail));
    std::copy(digest.begin(), digest.end(), block.end() - static_cast<long>(digest.size()));
    return block;
}

std::string Armor(const std::string& packet) {
    std::string text = Base64(packet);
    std::string out = "-----BEGIN PGP SIGNATURE-----\n\n";
    for (size_t i = 0; i < text.size(); i += 64)
        out += text.substr(i, 64) + "\n";
    uint32_t crc = Crc24(packet);
    // High byte first; three bytes encode to exactly four characters, so the checksum never
    // carries padding.
    std::string crcBytes{static_cast<char>(crc >> 16), static_cast<char>(crc >> 8), static_cast<char>(crc)};
    out += "=" + Base64(crcBytes) + "\n-----END PGP SIGNATURE-----\n";
    return out;
}

std::string Dearmor(const std::string& armored) {
    std::istringstream in(armored);
    std::string line;
    std::string text;
    // Skips the BEGIN line and any armor headers up to the blank line that ends them.
    while (std::getline(in, line) && !line.empty()) {
    }
    while (std::getline(in, line) && !line.empty() && line[0] != '=' && line[0] != '-')
        text += line;
    std::string out(text.size(), '\0');
    int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        throw std::runtime_error("bad base64");
    // EVP_DecodeBlock counts padding as zero bytes: "QQ==" decodes to 3, and taking off the 2 pad
    // characters leaves the one real byte.
    size_t pad = text.size() - text.find_last_not_of('=') - 1;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

std::string Sha1(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha1(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), length);
}

} // namespace updatetest
