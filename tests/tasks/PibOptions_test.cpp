// The parameter-block option table and its evaluation and patching, on parameter blocks
// built with the simulator's helpers; changed blocks checked with chkpib and chknvm.

#include "PibFixtures.h"
#include "support/LogCapture.h"
#include "tasks/PibOptionTable.h"
#include "tasks/PibOptions.h"

#include <gtest/gtest.h>
#include <map>

using namespace tasktest;
using PibOptions::OptionMap;

namespace {

// These strings choose the table rows. The Thunder rows all have a prefix starting with INT, as
// the first test checks, yet the QCA7450 string is expected to find Thunder rows too. The two
// QCA7420 strings differ only in how they begin, MAC or FW, and that alone leads to different
// standby rows, p7420c and p7420d.
const std::string kInt7400 = "INT7400-MAC-5-2-5203-01-1200-20110113-FINAL-B";
const std::string kQca7450 = "QCA7450-MAC-5-2-5203-01-1200-20110113-FINAL-B";
const std::string kInt6000 = "INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B";
const std::string kQca7420 = "MAC-QCA7420-1.1.0.727-04-20130310-CS";
const std::string kQca7420Fw = "FW-QCA7420-1.1.0.727-04-20130310-CS";
const std::string kQca7500 = "MAC-QCA7500-2.8.0.30-01-20190614-CS";
const std::string kQca7520 = "MAC-QCA7520-2.8.0.30-01-20190614-CS";
// Device types here, unlike in the parameter-block task tests, where the same two names are passed
// as adapter addresses.
const CKwelDevice::teType kThunder = CKwelDevice::eTypeThunder, kPanther = CKwelDevice::eTypePanther;

// Pairs of an offset within a range and the byte value there.
typedef std::vector<std::pair<size_t, uint8_t>> Positions;

// Builds a range that is zero except at the given positions. A position listed twice takes its
// last value, and one outside the length throws instead of writing past the end.
Bytes Sparse(size_t length, const Positions& positions) {
    Bytes bytes(length, 0);
    for (const auto& p : positions)
        bytes.at(p.first) = p.second;
    return bytes;
}

// The "0" bytes of the standby ranges of the known models (08 at position 1).
Bytes ThunderStandby(const Positions& model) {
    // With {2, 0x96} as the model part this gives the same 512 bytes as ThunderStandbyOff in the
    // fixtures.
    Positions all = {{1, 0x08},   {6, 0x0B},   {10, 0x01},  {11, 0x03},  {50, 0x04},
                     {110, 0x01}, {254, 0x01}, {256, 0x04}, {316, 0x01}, {460, 0x01},
                     {462, 0xC0}, {463, 0x27}, {464, 0x09}, {474, 0x04}, {475, 0x02}};
    // The model's positions come last, so they would override a common byte at the same position.
    all.insert(all.end(), model.begin(), model.end());
    return Sparse(512, all);
}
Bytes PantherStandby(const Positions& model) {
    // Position 2 is among the common bytes here, while on Thunder it is part of what tells the
    // models apart. The Panther range is also shorter, 384 bytes instead of 512.
    Positions all = {{1, 0x08},   {2, 0x96},   {6, 0x0B},   {50, 0x04},  {86, 0x01},  {170, 0x01},
                     {172, 0x04}, {208, 0x01}, {292, 0x01}, {294, 0xC0}, {295, 0x27}, {296, 0x09}};
    all.insert(all.end(), model.begin(), model.end());
    return Sparse(384, all);
}

// A Thunder block, or a Panther chain whose image 1 is such a block, with bytes put in.
Bytes Block(CKwelDevice::teType type, const std::vector<std::pair<size_t, Bytes>>& puts,
            size_t size = 16352) {
    // The size applies to Thunder only; a Panther image is always the 20480 bytes that
    // PantherBlock makes. The size also goes into the 16-bit length field, so it must stay below
    // 65536.
    Bytes image = type == kThunder ? ThunderBlock(size, 1, 0, static_cast<uint16_t>(size), Key(1))
                                   : PantherBlock(Key(1));
    for (const auto& put : puts)
        sim::PutBytes(image, put.first, put.second);
    if (type == kThunder) {
        // The block was sealed before the bytes were put in, so its checksum has to be computed
        // again.
        Seal(image);
        return image;
    }
    // The image's own word at 8 is not renewed after the puts. Validity is judged on the chain as
    // a whole, by chknvm in ToolAccepts.
    return sim::CSimNvmChain::Build({sim::CSimNvmChain::Image{1, Bytes(512, 0x5A)},
                                     sim::CSimNvmChain::Image{sim::CSimNvmChain::kPibType, image}});
}

// The parameter block itself: the whole Thunder block, image 1 of a Panther chain.
Bytes Image(CKwelDevice::teType type, const Bytes& block) {
    if (type == kThunder)
        return block;
    std::vector<sim::CSimNvmChain::Image> images;
    // The check does not stop the test. A chain without exactly two images then yields an empty
    // block, so the caller never indexes a missing image.
    EXPECT_TRUE(sim::CSimNvmChain::Parse(block, images));
    return images.size() == 2 ? images[1].data : Bytes();
}

util::CSecureBytes Secure(const Bytes& b) {
    return util::CSecureBytes(b.begin(), b.end());
}
Bytes Plain(const util::CSecureBytes& b) {
    return Bytes(b.begin(), b.end());
}

// Positions where two equally long strings differ.
std::map<size_t, std::pair<uint8_t, uint8_t>> Differences(const Bytes& a, const Bytes& b) {
    // Maps each differing offset to the byte in a and the byte in b, so an expected change reads
    // as {old, new}.
    std::map<size_t, std::pair<uint8_t, uint8_t>> d;
    // Stops at the shorter length; a missing tail is not reported as a difference.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            d[i] = {a[i], b[i]};
    return d;
}

// The "1" bytes of the traffic ranges: filter entries for the ethertypes 0x0800, 0x0806 and
// 0x86DD, most significant byte first (p7400x_fw53 and the Panther models) or least
// significant first (p6000x, p7400x).
Bytes TrafficOn(bool msbFirst) {
    // The entries lie 24 bytes apart: 0xE3 at 236, 260 and 284, each followed 8 bytes later by its
    // ethertype at 244, 268 and 292.
    Positions common = {{4, 0x01},   {232, 0x04}, {233, 0x01}, {234, 0x03},
                        {236, 0xE3}, {260, 0xE3}, {284, 0xE3}};
    // For 0x0806 this puts 08 06 at 268 with the most significant byte first, and 06 08 otherwise.
    // The zero byte of 0x0800 is not listed because Sparse already leaves it zero, so only its 08
    // moves, between 244 and 245.
    const Positions order = msbFirst
                                ? Positions{{244, 0x08}, {268, 0x08}, {269, 0x06}, {292, 0x86}, {293, 0xDD}}
                                : Positions{{245, 0x08}, {268, 0x06}, {269, 0x08}, {292, 0xDD}, {293, 0x86}};
    common.insert(common.end(), order.begin(), order.end());
    return Sparse(1832, common);
}

// The shipped table in which the rows of `name` with these profiles have the bytes given
// (invented for the test: the shipped rows do not know them).
PibOptions::Table WithBytes(const std::string& name, const std::map<std::string, PibOptions::Patch>& rows) {
    // Works on a copy, so the invented bytes do not reach the shipped table that other tests use.
    PibOptions::Table table = PibOptions::ShippedTable();
    size_t given = 0;
    for (PibOptions::Option& row : table.options) {
        const auto it = rows.find(row.profile);
        if (row.name == name && it != rows.end()) {
            // Replaces all patches of the row, so a row that had several is left with just this
            // one.
            row.patches = {it->second};
            ++given;
        }
    }
    // Catches a profile name that matches no row. Without this the test would run on unchanged
    // rows and fail in a less obvious place.
    EXPECT_EQ(given, rows.size());
    return table;
}

// Runs the checker that fits the format, chkpib for a bare block and chknvm for a chain. A
// rejection is already recorded as a failure here, so callers may ignore the result.
bool ToolAccepts(CKwelDevice::teType type, const Bytes& block) {
    std::string report;
    const int status = Tool(type == kThunder ? "chkpib -q" : "chknvm -q", block, &report);
    EXPECT_EQ(status, 0) << report;
    return status == 0;
}

} // namespace

TEST(PibOptions, TableHoldsItsRowsInOrder) {
    const auto& rows = PibOptions::listPibOptions();
    // The run lengths below add up to the same 37 (15 + 5 + 5 + 3 + 8 + 1), so the lookups by row
    // number stay within the table.
    ASSERT_EQ(rows.size(), 37u);
    const std::vector<std::pair<std::string, size_t>> runs = {
        {"disable_leds", 15},   {"disable_standby", 5},         {"disable_traffic", 5},
        {"identify_device", 3}, {"vdsl_compat_profile_35b", 8}, {"vdsl_compat_siso_mode", 1}};
    // Counts on across the runs, which ties each name to its absolute place in the table and not
    // just to its own group.
    size_t row = 0;
    for (const auto& run : runs)
        for (size_t i = 0; i < run.second; ++i, ++row)
            EXPECT_EQ(rows[row].name, run.first) << row;
    // Row numbers here count from 1, while rows[] counts from 0. Rows 16 to 20 are therefore the
    // five standby rows, 24 and 25 the last two traffic rows, and 37 the SISO row.
    std::vector<size_t> known;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        if (r.IsKnown())
            known.push_back(i + 1);
        // A Thunder row for another option, or with a prefix of another kind, would fail here and
        // must be added to this check on purpose.
        if (r.type == kThunder) {
            EXPECT_TRUE(r.name == "disable_leds" || r.name == "disable_standby" ||
                        r.name == "disable_traffic");
            EXPECT_TRUE(r.prefix.rfind("INT", 0) == 0) << r.prefix;
        }
        for (const auto& patch : r.patches)
            if (patch.known) {
                // Both states must cover the full patch length, since either one may be compared
                // with a block or written into it.
                EXPECT_EQ(patch.bytes0.size(), patch.length);
                EXPECT_EQ(patch.bytes1.size(), patch.length);
            }
    }
    EXPECT_EQ(known, (std::vector<size_t>{16, 17, 18, 19, 20, 24, 25, 37})) << "rows with all their bytes";
    // Index 21 is row 22, the second of the traffic rows. Its prefix includes the 5-3 threshold
    // that the last test exercises.
    EXPECT_EQ(rows[21].prefix, "INT7400-MAC-5-3");

    // The length is that of the longer list, and the shorter one is filled up from the other: the
    // three "0" bytes get the 7 and 8 at positions 3 and 4 of the "1" bytes. The two states
    // therefore agree at those positions.
    const PibOptions::Patch patch(7, {1, 2, 3}, {4, 5, 6, 7, 8});
    EXPECT_EQ(patch.length, 5u);
    EXPECT_EQ(patch.bytes0, (PibOptions::Bytes{1, 2, 3, 7, 8}));

    const auto& metas = PibOptions::listMetaOptions();
    ASSERT_EQ(metas.size(), 1u);
    EXPECT_EQ(metas[0].name, "vdsl_compat");
    std::vector<std::string> values;
    for (const auto& v : metas[0].values) {
        values.push_back(v.first);
        // Each value name sets two member options, which is where the "out of 2" in the log of a
        // failed meta option comes from.
        ASSERT_EQ(v.second.size(), 2u);
        EXPECT_EQ(v.second.begin()->first, "vdsl_compat_profile_35b");
    }
    // The order matters: the list of names shown with a meta option is expected in this same
    // order.
    EXPECT_EQ(values, (std::vector<std::string>{"mimo_vdsl17a", "mimo_vdsl35b", "siso_full"}));
}

// Takes each case through its whole cycle: read "0", set "1", compare the change byte by byte, set
// "1" again, and go back to "0" with another value. The blocks pass from one step to the next, so
// the order of the steps counts.
TEST(PibOptions, KnownRowsPatchExactlyTheirBytesAndKeepTheChecksumsValid) {
    const Bytes trafficOn = TrafficOn(true);
    struct Case {
        const char* profile;
        CKwelDevice::teType type;
        std::string firmware;
        std::string option;
        std::vector<std::pair<size_t, Bytes>> zero;           // the ranges holding their "0" bytes
        std::map<size_t, std::pair<uint8_t, uint8_t>> change; // what "1" changes in the image
    };
    // The "0" state of these traffic rows is all zeros, so the expected change is just the nonzero
    // "1" bytes at their place in the image. Position 4, for example, becomes offset 0x764
    // changing from 0 to 1.
    std::map<size_t, std::pair<uint8_t, uint8_t>> trafficChange;
    for (size_t i = 0; i < trafficOn.size(); ++i)
        if (trafficOn[i])
            trafficChange[0x760 + i] = {0, trafficOn[i]};
    // For standby, "1" clears a single byte, the 08 at position 1 of the range: a range at 0x2A88
    // changes only at 0x2A89. The remaining bytes of the range still matter, because they decide
    // whether a row recognizes the block. The SISO case differs in that one option changes two
    // separate places, to 1 at 0x10C2 and to 3 at 0x25AF.
    const std::vector<Case> cases = {
        {"p7400c",
         kThunder,
         kInt7400,
         "disable_standby",
         {{0x2A88, ThunderStandby({{2, 0x96}})}},
         {{0x2A89, {8, 0}}}},
        {"p7450x",
         kThunder,
         kQca7450,
         "disable_standby",
         {{0x2A88, ThunderStandby({{2, 0xC2}, {3, 0x01}})}},
         {{0x2A89, {8, 0}}}},
        {"p7420c",
         kPanther,
         kQca7420,
         "disable_standby",
         {{0x1D80, PantherStandby({{307, 0x02}})}},
         {{0x1D81, {8, 0}}}},
        {"p7420d",
         kPanther,
         kQca7420Fw,
         "disable_standby",
         {{0x1D80, PantherStandby({{307, 0x01}})}},
         {{0x1D81, {8, 0}}}},
        {"p7500a", kPanther, kQca7500, "disable_standby", {{0x2414, PantherStandby({})}}, {{0x2415, {8, 0}}}},
        {"p7420x", kPanther, kQca7420, "disable_traffic", {{0x760, Bytes(1832, 0)}}, trafficChange},
        {"p7500x", kPanther, kQca7520, "disable_traffic", {{0x760, Bytes(1832, 0)}}, trafficChange},
        {"p7500x",
         kPanther,
         kQca7500,
         "vdsl_compat_siso_mode",
         {{0x10C2, {0}}, {0x25AF, {0}}},
         {{0x10C2, {0, 1}}, {0x25AF, {0, 3}}}},
    };
    for (const Case& c : cases) {
        // A new capture per case, so that a line logged by an earlier case cannot satisfy this
        // one.
        vxtest::CLogCapture log;
        const Bytes before = Block(c.type, c.zero);
        util::CSecureBytes block = Secure(before);
        const OptionMap shown = PibOptions::Get(c.type, c.firmware, block);
        // Must stop the test when the option is missing, since at() below would throw.
        ASSERT_EQ(shown.count(c.option), 1u) << c.profile;
        EXPECT_EQ(shown.at(c.option), std::make_pair(std::string("0"), std::string())) << c.profile;
        EXPECT_TRUE(log.Has("[network] expose pib option " + c.option + "<" + c.profile + ">=0\n"))
            << log.Text();

        ASSERT_TRUE(PibOptions::Set(c.type, c.firmware, block, c.option, "1")) << c.profile;
        EXPECT_TRUE(log.Has("[network] set pib option " + c.option + "<" + c.profile + ">=1\n"));
        const Bytes on = Plain(block);
        // Compares the images and not the chains, because rewriting a Panther chain may also
        // change bytes around the image.
        auto changed = Differences(Image(c.type, before), Image(c.type, on));
        // Only the Thunder checksum word may change besides the option's bytes, and ToolAccepts
        // checks its value. For Panther nothing is excused, so the word at 8 inside the image must
        // stay as it was.
        if (c.type == kThunder)
            for (size_t i = 8; i < 12; ++i)
                changed.erase(i); // the checksum
        EXPECT_EQ(changed, c.change) << c.profile;
        ToolAccepts(c.type, on);
        EXPECT_EQ(PibOptions::Get(c.type, c.firmware, block).at(c.option).first, "1") << c.profile;

        // Setting "1" again rewrites the same bytes; any other value writes the "0" bytes.
        ASSERT_TRUE(PibOptions::Set(c.type, c.firmware, block, c.option, "1"));
        EXPECT_EQ(Plain(block), on) << c.profile;
        // For Thunder the comparison after this includes the checksum, which must return to its
        // first value along with the option's bytes.
        ASSERT_TRUE(PibOptions::Set(c.type, c.firmware, block, c.option, "2"));
        EXPECT_EQ(Image(c.type, Plain(block)), Image(c.type, before)) << c.profile;
    }
}

TEST(PibOptions, ThunderChecksumCoversWholeWordsOnly) {
    // The standby range ends at 0x2A88 + 512 = 11400, exactly on a word boundary. A size of 11401
    // thus leaves one byte after 2850 whole words, and the row still fits.
    Bytes odd = Block(kThunder, {{0x2A88, ThunderStandby({{2, 0x96}})}}, 11401);
    sim::Put32(odd, 8, 0xDEADBEEF); // a wrong checksum is recomputed
    util::CSecureBytes block = Secure(odd);
    // The option is already "0", so no option byte changes. The test relies on the checksum being
    // renewed even then.
    ASSERT_TRUE(PibOptions::Set(kThunder, kInt7400, block, "disable_standby", "0"));
    Bytes written = Plain(block);
    const uint32_t stored = sim::Get32(written, 8);
    // The checksum is computed with its own field at zero, as Seal does in the fixtures.
    sim::Put32(written, 8, 0);
    EXPECT_EQ(stored, sim::Checksum32(written, 0, 11400 / 4));
    // Changing the odd last byte must not affect the sum.
    written.back() ^= 0xFF;
    EXPECT_EQ(stored, sim::Checksum32(written, 0, 11400 / 4)) << "the last, partial word is left out";
}

TEST(PibOptions, NothingIsChangedWhenNoRowFits) {
    // Blocks that rows do recognize with the right firmware, so each failure below comes from the
    // one thing its case gets wrong.
    const Bytes standby = Block(kThunder, {{0x2A88, ThunderStandby({{2, 0x96}})}});
    const Bytes siso = Block(kPanther, {{0x10C2, {0}}, {0x25AF, {0}}});
    Bytes brokenChain = siso;
    // A single changed bit is enough for both Get and Set to refuse the chain.
    brokenChain[200] ^= 1;
    // A null log means that nothing may be logged: a plain option that finds no row fails
    // silently, and only a meta option reports its progress.
    struct Case {
        const char* what;
        CKwelDevice::teType type;
        std::string firmware;
        Bytes block;
        std::string option, value;
        const char* log; // the one line expected, or none at all
    };
    // The short block has 11000 bytes, so the standby range begins inside it at 10888 but would
    // end at 11400. In the last case the SISO member is found and even logged as set, while the
    // profile member has no known bytes. The block must still come back unchanged, so a meta
    // option is applied completely or not at all.
    const std::vector<Case> cases = {
        {"chip without the row", kThunder, kInt6000, standby, "disable_standby", "1", nullptr},
        {"family without the row", kPanther, kQca7420, standby, "disable_standby", "1", nullptr},
        {"unknown family", CKwelDevice::eTypeGigle, kInt7400, standby, "disable_standby", "1", nullptr},
        {"unknown firmware", kThunder, "SPIRIT 2.3.7", standby, "disable_standby", "1", nullptr},
        {"block too short", kThunder, kInt7400, Bytes(standby.begin(), standby.begin() + 11000),
         "disable_standby", "1", nullptr},
        {"bytes of neither state", kThunder, kInt7400, Block(kThunder, {}), "disable_standby", "1", nullptr},
        {"row without its bytes", kThunder, kInt7400, standby, "disable_leds", "1", nullptr},
        {"unknown option", kThunder, kInt7400, standby, "disable_everything", "1", nullptr},
        {"broken chain", kPanther, kQca7500, brokenChain, "vdsl_compat_siso_mode", "1", nullptr},
        {"unknown meta value", kPanther, kQca7500, siso, "vdsl_compat", "vdsl_max", nullptr},
        {"meta option with a member without bytes", kPanther, kQca7500, siso, "vdsl_compat", "siso_full",
         "[network] set metaoption requested vdsl_compat=siso_full\n"
         "[network] could not apply vdsl_compat_profile_35b=0\n"
         "[network] set pib option vdsl_compat_siso_mode<p7500x>=1\n"
         "[network] set metaoption failed, only 1 out of 2 pib options where found\n"},
    };
    for (const Case& c : cases) {
        vxtest::CLogCapture log;
        util::CSecureBytes block = Secure(c.block);
        EXPECT_FALSE(PibOptions::Set(c.type, c.firmware, block, c.option, c.value)) << c.what;
        // Compares the whole block, so a failed call may not even renew a checksum.
        EXPECT_EQ(Plain(block), c.block) << c.what;
        EXPECT_EQ(log.TextWithoutTimes(), c.log ? c.log : "") << c.what;
    }
    // Reading follows the same rule as setting: a broken chain or an unsupported family gives an
    // empty map.
    EXPECT_TRUE(PibOptions::Get(kPanther, kQca7500, Secure(brokenChain)).empty());
    EXPECT_TRUE(PibOptions::Get(CKwelDevice::eTypeGigle, kQca7500, Secure(siso)).empty());
}

TEST(PibOptions, GetReportsEveryFittingOptionOnce) {
    // The ranges do not overlap, so each can be put in its own state: standby runs from 0x2414 up
    // to 0x2594, just short of the SISO byte at 0x25AF.
    const Bytes block = Block(
        kPanther, {{0x760, Bytes(1832, 0)}, {0x10C2, {1}}, {0x25AF, {3}}, {0x2414, PantherStandby({})}});
    // The map is compared as a whole, so an extra option fails the test as much as a missing one.
    const OptionMap shown = PibOptions::Get(kPanther, kQca7500, Secure(block));
    const OptionMap expected = {
        {"disable_standby", {"0", ""}}, {"disable_traffic", {"0", ""}}, {"vdsl_compat_siso_mode", {"1", ""}}};
    EXPECT_EQ(shown, expected)
        << "no entry for rows without bytes: identify, LEDs, the VDSL profile and its meta option";
}

// The meta option over rows with invented bytes: each combination of its members' values is
// shown as its value name with the list of all names, and setting a value name patches both
// members and leaves a valid chain.
TEST(PibOptions, MetaOptionShowsAndSetsItsValues) {
    // The two states differ only at positions 0 and 2. Positions 1 and 3 are equal on purpose, so
    // a switch should show up at 0x1764 and 0x1766 and nowhere else.
    const Bytes profile0 = {0x20, 0x21, 0x22, 0x23}, profile1 = {0x10, 0x21, 0x12, 0x23};
    const PibOptions::Table table =
        WithBytes("vdsl_compat_profile_35b", {{"p7500d", PibOptions::Patch(0x1764, profile0, profile1)}});
    // Builds a chain with each member in the chosen state. SISO needs both of its places to agree,
    // 1 with 3 or 0 with 0.
    auto block = [&](bool profile, bool siso) {
        return Block(kPanther, {{0x1764, profile ? profile1 : profile0},
                                {0x10C2, {uint8_t(siso ? 1 : 0)}},
                                {0x25AF, {uint8_t(siso ? 3 : 0)}}});
    };
    const std::string list = "mimo_vdsl17a mimo_vdsl35b siso_full";
    struct Case {
        bool profile, siso;
        const char* meta; // the value shown, or none
    };
    // The last combination, both members at "1", belongs to no value name. The members are then
    // still shown, but the meta option is not.
    const Case cases[] = {{false, false, "mimo_vdsl17a"},
                          {true, false, "mimo_vdsl35b"},
                          {false, true, "siso_full"},
                          {true, true, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.profile) + std::to_string(c.siso));
        vxtest::CLogCapture log;
        const OptionMap shown = PibOptions::Get(kPanther, kQca7520, Secure(block(c.profile, c.siso)), table);
        EXPECT_EQ(shown.at("vdsl_compat_profile_35b"),
                  std::make_pair(std::string(c.profile ? "1" : "0"), std::string()));
        EXPECT_EQ(shown.at("vdsl_compat_siso_mode"),
                  std::make_pair(std::string(c.siso ? "1" : "0"), std::string()));
        EXPECT_TRUE(log.Has("[network] expose pib option vdsl_compat_profile_35b<p7500d>="));
        if (c.meta) {
            ASSERT_EQ(shown.count("vdsl_compat"), 1u);
            EXPECT_EQ(shown.at("vdsl_compat"), std::make_pair(std::string(c.meta), list));
            EXPECT_TRUE(log.Has(std::string("[network] expose metaoption vdsl_compat=") + c.meta + "\n"));
        } else {
            EXPECT_EQ(shown.count("vdsl_compat"), 0u);
            EXPECT_FALSE(log.Has("expose metaoption"));
        }
    }
    // The same block that shows mimo_vdsl35b with the invented rows: a meta option needs a known
    // state for both of its members.
    EXPECT_EQ(PibOptions::Get(kPanther, kQca7520, Secure(block(true, false))).count("vdsl_compat"), 0u)
        << "the shipped table does not know the profile's bytes";

    // Setting a value name patches both members in one update of the block.
    vxtest::CLogCapture log;
    // Starts from mimo_vdsl35b, so going to siso_full has to change both members, the profile from
    // 1 to 0 and SISO from 0 to 1.
    const Bytes before = block(true, false);
    util::CSecureBytes written = Secure(before);
    ASSERT_TRUE(PibOptions::Set(kPanther, kQca7520, written, "vdsl_compat", "siso_full", table));
    // Compares the complete log, which also fixes the order: request, profile member, SISO member,
    // result.
    EXPECT_EQ(log.TextWithoutTimes(),
              "[network] set metaoption requested vdsl_compat=siso_full\n"
              "[network] set pib option vdsl_compat_profile_35b<p7500d>=0\n"
              "[network] set pib option vdsl_compat_siso_mode<p7500x>=1\n"
              "[network] set metaoption succeeded, all 2 pib options where applied\n");
    EXPECT_TRUE(ToolAccepts(kPanther, Plain(written)));
    EXPECT_EQ(Differences(Image(kPanther, before), Image(kPanther, Plain(written))),
              (std::map<size_t, std::pair<uint8_t, uint8_t>>{
                  {0x1764, {0x10, 0x20}}, {0x1766, {0x12, 0x22}}, {0x10C2, {0, 1}}, {0x25AF, {0, 3}}}));
    EXPECT_EQ(PibOptions::Get(kPanther, kQca7520, written, table).at("vdsl_compat").first, "siso_full");
    ASSERT_TRUE(PibOptions::Set(kPanther, kQca7520, written, "vdsl_compat", "mimo_vdsl35b", table));
    // The whole chain must match, not only the image, so its checksums have to return to their
    // first values too.
    EXPECT_EQ(Plain(written), before) << "and back";
}

// p7400x_fw53 applies to INT7400-family firmware from 5.3 on and is tried before p7400x;
// p6000x applies to INT6000 firmware. Rows with invented "0" bytes show which row read and
// wrote a block.
TEST(PibOptions, TrafficRowsFollowTheFirmwareThreshold) {
    // The two fill values differ from each other and from the "1" patterns, so a block tells which
    // bytes it was built with. The old and the newer rows differ in their "1" bytes only by the
    // byte order of the ethertypes.
    const Bytes zeroOld = Bytes(1832, 0x5C), zeroFw53 = Bytes(1832, 0x6D);
    const Bytes oneOld = TrafficOn(false), oneFw53 = TrafficOn(true);
    // All three rows patch the same place, 0x228. p6000x and p7400x even share their bytes, so
    // between those two only the firmware decides.
    const PibOptions::Table table =
        WithBytes("disable_traffic", {{"p6000x", PibOptions::Patch(0x228, zeroOld, oneOld)},
                                      {"p7400x_fw53", PibOptions::Patch(0x228, zeroFw53, oneFw53)},
                                      {"p7400x", PibOptions::Patch(0x228, zeroOld, oneOld)}});
    // Version parts have to be compared as numbers: 5-10 lies above 5-3, although as text "10"
    // sorts before "3". 6-0 and 4-9 check that the major number goes first, since 6-0 qualifies
    // despite its lower minor number and 4-9 does not despite its higher one.
    const std::string fw52 = kInt7400, fw53 = "INT7400-MAC-5-3-5304-00-1200-20120101-FINAL-B",
                      fw510 = "INT7400-MAC-5-10-5100-00-1200-20130101-FINAL-B",
                      fw60 = "INT7400-MAC-6-0-6000-00-1200-20140101-FINAL-B",
                      fw49 = "INT7400-MAC-4-9-4900-00-1200-20100101-FINAL-B",
                      qca53 = "QCA7450-MAC-5-3-5304-00-1200-20120101-FINAL-B";
    struct Case {
        std::string firmware;
        // Points at one of the four ranges above. The trace text below compares these addresses,
        // so a case must refer to those variables and not to copies.
        const Bytes* range;
        const char* profile; // the row that reads the block, or none
        const char* value;
    };
    // Firmware 5.3 with the old bytes falls through to p7400x, because p7400x_fw53 is tried first
    // but does not recognize them. The reverse does not hold: firmware 5.2 with the newer bytes
    // finds no row at all.
    const Case cases[] = {
        {fw52, &oneOld, "p7400x", "1"},         {fw53, &oneOld, "p7400x", "1"},
        {fw53, &zeroOld, "p7400x", "0"},        {fw53, &oneFw53, "p7400x_fw53", "1"},
        {fw53, &zeroFw53, "p7400x_fw53", "0"},  {fw510, &oneFw53, "p7400x_fw53", "1"},
        {fw60, &zeroFw53, "p7400x_fw53", "0"},  {qca53, &oneFw53, "p7400x_fw53", "1"},
        {fw52, &oneFw53, nullptr, nullptr},     {fw52, &zeroFw53, nullptr, nullptr},
        {fw49, &oneFw53, nullptr, nullptr},     {kInt6000, &oneOld, "p6000x", "1"},
        {kInt6000, &oneFw53, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firmware + " " +
                     (c.range == &oneOld || c.range == &zeroOld ? "p7400x bytes" : "p7400x_fw53 bytes") +
                     (c.range == &oneOld || c.range == &oneFw53 ? " for 1" : " for 0"));
        const Bytes before = Block(kThunder, {{0x228, *c.range}});
        vxtest::CLogCapture log;
        const OptionMap shown = PibOptions::Get(kThunder, c.firmware, Secure(before), table);
        // Get and Set each start from the same original bytes, so what the one does cannot
        // influence the other.
        util::CSecureBytes block = Secure(before);
        const bool set = PibOptions::Set(kThunder, c.firmware, block, "disable_traffic", "1", table);
        // When no row reads the block, setting must fail as well and leave it untouched.
        if (!c.profile) {
            EXPECT_EQ(shown.count("disable_traffic"), 0u);
            EXPECT_FALSE(set);
            EXPECT_EQ(Plain(block), before);
            continue;
        }
        EXPECT_EQ(shown.at("disable_traffic").first, c.value);
        EXPECT_TRUE(log.Has(std::string("[network] expose pib option disable_traffic<") + c.profile +
                            ">=" + c.value + "\n"))
            << log.Text();
        // Also holds for the cases already at "1": writing the state a block is in counts as
        // success.
        ASSERT_TRUE(set);
        EXPECT_TRUE(log.Has(std::string("[network] set pib option disable_traffic<") + c.profile + ">=1\n"));
        // p6000x and p7400x both write the old byte order, so only p7400x_fw53 needs the other
        // pattern.
        const Bytes& one = std::string(c.profile) == "p7400x_fw53" ? oneFw53 : oneOld;
        EXPECT_EQ(Bytes(block.begin() + 0x228, block.begin() + 0x228 + 1832), one)
            << "the row's own \"1\" bytes";
        // The matching range alone is not enough; chkpib must also accept the checksum renewed
        // after the patch.
        EXPECT_TRUE(ToolAccepts(kThunder, Plain(block)));
    }
}
