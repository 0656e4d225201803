#pragma once

#include <cstdint>
#include <string>

namespace util {

// A package version ordered the way Debian orders package versions. A malformed text
// gives an invalid version, which orders before every valid one.
class DebianVersion {
public:
    explicit DebianVersion(const char* text);

    int compare(const DebianVersion& other) const;
    bool valid() const { return m_valid; }
    uint64_t epoch() const { return m_epoch; }
    const std::string& upstream() const { return m_upstream; }
    const std::string& revision() const { return m_revision; }

private:
    static int compare_versions(const std::string& a, const std::string& b);
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }
    static bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static int nondigit_order(char c);

    bool m_valid = false;
    uint64_t m_epoch = 0;
    std::string m_upstream;
    std::string m_revision;
};

bool operator<(const DebianVersion& a, const DebianVersion& b);

} // namespace util
