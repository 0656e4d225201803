#pragma once

#include "util/CSecureBytes.h"

#include <cstddef>
#include <string>

namespace util {

// A secret text, a password: its bytes live in CSecureBytes, so every block it held is
// wiped when it is freed (also for short texts, which a std::string would keep inside
// itself). Plain text turns into it where it enters the service; it is handed on as
// itself, never turned back into a std::string.
class CSecureText {
public:
    CSecureText() = default;
    CSecureText(const std::string& text) : m_bytes(text.begin(), text.end()) {}
    CSecureText(const char* text);
    CSecureText(const unsigned char* data, std::size_t size) : m_bytes(data, data + size) {}

    // Never null, also when empty (as with a std::string).
    const unsigned char* data() const;
    std::size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }
    const CSecureBytes& Bytes() const { return m_bytes; }
    // The first `length` bytes (all when there are fewer).
    CSecureText Prefix(std::size_t length) const;

    friend bool operator==(const CSecureText& a, const CSecureText& b) { return a.m_bytes == b.m_bytes; }
    friend bool operator!=(const CSecureText& a, const CSecureText& b) { return !(a == b); }

private:
    CSecureBytes m_bytes;
};

} // namespace util
