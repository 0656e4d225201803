#pragma once

namespace util {

// The built-in public keys of the maker (RSA-4096, modulus and exponent as big-endian
// hexadecimal). They are the defaults of the key settings; deployments may replace them.

// Upload key: support documents are encrypted to it before they are posted.
extern const char kBuiltinUploadKeyModulus[];
extern const char kBuiltinUploadKeyExponent[];

// Repository key: the signing key of the update repository's Release file.
extern const char kBuiltinRepositoryKeyModulus[];
extern const char kBuiltinRepositoryKeyExponent[];

} // namespace util
