#pragma once

#include <cstdint>
#include <string>

// One status line of a firmware tool's standard output: the mark, then white-space
// separated fields (total, done, two further numbers, the device's MAC text, its state
// word and an extra word). From the first field that is missing or, where a number is
// due, not a number, that field and all after it are 0 or empty.
struct CFirmwareStatusLine {
    static const char kMark[]; // "##FIRMWARE_UPDATE_STATUS##"
    static constexpr size_t kMarkLength = 26;

    uint64_t total = 0;
    uint64_t done = 0;
    uint64_t third = 0;
    uint64_t fourth = 0;
    std::string mac;
    std::string state;
    std::string extra;

    // Reads the fields of a line (without its line feed); false, with `out` untouched,
    // when the line does not begin with the mark. A number is decimal digits only and
    // must fit 64 bits.
    static bool Parse(const std::string& line, CFirmwareStatusLine& out);
};
