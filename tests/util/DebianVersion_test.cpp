/*
 * Checks the parsing and ordering of Debian version strings: first with fixed pairs, equal forms
 * and malformed strings, then by comparing each pair from a list with the verdict of the installed
 * dpkg.
 */
#include "util/DebianVersion.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using util::DebianVersion;

namespace {

// Reduces a compare result to -1, 0 or 1, so that only its sign has to match dpkg.
int Sign(int value) {
    return (value > 0) - (value < 0);
}

struct Ordered {
    const char* lower;
    const char* higher;
};

} // namespace

TEST(DebianVersion, OrdersAsDebianDoes) {
    // A tilde sorts before even the end of the string, letters sort before other signs, and digit
    // runs compare as numbers, so revision 2 is below 10. The epoch outranks the rest: 1:0.9 is
    // above 2.0. 4294967296 is 2^32, which would wrap to 0 in 32 bits and fall below 1.
    const Ordered cases[] = {
        {"1.0~rc1", "1.0"},   {"1.0", "1.0a"},
        {"1.0a", "1.0+b1"},   {"1.0+b1", "1.0.1"},
        {"2.0", "1:0.9"},     {"1.0-1", "1.0-2"},
        {"1.0-2", "1.0-10"},  {"1.1", "1.4294967296"},
        {"1.0~~", "1.0~"},    {"1.0A", "1.0a"},
        {"1.0a", "1.0+"},     {"1.0+", "1.0."},
        {"0:1.2-3", "1.2-4"}, {"1.99999999999999999999", "2"},
    };
    for (const auto& c : cases) {
        DebianVersion lower(c.lower), higher(c.higher);
        ASSERT_TRUE(lower.valid()) << c.lower;
        ASSERT_TRUE(higher.valid()) << c.higher;
        EXPECT_LT(lower.compare(higher), 0) << c.lower << " < " << c.higher;
        EXPECT_GT(higher.compare(lower), 0) << c.higher << " > " << c.lower;
        EXPECT_TRUE(lower < higher);
        EXPECT_FALSE(higher < lower);
    }
}

// Leading zeros do not count, and a missing revision or epoch equals 0.
TEST(DebianVersion, EqualForms) {
    EXPECT_EQ(DebianVersion("1.01").compare(DebianVersion("1.1")), 0);
    EXPECT_EQ(DebianVersion("1.0").compare(DebianVersion("1.0-0")), 0);
    EXPECT_EQ(DebianVersion("0:1.0").compare(DebianVersion("1.0")), 0);
}

TEST(DebianVersion, ParsesParts) {
    // The revision starts after the last hyphen, so the upstream part keeps the earlier one.
    DebianVersion v("3:1.2-3-4");
    ASSERT_TRUE(v.valid());
    EXPECT_EQ(v.epoch(), 3u);
    EXPECT_EQ(v.upstream(), "1.2-3");
    EXPECT_EQ(v.revision(), "4");
}

TEST(DebianVersion, InvalidFormsOrderFirstAndEqualEachOther) {
    // Refused are blanks and underscores, an epoch that is empty or not a number, a colon in the
    // revision and an empty upstream part, as in -1 and 2:.
    for (const char* text : {"1.0 beta", "1_0", "1.0:2", "1:2.0-1:3", "-1", "2:", "", "a:1", ":1"}) {
        DebianVersion bad(text);
        EXPECT_FALSE(bad.valid()) << text;
        EXPECT_LT(bad.compare(DebianVersion("0")), 0) << text;
        EXPECT_EQ(bad.compare(DebianVersion("x y")), 0) << text;
    }
}

// The same pairs, and more, judged by dpkg itself.
TEST(DebianVersion, AgreesWithDpkg) {
    const std::vector<std::string> versions = {
        "1.0",         "1.0~rc1", "1.0a",       "1.0+b1",     "1.0.1", "1:0.9", "2.0",
        "1.0-1",       "1.0-2",   "1.0-10",     "1.01",       "1.1",   "1.0-0", "0.9~",
        "0.9~~a",      "2:1",     "1.2a3",      "1.2A3",      "10",    "9.99",  "1.0-1~bpo",
        "1.0-1+deb12", "1.0-1.1", "1.0+dfsg-1", "1.0~dfsg-1",
    };
    int status = 0;
    vxtest::RunCommand("command -v dpkg >/dev/null", &status);
    if (status != 0)
        GTEST_SKIP() << "dpkg is not installed";
    for (const auto& a : versions) {
        for (const auto& b : versions) {
            int lt = 0;
            vxtest::RunCommand("dpkg --compare-versions '" + a + "' lt '" + b + "'", &lt);
            int eq = 0;
            vxtest::RunCommand("dpkg --compare-versions '" + a + "' eq '" + b + "'", &eq);
            // dpkg answers by exit status, where 0 means the relation holds; lt is therefore 0
            // when a is lower.
            int expected = lt == 0 ? -1 : (eq == 0 ? 0 : 1);
            EXPECT_EQ(Sign(DebianVersion(a.c_str()).compare(DebianVersion(b.c_str()))), expected)
                << a << " vs " << b;
        }
    }
}
