/*
 * Holds the parts of the secret text that handle null, empty and short input.
 */
#include "util/CSecureText.h"

#include <algorithm>
#include <cstring>

namespace util {

CSecureText::CSecureText(const char* text) {
    if (text != nullptr)
        m_bytes.assign(text, text + std::strlen(text));
}

const unsigned char* CSecureText::data() const {
    // An empty vector may return null, so a static byte stands in for it.
    static const unsigned char empty = 0;
    return m_bytes.empty() ? &empty : m_bytes.data();
}

CSecureText CSecureText::Prefix(std::size_t length) const {
    return CSecureText(m_bytes.data(), std::min(length, m_bytes.size()));
}

} // namespace util
