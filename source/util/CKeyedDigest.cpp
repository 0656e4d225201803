/*
 * Computes SipHash digests with OpenSSL's EVP_MAC interface. The constructor keys one context,
 * which is afterwards only duplicated, never fed data. Start hands a duplicate to a run, and
 * Finish brings that run back to the keyed state, in place if the constructor's probe showed that
 * this works, or else with a new duplicate. OpenSSL failures surface as exceptions, except in the
 * probe, where they just select duplication.
 */
#include "util/CKeyedDigest.h"

#include <new>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace util {

void CKeyedDigest::CRun::CtxFree::operator()(evp_mac_ctx_st* ctx) const {
    EVP_MAC_CTX_free(ctx);
}

CKeyedDigest::CKeyedDigest() : CKeyedDigest(RandomSecret()) {}

CKeyedDigest::CKeyedDigest(const CSecureBytes& secret) {
    if (secret.size() != cSecretBytes)
        throw std::invalid_argument("a SipHash secret has 16 bytes");
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
    // A failed fetch leaves the context null, which the check before keying turns into an
    // exception.
    m_keyed.reset(mac ? EVP_MAC_CTX_new(mac) : nullptr);
    EVP_MAC_free(mac); // the context holds its own reference
    // SipHash's own output is 8 bytes; OpenSSL's default is the 16 of SipHash-128.
    size_t size = sizeof(uint64_t);
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
                                 OSSL_PARAM_construct_end()};
    if (!m_keyed || EVP_MAC_init(m_keyed.get(), secret.data(), secret.size(), params) != 1)
        throw std::runtime_error("SipHash is not available");
    // Must come after the keying, since the probe works on a copy of the keyed context.
    m_restartsInPlace = RestartsInPlace();
}

CKeyedDigest::~CKeyedDigest() = default;

CSecureBytes CKeyedDigest::RandomSecret() {
    CSecureBytes secret(cSecretBytes);
    if (RAND_bytes(secret.data(), static_cast<int>(secret.size())) != 1)
        throw std::runtime_error("no random bytes for a SipHash secret");
    return secret;
}

CKeyedDigest::CRun::Ctx CKeyedDigest::Copy() const {
    CRun::Ctx ctx(EVP_MAC_CTX_dup(m_keyed.get()));
    if (!ctx)
        throw std::bad_alloc();
    return ctx;
}

bool CKeyedDigest::RestartsInPlace() const {
    static const unsigned char probe[] = "probe";
    CRun::Ctx ctx = Copy();
    uint64_t digests[2] = {};
    // Digests the same bytes twice with a keyless init after each. Equal results show that the
    // init restored the keyed state; a failing step counts as no.
    for (uint64_t& digest : digests) {
        size_t length = 0;
        if (EVP_MAC_update(ctx.get(), probe, sizeof probe) != 1 ||
            EVP_MAC_final(ctx.get(), reinterpret_cast<unsigned char*>(&digest), &length, sizeof digest) !=
                1 ||
            EVP_MAC_init(ctx.get(), nullptr, 0, nullptr) != 1)
            return false;
    }
    return digests[0] == digests[1];
}

CKeyedDigest::CRun CKeyedDigest::Start() const {
    return CRun(*this, Copy());
}

void CKeyedDigest::CRun::Add(const void* data, size_t size) {
    if (EVP_MAC_update(m_ctx.get(), static_cast<const unsigned char*>(data), size) != 1)
        throw std::runtime_error("SipHash failed");
}

uint64_t CKeyedDigest::CRun::Finish() {
    unsigned char out[sizeof(uint64_t)];
    size_t length = 0;
    // The length check keeps a shorter digest from leaving part of the buffer unset.
    if (EVP_MAC_final(m_ctx.get(), out, &length, sizeof out) != 1 || length != sizeof out)
        throw std::runtime_error("SipHash failed");
    // The next digest starts from the keyed state.
    if (!m_owner->m_restartsInPlace || EVP_MAC_init(m_ctx.get(), nullptr, 0, nullptr) != 1)
        m_ctx = m_owner->Copy();
    // The digest as SipHash defines it: its bytes in little-endian order.
    uint64_t digest = 0;
    // Starts at the last byte, so the first ends up lowest: bytes 01 02 followed by six zeros give
    // 0x0201, which is 513.
    for (size_t i = sizeof out; i-- > 0;)
        digest = digest << 8 | out[i];
    return digest;
}

} // namespace util
