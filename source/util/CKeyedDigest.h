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
// once; each run starts from a copy of it. Any thread; a run belongs to one thread at a time.
class CKeyedDigest {
public:
    static const size_t cSecretBytes = 16;

    // Digests one after the other: Add the parts of one, then Finish it; the run then starts
    // the next from the keyed state. It reuses its context for them where OpenSSL restores
    // that state in place, so that digests in a row cost no allocation. It must not outlive
    // the object that started it.
    class CRun {
    public:
        void Add(const void* data, size_t size);
        uint64_t Finish();

    private:
        friend class CKeyedDigest;
        struct CtxFree {
            void operator()(evp_mac_ctx_st* ctx) const;
        };
        using Ctx = std::unique_ptr<evp_mac_ctx_st, CtxFree>;
        CRun(const CKeyedDigest& owner, Ctx ctx) : m_owner(&owner), m_ctx(std::move(ctx)) {}

        const CKeyedDigest* m_owner;
        Ctx m_ctx;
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
    CRun::Ctx Copy() const;
    // Whether initialising a finished context without a key starts it again from the keyed
    // state (OpenSSL releases differ): tried once on a probe.
    bool RestartsInPlace() const;

    CRun::Ctx m_keyed;
    bool m_restartsInPlace = false;
};

} // namespace util
