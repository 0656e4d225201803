/*
 * Checks how firmware version texts are recognised by chip family, split into numbers and
 * shortened for display, and how device names and bracketed extras are cut out of manufacturing
 * strings. The free functions take a family value and are expected to give what the parser of that
 * family reads, while the tests on Thunder, Panther, Turbo, Spirit and Intern call those parsers
 * directly. Numbers and written digits are checked separately, because the short form may need a
 * leading zero that the number has lost.
 */
#include "mme/ChipFamilies.h"
#include "mme/ManufacturingString.h"

#include <gtest/gtest.h>

namespace {

// Takes the text half of each pair, so that a leading zero is still visible: "04" and "4" have the
// same number in the first half.
std::vector<std::string> Digits(const VersionComponents& components) {
    std::vector<std::string> digits;
    for (const auto& component : components)
        digits.push_back(component.second);
    return digits;
}

} // namespace

// Runs each text through its own family's parser and then through the family-selecting functions,
// so a change to either path shows up here.
TEST(ChipFamilies, VersionTextExamples) {
    struct Case {
        const char* text;
        KwelDeviceType::teType family;
        std::string chip;
        VersionNumbers numbers;
        // An empty string means that no short form exists, although the numbers were read. In the
        // filled rows the third part equals the tens digit of the third number for Thunder and
        // Turbo: 5203 gives 0, 3150 gives 5. The Panther rows leave out the fourth number, 727,
        // and show the fifth as written, "04".
        std::string friendly;
    } cases[] = {
        {"INT7400-MAC-5-2-5203-01-1213-77-FINAL-B",
         KwelDeviceType::eTypeThunder,
         "INT7400",
         {5, 2, 5203, 1, 1213, 77},
         "5.2.0.01"},
        {"INT6000-MAC-4-1-4102", KwelDeviceType::eTypeThunder, "INT6000", {4, 1, 4102}, "4.1.0"},
        {"INT6000-MAC-4-2-4102-00-1-2", KwelDeviceType::eTypeThunder, "INT6000", {4, 2, 4102, 0, 1, 2}, ""},
        {"QCA7450-MAC-5-2-5203", KwelDeviceType::eTypeThunder, "INT7400", {5, 2, 5203}, "5.2.0"},
        {"MAC-QCA7420-1.1.0.727-04-99-CS",
         KwelDeviceType::eTypePanther,
         "QCA7420",
         {1, 1, 0, 727, 4, 99},
         "1.1.0.04"},
        {"FW-QCA7550-1.1.0.727-04-99",
         KwelDeviceType::eTypePanther,
         "QCA7500",
         {1, 1, 0, 727, 4, 99},
         "1.1.0.04"},
        {"INT5500CS MAC-3-1-3150-00-1234-99",
         KwelDeviceType::eTypeTurbo,
         "",
         {3, 1, 3150, 0, 1234, 99},
         "3.1.5.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each chip family is also asked about the other's texts, so widening one prefix table
        // until it claims a foreign text fails here. Turbo texts have no chip name, hence the
        // default branch expects both lookups to be empty and leaves `chip` unused.
        switch (c.family) {
        case KwelDeviceType::eTypeThunder:
            EXPECT_EQ(Thunder::ChipType(c.text), c.chip);
            // "INT7400-MAC-" has 12 characters, and so have the INT6000 and QCA7450 forms in the
            // table; a Thunder row with a prefix of another length would need its own column.
            EXPECT_EQ(Thunder::ChipTypePrefixLen(c.text), 12u);
            EXPECT_EQ(Thunder::VersionValueString(c.text), c.numbers);
            EXPECT_EQ(Panther::ChipType(c.text), "");
            break;
        case KwelDeviceType::eTypePanther:
            EXPECT_EQ(Panther::ChipType(c.text), c.chip);
            EXPECT_EQ(Panther::VersionValueString(c.text), c.numbers);
            EXPECT_EQ(Thunder::ChipType(c.text), "");
            break;
        default:
            EXPECT_EQ(Thunder::ChipType(c.text), "");
            EXPECT_EQ(Panther::ChipType(c.text), "");
            EXPECT_EQ(Turbo::VersionValueString(c.text), c.numbers);
            break;
        }
        EXPECT_EQ(FriendlyVersionFromFirmwareVersion(c.text, c.family), c.friendly);
        // These three families yield no build date, even where the text has further fields after
        // the version.
        EXPECT_EQ(BuildDateFromFirmwareVersion(c.text, c.family), "");
    }

    // A text of no known family.
    const std::string unknown = "INT8000-MAC-1-2";
    EXPECT_EQ(Thunder::ChipType(unknown), "");
    EXPECT_EQ(Panther::ChipType(unknown), "");
    // The numbers 1 and 2 are in the text, yet nothing is returned: without a known prefix the
    // parsers do not start reading.
    EXPECT_TRUE(Thunder::VersionValueString(unknown).empty());
    EXPECT_TRUE(Panther::VersionValueString(unknown).empty());
    EXPECT_TRUE(Turbo::VersionValueString(unknown).empty());
    EXPECT_TRUE(Thunder::VersionComponentList(unknown).empty());
    for (KwelDeviceType::teType family :
         {KwelDeviceType::eTypeTurbo, KwelDeviceType::eTypeThunder, KwelDeviceType::eTypePanther})
        EXPECT_EQ(FriendlyVersionFromFirmwareVersion(unknown, family), "") << family;
}

TEST(ChipFamilies, PrefixesAndComponents) {
    // The length covers the leading word and both hyphens: "FW-QCA7550-" is 11 characters,
    // "MAC-QCA7000-" is 12.
    EXPECT_EQ(Panther::ChipTypePrefixLen("FW-QCA7550-1.1"), 11u);
    EXPECT_EQ(Panther::ChipTypePrefixLen("MAC-QCA7000-1.1"), 12u);
    EXPECT_EQ(Panther::ChipType("FW-QCA7000-1"), "QCA7000");
    // Chip names are mapped and not just cut out of the text: QCA7520 is reported as QCA7500, as
    // QCA7550 is in the table above.
    EXPECT_EQ(Panther::ChipType("MAC-QCA7520-1"), "QCA7500");
    EXPECT_EQ(Panther::ChipType("MAC-QCA7500-1"), "QCA7500");
    EXPECT_EQ(Panther::ChipTypePrefixLen("MAC-QCA742"), 0u) << "shorter than the prefix";
    EXPECT_EQ(Thunder::ChipTypePrefixLen("int7400-MAC-5"), 0u) << "case matters";
    EXPECT_EQ(Thunder::ChipTypePrefixLen(""), 0u);

    // Components keep the digits as written; Panther components do not skip letters.
    EXPECT_EQ(Digits(Panther::VersionComponentList("MAC-QCA7420-1.1.0.727-04-99-CS-7")),
              (std::vector<std::string>{"1", "1", "0", "727", "04", "99"}));
    // The same text gives seven numbers here but six components above, because this function steps
    // over "CS" and goes on to 7. The two results must therefore not be paired up by index beyond
    // the shorter one.
    EXPECT_EQ(Panther::VersionValueString("MAC-QCA7420-1.1.0.727-04-99-CS-7"),
              (VersionNumbers{1, 1, 0, 727, 4, 99, 7}));
    EXPECT_EQ(Digits(Thunder::VersionComponentList("INT7400-MAC-5-02-5203")),
              (std::vector<std::string>{"5", "02", "5203"}));
    // The short form is built from the written digits, so "02" stays "02"; building it from the
    // numbers would give 5.2.0.
    EXPECT_EQ(Thunder::FriendlyVersionFromFirmwareVersion("INT7400-MAC-5-02-5203"), "5.02.0");
    EXPECT_EQ(Thunder::FriendlyVersionFromFirmwareVersion("INT7400-MAC-5-2-5203-100-1-2"), "5.2.0")
        << "c3 of 100 or more is left out";
    EXPECT_EQ(Thunder::FriendlyVersionFromFirmwareVersion("INT7400-MAC-5-2-5203-01-1"), "5.2.0")
        << "c3 only with six components";
    // Three numbers are present, but a first number of 6 has no short form; the next line shows
    // that two numbers are too few.
    EXPECT_EQ(Thunder::FriendlyVersionFromFirmwareVersion("INT7400-MAC-6-2-5203"), "");
    EXPECT_EQ(Thunder::FriendlyVersionFromFirmwareVersion("INT7400-MAC-5-2"), "");
    // Panther is stricter than Thunder: a fifth number of 100, or a missing sixth number, empties
    // the whole short form, where Thunder just leaves out its last part.
    EXPECT_EQ(Panther::FriendlyVersionFromFirmwareVersion("MAC-QCA7420-1.1.0.727-100-99"), "");
    EXPECT_EQ(Panther::FriendlyVersionFromFirmwareVersion("MAC-QCA7420-1.1.0.727-04"), "");
    EXPECT_EQ(Turbo::FriendlyVersionFromFirmwareVersion("INT5500CS MAC-03-1-3150-007-1-1"), "3.1.5.7")
        << "Turbo numbers are written plainly";

    // The flag decides what a letter does. With true the "x" is stepped over and 4 is read, with
    // false reading ends there; "-" and "." separate numbers in both modes, and "_" ends the
    // reading even with true.
    EXPECT_EQ(Intern::VersionValueString("1-2.3x4", true), (VersionNumbers{1, 2, 3, 4}));
    EXPECT_EQ(Intern::VersionValueString("1-2.3x4", false), (VersionNumbers{1, 2, 3}));
    EXPECT_EQ(Intern::VersionValueString("1_2", true), VersionNumbers{1});
    EXPECT_EQ(Intern::VersionValueString("", true), VersionNumbers{});
    // A number too large for 64 bits becomes UINT64_MAX instead of wrapping, and reading continues
    // with the 1 after it. The next check has the largest value that fits, which gives the same
    // number without overflow.
    EXPECT_EQ(Intern::VersionValueString("99999999999999999999999-1", false),
              (VersionNumbers{UINT64_MAX, 1}));
    EXPECT_EQ(Intern::VersionValueString("18446744073709551615", false), VersionNumbers{UINT64_MAX});
    EXPECT_EQ(Intern::VersionComponentList("007.1", false).front(),
              std::make_pair(uint64_t{7}, std::string("007")));
}

// Versions compare number by number, and a version that is the beginning of a longer one comes
// first. Comparing as text would put 5.10 before 5.9.
TEST(ChipFamilies, VersionOrder) {
    EXPECT_LT((VersionNumbers{5, 2}), (VersionNumbers{5, 2, 0}));
    EXPECT_LT((VersionNumbers{5, 9}), (VersionNumbers{5, 10}));
    EXPECT_FALSE((VersionNumbers{5, 2, 0}) < (VersionNumbers{5, 2}));
    // The third number decides, 0 against 1, so the 727 and 4 that follow have no effect; nor do
    // the differing MAC and FW prefixes, which are not part of the numbers.
    EXPECT_LT(Panther::VersionValueString("MAC-QCA7420-1.1.0.727-04"),
              Panther::VersionValueString("FW-QCA7420-1.1.1"));
}

TEST(ChipFamilies, FamiliesAndRevision) {
    const std::string thunder = "INT7400-MAC-5-2-5203-01-1213-77-FINAL-B";
    EXPECT_EQ(FriendlyVersionFromFirmwareVersion(thunder, 7, KwelDeviceType::eTypeThunder), "5.2.0.01-7");
    // A revision of 0 adds no suffix, while another value is appended after a hyphen.
    EXPECT_EQ(FriendlyVersionFromFirmwareVersion(thunder, 0, KwelDeviceType::eTypeThunder), "5.2.0.01");
    // The suffix is added even when the short form is empty, so a caller cannot take a non-empty
    // result as proof that the version was understood.
    EXPECT_EQ(FriendlyVersionFromFirmwareVersion("INT8000-MAC-1-2", 7, KwelDeviceType::eTypeThunder), "-7");
    EXPECT_EQ(FriendlyVersionFromFirmwareVersion(thunder, 65535, KwelDeviceType::eTypeThunder),
              "5.2.0.01-65535");
    // For these families the text comes back unchanged, unlike the empty result that a Thunder,
    // Panther or Turbo parser gives for a text it does not know.
    for (KwelDeviceType::teType family :
         {KwelDeviceType::eTypeUnknown, KwelDeviceType::eTypeHomePlug10, KwelDeviceType::eTypeGigle}) {
        SCOPED_TRACE(family);
        EXPECT_EQ(FriendlyVersionFromFirmwareVersion(thunder, family), thunder);
        EXPECT_EQ(BuildDateFromFirmwareVersion(thunder, family), "");
    }

    // G.hn texts: version between the first blank and the next '_', then the date.
    const std::string ghn = "SPIRIT v2.1.9_20230412 extra";
    EXPECT_EQ(FriendlyVersionFromFirmwareVersion(ghn, KwelDeviceType::eTypeSpirit), "v2.1.9");
    EXPECT_EQ(BuildDateFromFirmwareVersion(ghn, KwelDeviceType::eTypeSpirit), "20230412 extra");
    EXPECT_EQ(FriendlyVersionFromFirmwareVersion(ghn, 3, KwelDeviceType::eTypeSpirit), "v2.1.9-3");
    // The "_" before the first blank does not count: the version starts after the blank and, with
    // no later "_", runs to the end, which also leaves no date.
    EXPECT_EQ(Spirit::FriendlyVersionFromFirmwareVersion("a_b c"), "c");
    EXPECT_EQ(Spirit::BuildDateFromFirmwareVersion("a_b c"), "");
    // Without a blank the whole text is returned, "_" included, and no date is split off.
    EXPECT_EQ(Spirit::FriendlyVersionFromFirmwareVersion("v2.1_2023"), "v2.1_2023");
    EXPECT_EQ(Spirit::BuildDateFromFirmwareVersion("v2.1_2023"), "");
    EXPECT_EQ(BuildDateFromFirmwareVersion(ghn, KwelDeviceType::eTypePanther), "");
}

TEST(ManufacturingString, Examples) {
    struct Case {
        std::string text;
        std::string vendor;
        std::string name;
        // `mtKept` is the entry with its key "MT" left on, `mt` the same entry with the key
        // removed; `x` is looked up with the key kept.
        std::string mtKept;
        std::string mt;
        std::string x;
    } cases[] = {
        {"vorlix Adapter 1 [MT1234;X]", "vorlix", "Adapter 1", "MT1234", "1234", "X"},
        {"vorlix Adapter 1 [MT1234;X]", "", "vorlix Adapter 1", "MT1234", "1234", "X"},
        {"vorlix [MT1234]", "vorlix", "", "MT1234", "1234", ""},
        {"[MT1234]", "vorlix", "", "", "", ""},
        {"Other 550", "vorlix", "Other 550", "", "", ""},
        {"vorlix Adapter 1 [MT1234;X", "vorlix", "Adapter 1 [MT1234;X", "", "", ""},
    };
    // The rows show that the vendor word is removed when it is passed in, that a tail with nothing
    // before it yields neither name nor extras, and that a tail without its closing bracket stays
    // part of the name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.vendor);
        EXPECT_EQ(GetMftStrDeviceName(c.text, c.vendor), c.name);
        EXPECT_EQ(GetMftStrExtendedInfo(c.text, "MT", true), c.mtKept);
        EXPECT_EQ(GetMftStrExtendedInfo(c.text, "MT", false), c.mt);
        EXPECT_EQ(GetMftStrExtendedInfo(c.text, "X", true), c.x);
    }
    EXPECT_EQ(GetMftStrExtendedInfo("vorlix Adapter 1 [MT1234;X]", "Y", true), "");
    // The key is matched as the beginning of an entry, so "X" also finds "XS"; keys that begin
    // alike would be confused.
    EXPECT_EQ(GetMftStrExtendedInfo("vorlix Adapter 1 [MT1234;XS]", "X", true), "XS");
    EXPECT_EQ(GetMftStrExtendedInfo("vorlix Adapter 1 [MT1234;XS]", "X", false), "S");
    EXPECT_EQ(GetMftStrExtendedInfo("vorlix Adapter 1 [MT1234;X] [MT99]", "MT", false), "1234")
        << "first tail";
    EXPECT_EQ(GetMftStrExtendedInfo("vorlix A []", "X", true), "");
    EXPECT_EQ(GetMftStrExtendedInfo("", "MT", true), "");

    EXPECT_EQ(GetMftStrDeviceName("vorlix", "vorlix"), "vorlix") << "no blank after the vendor word";
    EXPECT_EQ(GetMftStrDeviceName("vorlixer Box", "vorlix"), "vorlixer Box");
    EXPECT_EQ(GetMftStrDeviceName("", "vorlix"), "");
    // The empty string sorts first in the set and must not end the search, or "acme" would stay in
    // the name.
    EXPECT_EQ(GetMftStrDeviceName("acme Box 2 [MT1]", std::set<std::string>{"", "acme", "vorlix"}), "Box 2");
    // One vendor word at most is removed: "vorlix" sorts later, does not start the text, and stays
    // after "acme" is gone.
    EXPECT_EQ(GetMftStrDeviceName("acme vorlix Box", std::set<std::string>{"vorlix", "acme"}), "vorlix Box")
        << "the first vendor word in ascending order that fits";
}
