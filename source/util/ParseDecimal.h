#pragma once

#include <cstdint>
#include <string>

namespace util {

// Reads a decimal number that is digits only (no sign, no blank) and fits 64 bits; false,
// with `value` untouched, for anything else, the empty text too.
bool ParseDecimal(const std::string& text, uint64_t& value);

} // namespace util
