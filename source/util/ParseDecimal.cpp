/*
 * Parses into a local and stores it only if from_chars consumed the whole text, so "12x" fails
 * after reading 12.
 */
#include "util/ParseDecimal.h"

#include <charconv>
#include <system_error>

namespace util {

bool ParseDecimal(const std::string& text, uint64_t& value) {
    const char* const end = text.data() + text.size();
    uint64_t number = 0;
    const std::from_chars_result read = std::from_chars(text.data(), end, number);
    if (read.ec != std::errc() || read.ptr != end)
        return false;
    value = number;
    return true;
}

} // namespace util
