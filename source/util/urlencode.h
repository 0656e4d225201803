#pragma once

#include <string>

namespace util {

// Form-style encoding: letters and digits stay, a blank becomes '+', every other byte
// becomes "%XX" with upper-case digits.
std::string urlencode(const std::string& text);

} // namespace util
