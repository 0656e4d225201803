#pragma once

#include "update/CPublicKey.h"

#include <memory>
#include <string>
#include <vector>

struct evp_pkey_st;

namespace updatetest {

// An RSA private key read from a PEM file, for crafting signatures and decrypting in tests.
class CTestPrivateKey {
public:
    explicit CTestPrivateKey(const std::string& pemPath);
    ~CTestPrivateKey();
    CTestPrivateKey(const CTestPrivateKey&) = delete;
    CTestPrivateKey& operator=(const CTestPrivateKey&) = delete;

    std::vector<uint8_t> Modulus() const;
    std::vector<uint8_t> Exponent() const;
    std::unique_ptr<CPublicKey> PublicKey() const;
    // The raw RSA private operation on a block of the key's size.
    std::vector<uint8_t> RawPrivate(const std::vector<uint8_t>& block) const;

private:
    evp_pkey_st* m_key = nullptr;
};

// A fresh RSA key of the given size (public part only, as CPublicKey).
std::unique_ptr<CPublicKey> GenerateRsaPublicKey(int bits);

// The EMSA-PKCS1-v1_5 block of a SHA-1 digest for a key of `size` bytes.
std::vector<uint8_t> EmsaSha1Block(const std::string& digest, size_t size);

// Armors a packet as gpg does (no header lines, 64-character lines, checksum line).
std::string Armor(const std::string& packet);

// Decodes the packet of an armored signature (test side, independent of the code).
std::string Dearmor(const std::string& armored);

std::string Sha1(const std::string& data);

} // namespace updatetest
