/*
 * Computes a keyed 64-bit digest over bytes fed in pieces. The constructor mixes the secret into
 * four state words; Add absorbs 8-byte blocks through Compress and keeps up to 7 left-over bytes
 * in the tail; Digest absorbs those with the length and folds the state into one value. Digest
 * changes the state, so it must come once, after the last Add.
 */
#include "util/CSipHash.h"

#include <random>

namespace util {
namespace {

uint64_t Rotate(uint64_t value, int bits) {
    // `bits` must lie in 1..63, since a shift by 64 is undefined.
    return (value << bits) | (value >> (64 - bits));
}

uint64_t LittleEndian64(const uint8_t* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

} // namespace

CSipHash::CSipHash(const Secret& secret) {
    const uint64_t k0 = LittleEndian64(secret.data());
    const uint64_t k1 = LittleEndian64(secret.data() + 8);
    m_v[0] = k0 ^ 0x736f6d6570736575ull;
    m_v[1] = k1 ^ 0x646f72616e646f6dull;
    m_v[2] = k0 ^ 0x6c7967656e657261ull;
    m_v[3] = k1 ^ 0x7465646279746573ull;
}

void CSipHash::Rounds(int count) {
    uint64_t* v = m_v;
    for (int i = 0; i < count; ++i) {
        v[0] += v[1];
        v[1] = Rotate(v[1], 13) ^ v[0];
        v[0] = Rotate(v[0], 32);
        v[2] += v[3];
        v[3] = Rotate(v[3], 16) ^ v[2];
        v[0] += v[3];
        v[3] = Rotate(v[3], 21) ^ v[0];
        v[2] += v[1];
        v[1] = Rotate(v[1], 17) ^ v[2];
        v[2] = Rotate(v[2], 32);
    }
}

void CSipHash::Compress(uint64_t block) {
    m_v[3] ^= block;
    Rounds(2);
    m_v[0] ^= block;
}

void CSipHash::Add(const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    m_total += size;
    while (size > 0) {
        // Whole blocks bypass the tail only while it is empty, or bytes would change order. How
        // the input is cut does not matter: 3 bytes and then 13 give the same two blocks as 16 at
        // once.
        if (m_tailSize == 0 && size >= 8) {
            Compress(LittleEndian64(bytes));
            bytes += 8;
            size -= 8;
            continue;
        }
        m_tail[m_tailSize++] = *bytes++;
        --size;
        if (m_tailSize == 8) {
            Compress(LittleEndian64(m_tail));
            m_tailSize = 0;
        }
    }
}

uint64_t CSipHash::Digest() {
    // The top byte carries the length modulo 256; the tail, at most 7 bytes, fills the rest from
    // below. An input of 11 bytes puts 0x0B above 3 tail bytes.
    uint64_t last = (m_total & 0xFF) << 56;
    for (size_t i = 0; i < m_tailSize; ++i)
        last |= static_cast<uint64_t>(m_tail[i]) << (8 * i);
    Compress(last);
    m_v[2] ^= 0xFF;
    Rounds(4);
    return m_v[0] ^ m_v[1] ^ m_v[2] ^ m_v[3];
}

CSipHash::Secret CSipHash::RandomSecret() {
    std::random_device source;
    Secret secret{};
    for (size_t i = 0; i < secret.size(); i += 4) {
        const uint32_t word = source();
        for (size_t j = 0; j < 4; ++j)
            secret[i + j] = static_cast<uint8_t>(word >> (8 * j));
    }
    return secret;
}

} // namespace util
