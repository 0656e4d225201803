#include "util/TextEscape.h"

#include <string_view>

namespace util {
namespace {

// The backslash escapes shared by log lines and JSON strings: line feed, carriage return,
// tab and backslash by name, the double quote when `quote` is set, and every other
// control character (below 0x20 and 0x7F) as `hexPrefix` and two upper-case hexadecimal
// digits. Device text may be mostly control characters: no formatting call per character.
std::string EscapeWithBackslashes(std::string_view text, bool quote, std::string_view hexPrefix) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (c == '"' && quote) {
                out += "\\\"";
            } else if (c < 0x20 || c == 0x7F) {
                out += hexPrefix;
                out += digits[c >> 4];
                out += digits[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

} // namespace

std::string EscapeForLog(const std::string& text) {
    return EscapeWithBackslashes(text, false, "\\x");
}

std::string EscapeForLog(const std::string& text, size_t maximum) {
    if (text.size() <= maximum)
        return EscapeForLog(text);
    return EscapeWithBackslashes(std::string_view(text).substr(0, maximum), false, "\\x") + "...";
}

const char* XmlEntity(unsigned char c) {
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    case '\'':
        return "&#39;";
    default:
        return nullptr;
    }
}

std::string EscapeForXml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (const char* entity = XmlEntity(c))
            out += entity;
        // Control characters other than tab, LF and CR are not allowed in XML 1.0.
        else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            out += "\xEF\xBF\xBD"; // U+FFFD
        else
            out += static_cast<char>(c);
    }
    return out;
}

std::string EscapeForJson(const std::string& text) {
    return EscapeWithBackslashes(text, true, "\\u00");
}

} // namespace util
