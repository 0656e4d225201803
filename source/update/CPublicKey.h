#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct evp_pkey_st;

namespace util {
class CSettings;
}

// An owned RSA public key built from big-endian modulus and exponent bytes. A key that
// cannot be built is held as null; every operation on it then fails.
class CPublicKey {
public:
    CPublicKey(const unsigned char* modulus, size_t modulusLength, const unsigned char* exponent,
               size_t exponentLength);
    CPublicKey(const std::vector<uint8_t>& modulus, const std::vector<uint8_t>& exponent);
    virtual ~CPublicKey();
    CPublicKey(const CPublicKey&) = delete;
    CPublicKey& operator=(const CPublicKey&) = delete;

    // The held key (still owned by this object), for OpenSSL's EVP functions.
    operator evp_pkey_st*() const { return m_key; }

protected:
    // Builds only an RSA-4096 key with the public exponent 65537; anything else is
    // logged under `name` and held as null.
    CPublicKey(const std::vector<uint8_t>& modulus, const std::vector<uint8_t>& exponent, const char* name);

private:
    evp_pkey_st* m_key = nullptr;
};

// The upload key: support documents are encrypted to it (setting, built-in default).
// RSA-4096 with exponent 65537 only.
class CRSAPublicKey : public CPublicKey {
public:
    CRSAPublicKey();
    explicit CRSAPublicKey(const util::CSettings& settings);
};

// The update repository's signing key (setting, built-in default). RSA-4096 with
// exponent 65537 only.
class CGPGPublicKey : public CPublicKey {
public:
    CGPGPublicKey();
    explicit CGPGPublicKey(const util::CSettings& settings);
    CGPGPublicKey(const std::vector<uint8_t>& modulus, const std::vector<uint8_t>& exponent);
};
