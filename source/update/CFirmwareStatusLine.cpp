#include "update/CFirmwareStatusLine.h"

#include <charconv>
#include <sstream>
#include <system_error>

const char CFirmwareStatusLine::kMark[] = "##FIRMWARE_UPDATE_STATUS##";

namespace {

bool ReadNumber(const std::string& word, uint64_t& value) {
    const char* const end = word.data() + word.size();
    uint64_t number = 0;
    const std::from_chars_result read = std::from_chars(word.data(), end, number);
    if (read.ec != std::errc() || read.ptr != end)
        return false;
    value = number;
    return true;
}

} // namespace

bool CFirmwareStatusLine::Parse(const std::string& line, CFirmwareStatusLine& out) {
    static_assert(sizeof kMark - 1 == kMarkLength, "mark length");
    if (line.compare(0, kMarkLength, kMark) != 0)
        return false;
    CFirmwareStatusLine fields;
    std::istringstream words(line.substr(kMarkLength));
    std::string word;
    uint64_t* const numbers[] = {&fields.total, &fields.done, &fields.third, &fields.fourth};
    bool reading = true;
    for (uint64_t* number : numbers)
        reading = reading && words >> word && ReadNumber(word, *number);
    std::string* const texts[] = {&fields.mac, &fields.state, &fields.extra};
    for (std::string* text : texts)
        reading = reading && words >> *text;
    out = fields;
    return true;
}
