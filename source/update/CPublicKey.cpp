/*
 * Builds OpenSSL RSA public keys from big-endian modulus and exponent bytes. All constructors end
 * in the pointer-and-length one; those that carry a name for the log first require a 4096-bit
 * modulus and exponent 65537, while the others go straight to the build. A refused or failed build
 * throws nothing here but leaves m_key null, so a null key is the sign of failure.
 */
#include "update/CPublicKey.h"

#include "log/debug.h"
#include "util/CSettings.h"

#include <memory>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace {

struct BnFree {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct ParamBldFree {
    void operator()(OSSL_PARAM_BLD* bld) const { OSSL_PARAM_BLD_free(bld); }
};
struct ParamFree {
    void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

// The caller owns the returned key. Missing or empty input and any failed library call give null,
// and the smart pointers release whatever was made by then.
EVP_PKEY* BuildRsaPublicKey(const unsigned char* modulus, size_t modulusLength, const unsigned char* exponent,
                            size_t exponentLength) {
    if (!modulus || !exponent || modulusLength == 0 || exponentLength == 0)
        return nullptr;
    // n and e must outlive the OSSL_PARAM_BLD_to_param call: the builder keeps only pointers to
    // them until then.
    std::unique_ptr<BIGNUM, BnFree> n(BN_bin2bn(modulus, static_cast<int>(modulusLength), nullptr));
    std::unique_ptr<BIGNUM, BnFree> e(BN_bin2bn(exponent, static_cast<int>(exponentLength), nullptr));
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
    if (!n || !e || !bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
        return nullptr;
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return nullptr;
    return key;
}

// The number without its leading zero octets.
std::vector<uint8_t> Significant(const std::vector<uint8_t>& number) {
    // A number of zeros only comes out empty.
    auto first = number.begin();
    while (first != number.end() && *first == 0)
        ++first;
    return std::vector<uint8_t>(first, number.end());
}

bool IsRsa4096WithF4(const std::vector<uint8_t>& modulus, const std::vector<uint8_t>& exponent) {
    const std::vector<uint8_t> n = Significant(modulus);
    // 512 octets with the top bit set are exactly 4096 bits. A 513-octet modulus with a leading 00
    // passes; 512 octets starting with 7F are 4095 bits and fail. The size test comes first, so
    // n[0] exists. The octets 1, 0, 1 are 65536 + 1 = 65537.
    return n.size() == 512 && (n[0] & 0x80) != 0 && Significant(exponent) == std::vector<uint8_t>{1, 0, 1};
}

} // namespace

CPublicKey::CPublicKey(const unsigned char* modulus, size_t modulusLength, const unsigned char* exponent,
                       size_t exponentLength)
    : m_key(BuildRsaPublicKey(modulus, modulusLength, exponent, exponentLength)) {}

CPublicKey::CPublicKey(const std::vector<uint8_t>& modulus, const std::vector<uint8_t>& exponent)
    : CPublicKey(modulus.data(), modulus.size(), exponent.data(), exponent.size()) {}

// If either number fails the check, both are passed on empty, which BuildRsaPublicKey answers with
// null, so no key is built from refused numbers.
CPublicKey::CPublicKey(const std::vector<uint8_t>& modulus, const std::vector<uint8_t>& exponent,
                       const char* name)
    : CPublicKey(IsRsa4096WithF4(modulus, exponent) ? modulus : std::vector<uint8_t>(),
                 IsRsa4096WithF4(modulus, exponent) ? exponent : std::vector<uint8_t>()) {
    if (!m_key)
        debug("[settings] %s refused: an RSA-4096 key with exponent 65537 is required\n", name);
}

// EVP_PKEY_free ignores null, so a refused key needs no test.
CPublicKey::~CPublicKey() {
    EVP_PKEY_free(m_key);
}

CRSAPublicKey::CRSAPublicKey() : CRSAPublicKey(util::CSettings::Get()) {}

CRSAPublicKey::CRSAPublicKey(const util::CSettings& settings)
    : CPublicKey(settings.UploadKeyModulus(), settings.UploadKeyExponent(), "upload key") {}

CGPGPublicKey::CGPGPublicKey() : CGPGPublicKey(util::CSettings::Get()) {}

// Delegates to the two-vector form, so a key from the settings and one passed in directly meet the
// same check.
CGPGPublicKey::CGPGPublicKey(const util::CSettings& settings)
    : CGPGPublicKey(settings.RepositoryKeyModulus(), settings.RepositoryKeyExponent()) {}

CGPGPublicKey::CGPGPublicKey(const std::vector<uint8_t>& modulus, const std::vector<uint8_t>& exponent)
    : CPublicKey(modulus, exponent, "repository key") {}
