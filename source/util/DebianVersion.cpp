/*
 * Splits a version text into epoch, upstream part and revision, checking its characters, and
 * compares two versions in that order of weight. compare_versions walks two parts together, taking
 * digit runs as numbers and other characters by the rank that nondigit_order gives them.
 */
#include "util/DebianVersion.h"

#include <cstring>
#include <limits>

namespace util {
namespace {

// Reads a run of digits at `pos`; a run beyond 64 bits counts as the largest value.
uint64_t ReadNumber(const std::string& text, size_t& pos) {
    uint64_t value = 0;
    bool saturated = false;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        unsigned digit = static_cast<unsigned>(text[pos] - '0');
        // Tested before multiplying, so the product cannot wrap. The loop still consumes the
        // remaining digits, which leaves `pos` behind the whole run.
        if (!saturated && value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            saturated = true;
        value = saturated ? std::numeric_limits<uint64_t>::max() : value * 10 + digit;
        ++pos;
    }
    return value;
}

} // namespace

DebianVersion::DebianVersion(const char* text) {
    std::string rest = text ? text : "";
    if (rest.find(':') != std::string::npos) {
        size_t pos = 0;
        while (pos < rest.size() && is_digit(rest[pos]))
            ++pos;
        // With a colon present, digits must stand before the first one: "1:2.0-3" has epoch 1, and
        // ":2.0" stays invalid.
        if (pos == 0 || pos >= rest.size() || rest[pos] != ':')
            return;
        size_t digits = 0;
        m_epoch = ReadNumber(rest, digits);
        rest = rest.substr(pos + 1);
    }
    // The last hyphen separates the revision, so "1.0-rc1-2" gives upstream "1.0-rc1" and revision
    // "2".
    size_t hyphen = rest.rfind('-');
    for (size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (is_digit(c) || is_alnum(c))
            continue;
        bool beforeRevision = hyphen == std::string::npos || i <= hyphen;
        bool allowed = beforeRevision ? std::strchr(".+-:~", c) != nullptr : std::strchr(".+~", c) != nullptr;
        // strchr also matches the terminating null of its list, so an embedded null character must
        // be refused explicitly.
        if (!allowed || c == '\0')
            return;
    }
    if (hyphen == std::string::npos) {
        m_upstream = rest;
    } else {
        m_upstream = rest.substr(0, hyphen);
        m_revision = rest.substr(hyphen + 1);
    }
    // Set last, so that each early return above leaves the version invalid.
    m_valid = !m_upstream.empty();
}

// This ranking gives "1.0~rc1" < "1.0" < "1.0a" < "1.0+": '~' is -1, the end 0, 'a' 97 and '+' 43
// + 256 = 299.
int DebianVersion::nondigit_order(char c) {
    if (c == '~')
        return -1;
    if (c == '\0' || is_digit(c))
        return 0;
    if (is_alnum(c))
        return static_cast<unsigned char>(c);
    return static_cast<unsigned char>(c) + 256;
}

int DebianVersion::compare_versions(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        // An ended text counts as numeric and reads as 0, so "1." equals "1.0". Digit runs compare
        // by value: "1.10" is above "1.9".
        bool aNumeric = i >= a.size() || is_digit(a[i]);
        bool bNumeric = j >= b.size() || is_digit(b[j]);
        if (aNumeric && bNumeric) {
            uint64_t x = ReadNumber(a, i);
            uint64_t y = ReadNumber(b, j);
            if (x != y)
                return x < y ? -1 : 1;
            continue;
        }
        char ca = i < a.size() ? a[i++] : '\0';
        char cb = j < b.size() ? b[j++] : '\0';
        int oa = nondigit_order(ca);
        int ob = nondigit_order(cb);
        if (oa != ob)
            return oa - ob;
    }
    return 0;
}

int DebianVersion::compare(const DebianVersion& other) const {
    // Two invalid versions compare equal, whatever their texts were.
    if (!m_valid || !other.m_valid)
        return static_cast<int>(m_valid) - static_cast<int>(other.m_valid);
    if (m_epoch != other.m_epoch)
        return m_epoch < other.m_epoch ? -1 : 1;
    int result = compare_versions(m_upstream, other.m_upstream);
    return result != 0 ? result : compare_versions(m_revision, other.m_revision);
}

bool operator<(const DebianVersion& a, const DebianVersion& b) {
    return a.compare(b) < 0;
}

} // namespace util
