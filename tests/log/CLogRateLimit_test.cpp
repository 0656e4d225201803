/*
 * Checks the limiter without a log or a clock, since each call is given its time as a plain
 * number. Admit decides on a line and counts what it refuses; TakeAll then collects the counts
 * whose window has passed.
 */
#include "log/CLogRateLimit.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<unsigned, std::string>> TakeAll(CLogRateLimit& limit, uint64_t now) {
    std::vector<std::pair<unsigned, std::string>> summaries;
    limit.TakeDue(now, false, [&](unsigned count, const std::string& text, uint64_t) {
        summaries.emplace_back(count, text);
    });
    return summaries;
}

} // namespace

TEST(CLogRateLimit, TableOfKindsIsBoundedWhateverFormatsCome) {
    // Formats that are not literals (each call a new text) still make at most the table's
    // kinds; the rest share one.
    CLogRateLimit limit(1, 10000);
    unsigned admitted = 0;
    for (int i = 0; i < 5000; ++i)
        admitted += limit.Admit(("[test] text " + std::to_string(i) + "\n").c_str(), 0);
    // Each kind in the table gets its one line and the shared kind gets one more, hence the plus
    // 1. What was refused comes out as a single summary at 10000.
    EXPECT_EQ(admitted, CLogRateLimit::cMaxKinds + 1);
    EXPECT_FALSE(limit.Due(9999));
    ASSERT_TRUE(limit.Due(10000));
    auto summaries = TakeAll(limit, 10000);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0], std::make_pair(5000u - admitted, std::string("(kinds beyond the table)")));
    EXPECT_FALSE(limit.Pending());
}

TEST(CLogRateLimit, SummaryNamesTheKindOnOneLine) {
    CLogRateLimit limit(1, 1000);
    const char* format = "[test] a\tb\\c %s\n";
    EXPECT_TRUE(limit.Admit(format, 0));
    EXPECT_FALSE(limit.Admit(format, 10));
    EXPECT_FALSE(limit.Admit(format, 20));
    EXPECT_TRUE(TakeAll(limit, 1009).empty()); // one window after the first held-back line
    auto summaries = TakeAll(limit, 1010);
    ASSERT_EQ(summaries.size(), 1u);
    // The tab becomes \x09, the backslash is doubled and the newline becomes \n, so no format can
    // break the summary's line.
    EXPECT_EQ(summaries[0], std::make_pair(2u, std::string("[test] a\\x09b\\\\c %s\\n")));
}

TEST(CLogRateLimit, LongFormatsAreToldApartByTheirStart) {
    CLogRateLimit limit(1, 1000);
    const std::string start(CLogRateLimit::cMaxTextLength, 'x');
    EXPECT_TRUE(limit.Admit((start + "one").c_str(), 0));
    // Differs only after cMaxTextLength characters, so it meets the spent limit of the first.
    EXPECT_FALSE(limit.Admit((start + "two").c_str(), 0));
    EXPECT_TRUE(limit.Admit(start.substr(1).c_str(), 0));
}
