#pragma once

#include <cstdint>
#include <string>

namespace util {

// Splits `text` at every `separator` (not empty) into at most `maximum` pieces (0: no
// limit); the last piece holds the rest. Empty pieces are kept. Returns the number of
// pieces written to `out`, an output iterator over strings.
template <typename OutputIterator>
uint64_t Tokenize(const std::string& separator, const std::string& text, OutputIterator out,
                  uint64_t maximum = 0) {
    size_t pos = 0;
    uint64_t pieces = 0;
    while (!separator.empty() && (maximum == 0 || pieces + 1 < maximum)) {
        size_t found = text.find(separator, pos);
        if (found == std::string::npos)
            break;
        *out++ = text.substr(pos, found - pos);
        ++pieces;
        pos = found + separator.size();
    }
    *out++ = text.substr(pos);
    return pieces + 1;
}

} // namespace util
