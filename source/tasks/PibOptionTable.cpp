/*
 * Holds the option rows as data, with small builders that turn short listings into full byte
 * strings. Rows and meta options are put together by chained calls, each adding one patch or value
 * and returning the object for the next. Sparse expands position lists, Standby and PantherTraffic
 * make whole patches from them, and U makes a patch with a range but no bytes. cTable is built
 * from the constants defined before it, so they have to stay above it; afterwards the accessors
 * only hand out const references.
 */
#include "tasks/PibOptionTable.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace PibOptions {

Patch::Patch(uint64_t offset_, Bytes bytes0_, Bytes bytes1_)
    : offset(offset_), bytes0(std::move(bytes0_)), bytes1(std::move(bytes1_)) {
    // The missing tail comes from the other string, so those bytes are the same for "0" and "1":
    // {0x00} with {0x01, 0x05} becomes {0x00, 0x05} and {0x01, 0x05}. Code that checks a range
    // against length relies on both strings being that long.
    if (bytes0.size() < bytes1.size())
        bytes0.insert(bytes0.end(), bytes1.begin() + static_cast<long>(bytes0.size()), bytes1.end());
    else if (bytes1.size() < bytes0.size())
        bytes1.insert(bytes1.end(), bytes0.begin() + static_cast<long>(bytes1.size()), bytes0.end());
    length = bytes0.size();
}

Patch Patch::Unknown(uint64_t offset, uint64_t length) {
    Patch patch(offset, Bytes(), Bytes());
    // The strings stay empty although the length is set. An empty string compares equal to
    // anything, so it is the known flag alone that keeps such a patch from matching.
    patch.length = length;
    patch.known = false;
    return patch;
}

Option::Option(std::string name_, CKwelDevice::teType type_, std::string prefix_, std::string profile_)
    : name(std::move(name_)), type(type_), prefix(std::move(prefix_)), profile(std::move(profile_)) {}

Option& Option::operator()(const Patch& patch) {
    patches.push_back(patch);
    return *this;
}

bool Option::IsKnown() const {
    return std::all_of(patches.begin(), patches.end(), [](const Patch& patch) { return patch.known; });
}

MetaOption::MetaOption(std::string name_) : name(std::move(name_)) {}

MetaOption& MetaOption::operator()(const std::string& value, const Values& options) {
    values[value] = options;
    return *this;
}

namespace {

// The array behind such a list lives only as long as the list it was written for: the named
// constants below last for the whole run, a list written as an argument only until the full
// expression ends. A callee must not keep one.
typedef std::initializer_list<std::pair<size_t, unsigned char>> Positions;

// `length` zero bytes but those listed.
Bytes Sparse(size_t length, std::initializer_list<Positions> lists) {
    // Later lists overwrite earlier ones where they share a position. A position past the end
    // makes at() throw std::out_of_range, which would end the program while cTable is being built,
    // before main.
    Bytes bytes(length, 0);
    for (const Positions& positions : lists)
        for (const auto& position : positions)
            bytes.at(position.first) = position.second;
    return bytes;
}

// The standby ranges: "1" as listed, "0" the same with 08 at position 1.
Patch Standby(uint64_t offset, size_t length, Positions common, Positions model) {
    // Both strings span the whole range, so all 512 or 384 bytes must match and all are written,
    // although only position 1 differs: 0x00 for "1", 0x08 for "0".
    Bytes bytes1 = Sparse(length, {common, model});
    Bytes bytes0 = bytes1;
    bytes0.at(1) = 0x08;
    return Patch(offset, bytes0, bytes1);
}

// Positions count from the start of the range: with the range at 0x2A88, position 6 is block
// offset 0x2A8E.
const Positions cStandbyThunder = {{6, 0x0B},   {10, 0x01},  {11, 0x03},  {50, 0x04},  {110, 0x01},
                                   {254, 0x01}, {256, 0x04}, {316, 0x01}, {460, 0x01}, {462, 0xC0},
                                   {463, 0x27}, {464, 0x09}, {474, 0x04}, {475, 0x02}};
const Positions cStandbyPanther = {{2, 0x96},   {6, 0x0B},   {50, 0x04},  {86, 0x01},
                                   {170, 0x01}, {172, 0x04}, {208, 0x01}, {292, 0x01},
                                   {294, 0xC0}, {295, 0x27}, {296, 0x09}};

// The traffic range of the QCA7420 and QCA7500 models: all zero for "0"; for "1" the
// filter entries with the ethertypes 0x0800, 0x0806 and 0x86DD most significant byte first.
Patch PantherTraffic() {
    // The range runs from 0x0760 up to, but not including, 0x0E88, and writing "0" clears all of
    // it. Zero bytes are not listed: 0x0800 appears only as 0x08 at 244, while 0x0806 needs both
    // 268 and 269.
    const size_t length = 1832;
    return Patch(0x0760, Bytes(length, 0),
                 Sparse(length, {{{4, 0x01},
                                  {232, 0x04},
                                  {233, 0x01},
                                  {234, 0x03},
                                  {236, 0xE3},
                                  {244, 0x08},
                                  {260, 0xE3},
                                  {268, 0x08},
                                  {269, 0x06},
                                  {284, 0xE3},
                                  {292, 0x86},
                                  {293, 0xDD}}}));
}

const CKwelDevice::teType cThunder = CKwelDevice::eTypeThunder;
const CKwelDevice::teType cPanther = CKwelDevice::eTypePanther;

// Rows whose bytes are the contents of a model's parameter block at those places carry
// only their ranges here: without the bytes they never match and never apply.
Patch U(uint64_t offset, uint64_t length) {
    return Patch::Unknown(offset, length);
}

// Rows come first, then meta options. Row order matters: for each option name, the first row that
// fits the device and whose bytes show a value decides. A row with several patches needs them all
// to agree: vdsl_compat_siso_mode is "0" with 0x00 at both 0x10C2 and 0x25AF, "1" with 0x01 and
// 0x03, and a mix such as 0x01 and 0x00 is neither.
const Table cTable = {
    {
        Option("disable_leds", cThunder, "INT6000-MAC-", "p6000a")(U(0x2008, 276))(U(0x24BE, 199)),
        Option("disable_leds", cThunder, "INT6000-MAC-", "p6400a")(U(0x2008, 306))(U(0x24BE, 221)),
        Option("disable_leds", cThunder, "INT7400-MAC-", "p7400a")(U(0x2008, 336))(U(0x24BE, 199)),
        Option("disable_leds", cThunder, "INT7400-MAC-", "p7400b")(U(0x2008, 306))(U(0x24BE, 221)),
        Option("disable_leds", cThunder, "INT7400-MAC-", "p7450a")(U(0x2008, 306))(U(0x24BE, 177)),
        Option("disable_leds", cThunder, "INT7400-MAC-", "p7450a_broken")(U(0x2008, 306))(U(0x24BE, 177)),
        Option("disable_leds", cThunder, "INT7400-MAC-", "p7450b")(U(0x2008, 306))(U(0x24BE, 177)),
        Option("disable_leds", cThunder, "INT7400-MAC-", "p7450b_broken")(U(0x2008, 306))(U(0x24BE, 177)),
        Option("disable_leds", cPanther, "MAC-QCA7420-", "p7420a")(U(0x1782, 310))(U(0x1B04, 144)),
        Option("disable_leds", cPanther, "MAC-QCA7420-", "p7420a_broken")(U(0x1782, 310))(U(0x1B04, 144)),
        Option("disable_leds", cPanther, "MAC-QCA7420-", "p7420a_pib14")(U(0x1782, 310))(U(0x1B04, 144)),
        Option("disable_leds", cPanther, "MAC-QCA7420-", "p7420b")(U(0x1782, 170))(U(0x1B04, 112)),
        Option("disable_leds", cPanther, "MAC-QCA7500-", "p7500a")(U(0x1E16, 170))(U(0x2198, 112)),
        Option("disable_leds", cPanther, "MAC-QCA7500-", "p7500a_broken")(U(0x1E16, 170))(U(0x2198, 112)),
        Option("disable_leds", cPanther, "MAC-QCA7500-", "p7500b")(U(0x1E16, 254))(U(0x2198, 112)),
        Option("disable_standby", cThunder, "INT7400-MAC-",
               "p7400c")(Standby(0x2A88, 512, cStandbyThunder, {{2, 0x96}})),
        Option("disable_standby", cThunder, "INT7400-MAC-",
               "p7450x")(Standby(0x2A88, 512, cStandbyThunder, {{2, 0xC2}, {3, 0x01}})),
        Option("disable_standby", cPanther, "MAC-QCA7420-",
               "p7420c")(Standby(0x1D80, 384, cStandbyPanther, {{307, 0x02}})),
        Option("disable_standby", cPanther, "MAC-QCA7420-",
               "p7420d")(Standby(0x1D80, 384, cStandbyPanther, {{307, 0x01}})),
        Option("disable_standby", cPanther, "MAC-QCA7500-",
               "p7500a")(Standby(0x2414, 384, cStandbyPanther, {})),
        Option("disable_traffic", cThunder, "INT6000-MAC-", "p6000x")(U(0x0228, 1832)),
        Option("disable_traffic", cThunder, "INT7400-MAC-5-3", "p7400x_fw53")(U(0x0228, 1832)),
        Option("disable_traffic", cThunder, "INT7400-MAC-", "p7400x")(U(0x0228, 1832)),
        Option("disable_traffic", cPanther, "MAC-QCA7420-", "p7420x")(PantherTraffic()),
        Option("disable_traffic", cPanther, "MAC-QCA7500-", "p7500x")(PantherTraffic()),
        Option("identify_device", cPanther, "MAC-QCA7420-", "p7420b")(U(0x1B04, 112)),
        Option("identify_device", cPanther, "MAC-QCA7500-", "p7500a")(U(0x2198, 112)),
        Option("identify_device", cPanther, "MAC-QCA7500-", "p7500b")(U(0x2198, 112)),
        Option("vdsl_compat_profile_35b", cPanther, "MAC-QCA7500-", "p7520a")(U(0x1764, 1345)),
        Option("vdsl_compat_profile_35b", cPanther, "MAC-QCA7500-", "p7550a")(U(0x1764, 1345)),
        Option("vdsl_compat_profile_35b", cPanther, "MAC-QCA7500-", "p7500c")(U(0x1764, 1345)),
        Option("vdsl_compat_profile_35b", cPanther, "MAC-QCA7500-", "p7500d")(U(0x1764, 1345)),
        Option("vdsl_compat_profile_35b", cPanther, "MAC-QCA7500-", "p7500e")(U(0x1764, 1345)),
        Option("vdsl_compat_profile_35b", cPanther, "MAC-QCA7500-", "p7500f")(U(0x1764, 1345)),
        Option("vdsl_compat_profile_35b", cPanther, "MAC-QCA7500-", "p7500g")(U(0x1764, 1345)),
        Option("vdsl_compat_profile_35b", cPanther, "MAC-QCA7500-", "p7500h")(U(0x1764, 1345)),
        Option("vdsl_compat_siso_mode", cPanther, "MAC-QCA7500-",
               "p7500x")(Patch(0x10C2, {0x00}, {0x01}))(Patch(0x25AF, {0x00}, {0x03})),
    },
    {
        MetaOption("vdsl_compat")("mimo_vdsl17a",
                                  {{"vdsl_compat_profile_35b", "0"}, {"vdsl_compat_siso_mode", "0"}})(
            "mimo_vdsl35b", {{"vdsl_compat_profile_35b", "1"}, {"vdsl_compat_siso_mode", "0"}})(
            "siso_full", {{"vdsl_compat_profile_35b", "0"}, {"vdsl_compat_siso_mode", "1"}}),
    },
};

} // namespace

// Returned by reference, so pointers to its rows stay valid while the program runs.
const Table& ShippedTable() {
    return cTable;
}

const std::vector<Option>& listPibOptions() {
    return cTable.options;
}

const std::vector<MetaOption>& listMetaOptions() {
    return cTable.metaOptions;
}

} // namespace PibOptions
