#pragma once

#include "util/CSecureBytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct evp_mac_ctx_st;

namespace util {

// SipHash-2-4 through OpenSSL: a 64-bit digest keyed by a 128-bit secret. Without the
// secret, nobody can choose input that gives a digest of their choice, nor two inputs with
// the same digest, so a table keyed by such digests holds outside names in a few bytes each
// and no outside party can make its names take another's place. The keyed state is set up
// once; each digest starts from a copy of it. Any thread.
class CKeyedDigest {
public:
    static const size_t cSecretBytes = 16;

    // One digest: Add the parts in order, then read Finish once.
    class CRun {
    public:
        void Add(const void* data, size_t size);
        uint64_t Finish();

    private:
        friend class CKeyedDigest;
        struct CtxFree {
            void operator()(evp_mac_ctx_st* ctx) const;
        };
        explicit CRun(evp_mac_ctx_st* ctx) : m_ctx(ctx) {}
        std::unique_ptr<evp_mac_ctx_st, CtxFree> m_ctx;
    };

    // A secret of its own from OpenSSL's random source, for the life of the object.
    CKeyedDigest();
    // The given secret of cSecretBytes bytes.
    explicit CKeyedDigest(const CSecureBytes& secret);
    ~CKeyedDigest();
    CKeyedDigest(const CKeyedDigest&) = delete;
    CKeyedDigest& operator=(const CKeyedDigest&) = delete;

    CRun Start() const;

private:
    static CSecureBytes RandomSecret();

    std::unique_ptr<evp_mac_ctx_st, CRun::CtxFree> m_keyed;
};

} // namespace util
