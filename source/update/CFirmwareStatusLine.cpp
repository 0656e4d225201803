/*
 * Parses one line into a local object and copies that to the caller at the end, so a refused line
 * changes nothing.
 */
#include "update/CFirmwareStatusLine.h"

#include "util/ParseDecimal.h"

#include <sstream>

const char CFirmwareStatusLine::kMark[] = "##FIRMWARE_UPDATE_STATUS##";

bool CFirmwareStatusLine::Parse(const std::string& line, CFirmwareStatusLine& out) {
    static_assert(sizeof kMark - 1 == kMarkLength, "mark length");
    if (line.compare(0, kMarkLength, kMark) != 0)
        return false;
    CFirmwareStatusLine fields;
    std::istringstream words(line.substr(kMarkLength));
    std::string word;
    uint64_t* const numbers[] = {&fields.total, &fields.done, &fields.third, &fields.fourth};
    bool reading = true;
    // The && stops at the first failure: after a bad second word, third, fourth and the texts keep
    // their defaults, yet Parse still returns true.
    for (uint64_t* number : numbers)
        reading = reading && words >> word && util::ParseDecimal(word, *number);
    std::string* const texts[] = {&fields.mac, &fields.state, &fields.extra};
    for (std::string* text : texts)
        reading = reading && words >> *text;
    out = fields;
    return true;
}
