// The statistics snapshot: the tone-map code, the key state, and a whole snapshot against
// a committed golden file that xmllint accepts once wrapped as the statistics upload does.

#include "PibFixtures.h"
#include "ReportFixtures.h"
#include "report/ReportText.h"
#include "report/StatisticsSnapshot.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace StatisticsSnapshot;
using namespace reporttest;

namespace {

// Checks the statistics snapshot from its smallest code up to the whole XML text. The tone-map
// tests compare short carrier lists with the exact characters they must give, the key tests pass
// raw blocks to KeyState, and SnapshotFixture fills adapters, results and context for full
// WriteCollectedData runs. Results are keyed by MAC address or by a pair of addresses, so the
// fixture must use the same addresses for adapters and results. The last tests cover times,
// platform text and markup escaping.
std::vector<uint8_t> Repeat(size_t n, uint8_t value) {
    return std::vector<uint8_t>(n, value);
}

// Writes one carrier list without any header, so each expected code starts with the list's count
// in two characters of six bits, high part first: Es is 4 * 64 + 44 = 300.
std::string CarrierCode(const std::vector<uint8_t>& carriers, bool v1) {
    std::ostringstream out;
    WriteToneMap(out, carriers, v1);
    return out.str();
}

ToneMapSlot Slot(std::vector<uint8_t> stream0, std::vector<uint8_t> stream1 = {}) {
    ToneMapSlot slot;
    slot.carriersStream0 = std::move(stream0);
    slot.carriersStream1 = std::move(stream1);
    return slot;
}

util::CSecureBytes Secure(const sim::Bytes& bytes) {
    return util::CSecureBytes(bytes.begin(), bytes.end());
}

} // namespace

// A run takes one character in the short form or two in the long form, told apart by the first
// bit. With V1 the short form has one length bit and the long form seven, each followed by four
// value bits. Without V1 the value has three bits, which leaves two and eight for the length. A
// length that just exceeds its field is stored as 0: 2 or 128 with V1, 4 or 256 without.
TEST(ToneMapCode, CarrierRunsCountsAndMasking) {
    std::vector<uint8_t> twoFiftySeven = Repeat(257, 7);
    std::vector<uint8_t> mixed = {3, 3, 5};
    struct Case {
        const char* what;
        std::vector<uint8_t> carriers;
        bool v1;
        // Traced for 3 3 5 without V1: AD is the count 3, T is 0 10 011 for two carriers of value
        // 3, N is 0 01 101 for one of value 5. Three equal values with V1 need the long form: gy
        // is 1 0000011 0010.
        std::string code;
    } cases[] = {
        // count T[4] T[44]; runs of 128 encode their length as 0; then a run of 44
        {"300 equal values, V1", Repeat(300, 5), true, "EsgFgFrF"},
        {"3 3 5 without V1", mixed, false, "ADTN"},
        {"a run of 256 without V1, then one more", twoFiftySeven, false, "EBgHP"},
        {"V1: one value", {2}, true, "ABS"},
        {"V1: two equal values", {2, 2}, true, "ACC"},
        {"V1: three equal values", {2, 2, 2}, true, "ADgy"},
        {"without V1: four, then five equal values", {1, 1, 1, 1, 2, 2, 2, 2, 2}, false, "AJBgq"},
        {"empty list", {}, true, "AA"},
        {"a value above 7 without V1 is masked to three bits", {9}, false, "ABJ"},
        {"a value above 15 with V1 is masked to four bits", {0x1F}, true, "ABf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CarrierCode(c.carriers, c.v1), c.code) << c.what;

    // A list longer than the 12-bit count is cut to 4095 carriers, count and runs alike.
    const std::string longCode = CarrierCode(Repeat(5000, 1), true);
    // Two slashes are 63 * 64 + 63 = 4095. The comparison below then shows that the runs end at
    // the same carrier as the count.
    EXPECT_EQ(longCode.substr(0, 2), "//");
    EXPECT_EQ(longCode, CarrierCode(Repeat(4095, 1), true));
}

TEST(ToneMapCode, PrecodingAndSlotHeaders) {
    std::ostringstream precode;
    // The code is AR for 17 values, D for grouping 3, then two characters per run with four length
    // bits and eight value bits: D/ is 0000 11111111 and H/ is 0001 11111111.
    WritePrecodeMatrixData(precode, Repeat(17, 0xFF), 3); // a run of 16 (length 0), then one
    EXPECT_EQ(precode.str(), "ARDD/H/");

    ToneMaps rx;
    rx.v1 = true;
    rx.slots.push_back(Slot({1}));
    rx.slots[0].guardIntervalLength = 42;
    rx.slots[0].averageAgcStream0 = 0x5C;
    rx.slots[0].averageAgcStream1 = 0xFF; // no second stream: written as 0
    std::ostringstream rxCode;
    WriteRxToneMapData(rxCode, rx);
    // The leading D is 3: bit 0 marks receive data, bit 1 V1. Klw unpacks to 42, 0x5C and two zero
    // bits; then AB is the carrier count and R, 0 1 0001, a single carrier of value 1.
    EXPECT_EQ(rxCode.str(), "DKlwABR") << "three characters of slot data before the carriers";

    rx.mimo = true;
    rx.slots[0].carriersStream1 = {2};
    rx.slots[0].precodingMatrixGrouping = 2;
    rx.slots[0].precodingMatrixPsi = {0x41};
    std::ostringstream mimoCode;
    WriteRxToneMapData(mimoCode, rx);
    // MIMO sets bit 2, which makes the first character H, 7. The second AGC average now counts, so
    // Klz/ holds 42, 0x5C and 0xFF. ABR and ABS are the two streams, ABCFB is the psi list with
    // grouping 2 and one value 0x41, and AAC is the theta list, which is empty but keeps its count
    // and grouping.
    EXPECT_EQ(mimoCode.str(), "HKlz/ABRABSABCFBAAC");

    ToneMaps tx;
    tx.slots = {Slot({3, 3, 5}), Slot({})};
    std::ostringstream txCode;
    WriteTxToneMapData(txCode, tx);
    // Transmit slots have no guard interval or AGC part, so the carriers follow the first
    // character directly. The empty second slot still writes its count, AA.
    EXPECT_EQ(txCode.str(), "AADTNAA");
    tx.v1 = true;
    tx.mimo = true;
    tx.slots = {Slot({1}, {2})};
    tx.slots[0].precodingMatrixGrouping = 2;
    tx.slots[0].precodingMatrixPsi = {0x41};
    std::ostringstream txMimo;
    WriteTxToneMapData(txMimo, tx);
    EXPECT_EQ(txMimo.str(), "GABRABSABCFBAAC");
}

TEST(StatisticsSnapshot, KeyStateOfEveryFamilyAndShape) {
    const sim::Bytes defaultKey = sim::NmkFromPassword("HomePlugAV");
    const sim::Bytes otherKey = tasktest::Key(7);
    sim::Bytes shortBlock(115, 0);
    // In the 116-byte block the key fills bytes 100 to 115. The short block also holds the whole
    // key, one byte earlier, and must still come out as unknown.
    sim::PutBytes(shortBlock, 99, sim::Bytes(defaultKey.begin(), defaultKey.begin() + 16));
    sim::Bytes exactBlock(116, 0);
    sim::PutBytes(exactBlock, 100, defaultKey);
    const sim::Bytes chain = tasktest::PantherChain(defaultKey);
    sim::CSimNvmChain::Image config{1, sim::Bytes(512, 0x5A)};
    sim::CSimNvmChain::Image pib{sim::CSimNvmChain::kPibType, tasktest::PantherBlock(defaultKey)};
    const sim::Bytes threeImages = sim::CSimNvmChain::Build({config, pib, config});
    struct Case {
        const char* what;
        CKwelDevice::teType family;
        sim::Bytes read;
        // The G.hn case reuses the block that gives "default" for Thunder, so its "unknown" comes
        // from the family alone.
        const char* state;
    } cases[] = {
        {"Thunder, default key", CKwelDevice::eTypeThunder,
         tasktest::ThunderBlock(16352, 1, 0, 16352, defaultKey), "default"},
        {"Thunder, another key", CKwelDevice::eTypeThunder,
         tasktest::ThunderBlock(16352, 1, 0, 16352, otherKey), "secure"},
        {"Thunder, 116 bytes suffice", CKwelDevice::eTypeThunder, exactBlock, "default"},
        {"Thunder, 115 bytes", CKwelDevice::eTypeThunder, shortBlock, "unknown"},
        {"Panther chain, default key", CKwelDevice::eTypePanther, chain, "default"},
        {"Panther chain, another key", CKwelDevice::eTypePanther, tasktest::PantherChain(otherKey), "secure"},
        {"Panther chain of three images", CKwelDevice::eTypePanther, threeImages, "unknown"},
        {"Panther, a bare block is no chain", CKwelDevice::eTypePanther, tasktest::PantherBlock(defaultKey),
         "unknown"},
        {"G.hn", CKwelDevice::eTypeSpirit, exactBlock, "unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyState(c.family, Secure(c.read)), c.state) << c.what;
}

namespace {

// Two Thunder adapters with link statistics and tone maps, a Panther adapter alone and a
// G.hn adapter with a remote adapter; device texts with markup and broken UTF-8.
struct SnapshotFixture {
    // The G.hn adapter gets neither a key state nor statistics, so the golden file also covers an
    // adapter without results next to others that have them.
    SnapshotFixture() {
        const CMACAddress thunder = Mac(0x10, 1), remote = Mac(0x10, 2), panther = Mac(0x20, 1),
                          ghn = Mac(0x30, 1), ghnRemote = Mac(0x30, 2);
        locals.push_back(Local(thunder, CKwelDevice::eTypeThunder, "THUNDER-FW-3.1",
                               "vorlix Strandline 200 [MT2001;CR]", "Hall",
                               {Remote(remote, CKwelDevice::eTypeThunder,
                                       "vorlix <Strand>line & \xC3\x28 [MT2002]", "Desk", 91.1, 85.72)}));
        locals.push_back(
            Local(panther, CKwelDevice::eTypePanther, "PANTHER-FW-1.0", "vorlix Strandline 1200", "Loft"));
        locals.push_back(Local(ghn, CKwelDevice::eTypeSpirit, "GHN-FW-7.2", "vorlix Wavegate 2400 [MT4100]",
                               "Cellar",
                               {Remote(ghnRemote, CKwelDevice::eTypeSpirit, "", "Garage", 1200, 980.5)}));

        results.keyStates[thunder] = "default";
        results.keyStates[panther] = "secure";
        LinkStatistics local;
        for (unsigned i = 0; i < 5; ++i)
            local.tx.t[i] = 1000 + i;
        for (unsigned i = 0; i < 6; ++i)
            local.rx.r[i] = 2000 + i;
        local.rx.r[5] = 18446744073709551615ull; // counters are 64-bit
        local.rx.intervalCount = 9;              // more than the record holds: six are written
        // Interval i, counter k holds 10 * i + k, so swapped indexes show up in the text: interval
        // 2, counter 1 is 21, not 12.
        for (unsigned i = 0; i < 6; ++i)
            for (unsigned k = 0; k < 4; ++k)
                local.rx.intervals[i].counters[k] = 10 * i + k;
        results.linkStatistics[thunder] = local;
        LinkStatistics far;
        far.tx.t[3] = 90;
        far.tx.t[4] = 10;
        results.linkStatistics[remote] = far;

        ToneMaps tx;
        tx.v1 = true;
        tx.slots = {Slot(Repeat(300, 5)), Slot({3, 3, 5})};
        results.txToneMaps[Link(thunder, remote)] = tx;
        ToneMaps rx;
        rx.v1 = true;
        rx.mimo = true;
        rx.slots = {Slot({1, 1, 2}, {4})};
        rx.slots[0].guardIntervalLength = 42;
        rx.slots[0].averageAgcStream0 = 0x5C;
        rx.slots[0].averageAgcStream1 = 0x81;
        rx.slots[0].precodingMatrixGrouping = 1;
        rx.slots[0].precodingMatrixPsi = {1, 1, 2};
        rx.slots[0].precodingMatrixTheta = {200};
        results.rxToneMaps[Link(thunder, remote)] = rx;
        results.protocols[remote] = "<protocols>deviceapi faq mdns plcnetapi</protocols>";

        context.time = "2026-12-15 14:22:36";
        context.platform = "Linux 6.1.0-18-amd64 x86_64 Debian GNU/Linux 12 (bookworm)";
        context.language = "LANG=en_GB.UTF-8";
        context.location = "Unknown";
        context.vendor = "vorlix";
        context.adapterId = [](const CMACAddress& mac) { return ReportText::AdapterId(mac, "{inst}"); };
    }

    std::list<CKwelLocalDevice> locals;
    Results results;
    Context context;
};

} // namespace

TEST(StatisticsSnapshot, WholeSnapshotMatchesGoldenFileAndIsWellFormedXml) {
    SnapshotFixture fixture;
    std::ostringstream out;
    WriteCollectedData(out, fixture.locals, fixture.results, fixture.context);
    ExpectGolden("snapshot.xml", out.str());

    // Two snapshots wrapped as the upload and the archive wrap the statistics file.
    vxtest::TempDir dir;
    // The snapshot text brings no root element of its own. Writing it twice under one root shows
    // that snapshots can be appended to the same file.
    dir.Write("stats.xml", "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<kwelstats>\n" + out.str() +
                               out.str() + "</kwelstats>\n");
    std::string output;
    EXPECT_EQ(Check("xmllint --noout " + dir.File("stats.xml"), &output), 0) << output;
}

TEST(StatisticsSnapshot, EmptyListWritesNothingAndMissingResultsOnlyDropLines) {
    SnapshotFixture fixture;
    std::ostringstream none;
    WriteCollectedData(none, {}, fixture.results, fixture.context);
    EXPECT_EQ(none.str(), "");

    std::ostringstream bare;
    WriteCollectedData(bare, fixture.locals, Results(), fixture.context);
    const std::string text = bare.str();
    EXPECT_EQ(text.find("linkstats"), std::string::npos);
    EXPECT_EQ(text.find("tonemap"), std::string::npos);
    EXPECT_EQ(text.find("<protocols>"), std::string::npos);
    size_t unknown = 0;
    // Three is the number of local adapters; the two remote ones must add no such line, or the
    // count would be five.
    for (size_t at = text.find("<nmkstate>unknown</nmkstate>"); at != std::string::npos;
         at = text.find("<nmkstate>unknown</nmkstate>", at + 1))
        ++unknown;
    EXPECT_EQ(unknown, 3u);
    // The rates come from the adapter list, not from the results, so they stay here, written with
    // two decimals: 91.1 gives 91.10.
    EXPECT_NE(text.find("        <txrate>91.10</txrate>\n        <rxrate>85.72</rxrate>\n"),
              std::string::npos);
}

TEST(ReportText, AdapterIdTimesAndPlatform) {
    EXPECT_EQ(ReportText::AdapterId(CMACAddress(0x00, 0x11, 0x22, 0x33, 0x44, 0x55), "{x}"),
              "62b16bcb1f4e7fcc39879896148bf9bd");
    const std::time_t time = 1797344556; // 2026-12-15 14:22:36 UTC
    EXPECT_EQ(ReportText::SnapshotTime(time), "2026-12-15 14:22:36");
    EXPECT_EQ(ReportText::HistoryTime(time), "2026-Dec-15 14:22:36");

    struct Case {
        const char* text;
        bool good;
    } cases[] = {
        {"2026-Dec-15 14:22:36", true},
        {"  2026-Dec-15 14:22:36 trailing", true},
        {"2026-Feb-29 00:00:00", false},
        {"2028-Feb-29 00:00:00", true},
        {"2026-dec-15 14:22:36", false},
        {"2026-Dec-15 24:00:00", false},
        {"2026-Dec-15 14:22", false},
        {"26-Dec-15 14:22:36", false},
        {"", false},
        {"2026-Dec-00 10:00:00", false},
    };
    for (const Case& c : cases) {
        // A failed parse must leave its output untouched; the 7 is a mark that would be lost if it
        // were written.
        std::time_t parsed = 7;
        EXPECT_EQ(ReportText::ParseHistoryTime(c.text, parsed), c.good) << c.text;
        if (c.good)
            EXPECT_EQ(ReportText::ParseHistoryTime(ReportText::HistoryTime(parsed), parsed), true);
        else
            EXPECT_EQ(parsed, 7) << c.text;
    }
    std::time_t parsed = 0;
    ASSERT_TRUE(ReportText::ParseHistoryTime("2026-Dec-15 14:22:36", parsed));
    EXPECT_EQ(parsed, time);

    vxtest::TempDir dir;
    dir.Write("os-release", "NAME=\"Debian\"\nPRETTY_NAME=\"Debian \\\"GNU\\\"/Linux 12\"\nID=debian\n");
    const std::string platform = ReportText::OperatingSystemText(dir.File("os-release"));
    EXPECT_NE(platform.find("Linux "), std::string::npos);
    const std::string pretty = " Debian \"GNU\"/Linux 12";
    // Guards the substr below: with a shorter text the unsigned difference would wrap around and
    // substr would throw.
    ASSERT_GT(platform.size(), pretty.size());
    EXPECT_EQ(platform.substr(platform.size() - pretty.size()), pretty) << platform;
    EXPECT_EQ(ReportText::OperatingSystemText(dir.File("missing")).find("Debian"), std::string::npos);
}

TEST(ReportText, MarkupEscapingKeepsUtf8AndDropsWhatXmlCannotHold) {
    struct Case {
        const char* what;
        std::string text;
        // A broken sequence gives one U+FFFD per byte, so the surrogate gives three. U+FFFF is
        // well-formed UTF-8 that XML does not allow, and gives one for its three bytes. Literals
        // are split where the next letter, such as the c of "che", would be read as part of the
        // hex escape before it.
        std::string escaped;
    } cases[] = {
        {"markup", "<a href='x'>&\"", "&lt;a href=&#39;x&#39;&gt;&amp;&quot;"},
        {"valid UTF-8 stays",
         "K\xC3\xBC"
         "che \xE2\x82\xAC \xF0\x9F\x94\x8C",
         "K\xC3\xBC"
         "che \xE2\x82\xAC \xF0\x9F\x94\x8C"},
        {"a lone continuation byte", "a\x80z", "a\xEF\xBF\xBDz"},
        {"a cut sequence at the end", "a\xE2\x82", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"an overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"line breaks stay on the line", "a\nb\r\tc", "a&#10;b&#13;&#9;c"},
        {"other controls and U+FFFF", std::string("a\0b\x1B", 4) + "\xEF\xBF\xBF",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReportText::EscapeMarkup(c.text), c.escaped) << c.what;
}
