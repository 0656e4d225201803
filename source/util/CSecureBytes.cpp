/*
 * Wipes memory with OPENSSL_cleanse, skipping null or empty blocks.
 */
#include "util/CSecureBytes.h"

#include <openssl/crypto.h>

namespace util {

void SecureWipe(void* data, std::size_t length) {
    if (data != nullptr && length != 0)
        OPENSSL_cleanse(data, length);
}

} // namespace util
