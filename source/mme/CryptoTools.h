#pragma once

#include <cstddef>

namespace CryptoTools {

// SHA-256 digest of `length` bytes; a null `data` yields 32 zero bytes.
void SHA256_hash(const unsigned char* data, size_t length, unsigned char digest[32]);

// MD5 digest of `length` bytes.
void MD5_hash(const unsigned char* data, size_t length, unsigned char digest[16]);

} // namespace CryptoTools
