#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace util {

// SipHash-2-4: a 64-bit digest keyed by a 128-bit secret. Without the key, nobody can
// choose input that gives a digest of their choice, nor two inputs with the same digest,
// so a table keyed by such digests holds outside names in a few bytes each and no outside
// party can make its names take another's place. Feed the parts with Add, then read Digest.
class CSipHash {
public:
    using Secret = std::array<uint8_t, 16>;

    explicit CSipHash(const Secret& secret);

    void Add(const void* data, size_t size);
    // The digest of everything added; the object is done with then.
    uint64_t Digest();

    // A secret from the system's random source.
    static Secret RandomSecret();

private:
    void Compress(uint64_t block);
    void Rounds(int count);

    uint64_t m_v[4];
    uint8_t m_tail[8] = {};
    size_t m_tailSize = 0;
    uint64_t m_total = 0;
};

} // namespace util
