// History files lie in the service's working folder, where someone could plant one: any
// bytes must be read safely, and every row the reader writes must be well-formed, valid
// UTF-8 HTML whose only markup is the reader's own. The input holds the previous and the
// current file, split at its first NUL byte.
#include "report/CKwelHtmlHistory.h"
#include "report/ReportText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// The rows without the reader's own tags: no markup may be left.
std::string WithoutRowTags(std::string text) {
    for (const char* tag : {"<tr>", "</tr>", "<td>", "</td>"})
        for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at))
            text.erase(at, std::string(tag).size());
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = std::min(input.find('\0'), input.size());
    std::istringstream previous(input.substr(0, split));
    std::istringstream current(split < input.size() ? input.substr(split + 1) : std::string());

    std::ostringstream rows;
    CKwelHtmlHistory history(rows);
    history.parseHistoryStream(previous);
    history.parseHistoryStream(current);

    const std::string text = rows.str();
    Check(ReportText::ValidUtf8(text) == text);
    const std::string plain = WithoutRowTags(text);
    Check(plain.find('<') == std::string::npos && plain.find('>') == std::string::npos);
    Check(plain.find('\n') == std::string::npos);
    // A line gives at most two rows ("new", then "gone"): the rows grow linearly with the input.
    Check(text.size() <= 400 * (size + 1));
    return 0;
}
