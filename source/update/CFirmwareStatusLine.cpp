#include "update/CFirmwareStatusLine.h"

#include <sstream>

const char CFirmwareStatusLine::kMark[] = "##FIRMWARE_UPDATE_STATUS##";

namespace {

bool ReadNumber(const std::string& word, uint64_t& value) {
    if (word.empty())
        return false;
    uint64_t number = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (number > (UINT64_MAX - digit) / 10)
            return false;
        number = number * 10 + digit;
    }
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
