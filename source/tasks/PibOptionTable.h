#pragma once

#include "monitor/CKwelDevice.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The parameter-block options: for every adapter model known, the byte ranges of the
// parameter block that carry an option and the bytes that mean "0" (the adapter's ordinary
// state) and "1" (the state the option names). Built once before the program starts and
// only read afterwards.
namespace PibOptions {

typedef std::vector<unsigned char> Bytes;

// One byte range of a row. Both strings have the range's length; equal strings make a
// constant patch, whose bytes must be present for the row to apply. A range whose bytes are
// not known never matches.
struct Patch {
    // The shorter string is completed with the longer one's bytes from its own length on.
    Patch(uint64_t offset, Bytes bytes0, Bytes bytes1);
    static Patch Unknown(uint64_t offset, uint64_t length);

    uint64_t offset;
    uint64_t length;
    Bytes bytes0;
    Bytes bytes1;
    bool known = true;
};

// One row: an option of one model, for a chip family and the firmware from the version the
// prefix names on.
struct Option {
    Option(std::string name, CKwelDevice::teType type, std::string prefix, std::string profile);
    // Appends a patch; returns the row, so that a row is one chained expression.
    Option& operator()(const Patch& patch);
    // Every patch's bytes are known; a row that is not can never match.
    bool IsKnown() const;

    std::vector<Patch> patches;
    std::string name;
    CKwelDevice::teType type;
    std::string prefix;
    std::string profile; // for the log only
};

// Named combinations of plain option values.
struct MetaOption {
    typedef std::map<std::string, std::string> Values; // plain option name -> "0" or "1"

    explicit MetaOption(std::string name);
    MetaOption& operator()(const std::string& value, const Values& options);

    std::string name;
    std::map<std::string, Values> values;
};

// A whole option table: the rows in the order in which they are tried, and the meta options.
struct Table {
    std::vector<Option> options;
    std::vector<MetaOption> metaOptions;
};

// The table of the known adapter models.
const Table& ShippedTable();
// Its rows and its meta options.
const std::vector<Option>& listPibOptions();
const std::vector<MetaOption>& listMetaOptions();

} // namespace PibOptions
