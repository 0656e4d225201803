#pragma once

#include "packet/IPacket.h"

#include <cstddef>
#include <cstdint>

// Multi-byte fields of management frames as they stand on the wire: little-endian byte
// arrays without alignment, so that packed records are exact frame images on every host.
#pragma pack(push, 1)
template <typename T, size_t N>
struct LittleEndian {
    unsigned char bytes[N];

    T Get() const {
        T value = 0;
        for (size_t i = N; i-- > 0;)
            value = static_cast<T>(value << 8 | bytes[i]);
        return value;
    }
    void Set(T value) {
        for (size_t i = 0; i < N; ++i, value = static_cast<T>(value >> 8))
            bytes[i] = static_cast<unsigned char>(value & 0xFF);
    }
    operator T() const { return Get(); }
    LittleEndian& operator=(T value) {
        Set(value);
        return *this;
    }
};
#pragma pack(pop)

using LE16 = LittleEndian<uint16_t, 2>;
using LE32 = LittleEndian<uint32_t, 4>;
using LE64 = LittleEndian<uint64_t, 8>;

static_assert(sizeof(LE16) == 2 && sizeof(LE32) == 4 && sizeof(LE64) == 8, "wire fields are unpadded");

// Little-endian reads from a received frame; the caller has checked that the bytes exist.
inline uint16_t ReadLE16(const IPacket& packet, unsigned long offset) {
    const unsigned char* p = packet.Data() + offset;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t ReadLE32(const IPacket& packet, unsigned long offset) {
    const unsigned char* p = packet.Data() + offset;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
