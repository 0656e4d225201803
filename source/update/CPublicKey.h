#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct evp_pkey_st;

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

private:
    evp_pkey_st* m_key = nullptr;
};

// The upload key: support documents are encrypted to it (setting, built-in default).
class CRSAPublicKey : public CPublicKey {
public:
    CRSAPublicKey();
};

// The update repository's signing key (setting, built-in default).
class CGPGPublicKey : public CPublicKey {
public:
    CGPGPublicKey();
};
