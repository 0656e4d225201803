/*
 * Encodes text byte by byte, so a character of several UTF-8 bytes becomes as many %XX groups.
 */
#include "util/urlencode.h"

namespace util {

std::string urlencode(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Three characters are the most that one byte can need.
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (letterOrDigit) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

} // namespace util
