/*
 * Computes SHA-256 and MD5 digests through OpenSSL, both by way of one helper.
 */
#include "mme/CryptoTools.h"

#include <cstring>
#include <openssl/evp.h>

namespace CryptoTools {

namespace {

void Digest(const EVP_MD* md, const unsigned char* data, size_t length, unsigned char* digest, size_t size) {
    unsigned int written = 0;
    // A failed digest is reported only by an all-zero result, since nothing is returned.
    if (EVP_Digest(data, length, digest, &written, md, nullptr) != 1 || written != size)
        std::memset(digest, 0, size);
}

} // namespace

void SHA256_hash(const unsigned char* data, size_t length, unsigned char digest[32]) {
    if (data == nullptr) {
        std::memset(digest, 0, 32);
        return;
    }
    Digest(EVP_sha256(), data, length, digest, 32);
}

void MD5_hash(const unsigned char* data, size_t length, unsigned char digest[16]) {
    // Null data is hashed as an empty message here, whereas SHA256_hash returns zeros for it.
    static const unsigned char empty = 0;
    Digest(EVP_md5(), data != nullptr ? data : &empty, data != nullptr ? length : 0, digest, 16);
}

} // namespace CryptoTools
