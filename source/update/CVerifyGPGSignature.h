#pragma once

#include "update/CPublicKey.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>

struct bignum_st;

// Checks a detached, ASCII-armored OpenPGP signature (version 4, binary document, RSA,
// SHA-1) over a text with the repository key. Reads exactly this kind of signature,
// nothing else, and keeps nothing from one check to the next.
class CVerifyGPGSignature {
public:
    CVerifyGPGSignature(); // the repository key from the settings
    explicit CVerifyGPGSignature(std::unique_ptr<CPublicKey> key);

    // 0 when the signature is valid for the data, 1 otherwise.
    int execute(std::istream& signature, std::istream& data);

    // Armor, packet and signature body; -1 when the armor header is missing, else 0
    // (later failures leave the signed digest empty).
    int readGPGStream(std::istream& signature);
    static int base64Decode(const std::string& text, std::string& out);
    int readGPGContent(const uint8_t* data, size_t length);
    static unsigned readDataValue(const uint8_t* data, int count);
    int readSignatureData(const uint8_t* body, size_t length);

    struct BignumFree {
        void operator()(bignum_st* bn) const;
    };
    using Bignum = std::unique_ptr<bignum_st, BignumFree>;
    // An OpenPGP multiprecision integer; the caller has checked that it fits.
    static Bignum readMPIValue(const uint8_t* data);

    const std::string& signedDigest() const { return m_signedDigest; }

private:
    void Reset();
    bool recoverDigest(const bignum_st* value);

    std::string m_packet;
    std::string m_signedDigest;
    std::string m_hashedPart;
    std::unique_ptr<CPublicKey> m_key;
};
