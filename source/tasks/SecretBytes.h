#pragma once

#include "mme/ThunderDeviceMessages.h"

#include <algorithm>
#include <cstring>
#include <openssl/crypto.h>

namespace HomePlugAvTasks {

typedef HomePlugAvMMEs::ByteString ByteString;

// Overwrites the bytes of a buffer that held a key or a parameter block (which carries
// the network key) before it is released.
inline void WipeBytes(ByteString& bytes) {
    if (!bytes.empty())
        OPENSSL_cleanse(&bytes[0], bytes.size());
}

// Appends `more` to `to`; when `to` must grow, its old buffer is wiped before release, so
// that no stray copy of a growing parameter block is left in freed memory.
inline void AppendWiping(ByteString& to, const ByteString& more) {
    if (to.size() + more.size() > to.capacity()) {
        ByteString grown;
        grown.reserve(std::max(2 * to.capacity(), to.size() + more.size()));
        grown.append(to);
        WipeBytes(to);
        to.swap(grown);
    }
    to += more;
}

// Sixteen key bytes (a network membership key or a device access key) that are wiped
// when they go. Never logged.
class CKey16 {
public:
    CKey16() { std::memset(m_bytes, 0, sizeof m_bytes); }
    explicit CKey16(const unsigned char* bytes) { std::memcpy(m_bytes, bytes, sizeof m_bytes); }
    CKey16(const CKey16& other) : CKey16(other.m_bytes) {}
    CKey16& operator=(const CKey16& other) {
        std::memmove(m_bytes, other.m_bytes, sizeof m_bytes);
        return *this;
    }
    ~CKey16() { OPENSSL_cleanse(m_bytes, sizeof m_bytes); }

    unsigned char* Data() { return m_bytes; }
    const unsigned char* Data() const { return m_bytes; }
    static constexpr size_t Size() { return 16; }

private:
    unsigned char m_bytes[16];
};

} // namespace HomePlugAvTasks
