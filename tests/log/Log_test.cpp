#include "log/CLogFile.h"
#include "log/CRefusalLog.h"
#include "log/debug.h"

#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// With the space after the bracket the prefix is 26 characters long (23 for date and time), which
// is why tests cut lines with substr(26) to get the bare text.
const std::regex kPrefix(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )");

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Logs into a temporary file for one test and puts standard output back afterwards.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override { CLogFile::Open(m_dir.File("test.log")); }
    // The stream must go back to stdout here, or later output would still go to a file in the
    // folder of a finished test.
    void TearDown() override {
        debug("\n"); // leave the line-start flag set for the next test
        set_debug_file(stdout);
    }
    std::string Log() const { return m_dir.Read("test.log"); }
    vxtest::TempDir m_dir;
};

// The log on a fake clock with small limits, rotated by size into "test.old.log".
class LogLimitTest : public LogTest {
protected:
    static CLogLimits Limits(unsigned lines, uint64_t windowMs, uint64_t rotateSize) {
        CLogLimits limits;
        limits.outsideLines = lines;
        limits.outsideWindowMs = windowMs;
        limits.rotateSize = rotateSize;
        return limits;
    }
    void SetUp() override {} // each test opens the log with its limits
    void Start(const CLogLimits& limits) {
        // The limits are in place before Open, so the banner and all that follows are already
        // written under them.
        m_limits.emplace(m_clock, limits);
        CLogFile::Open(m_dir.File("test.log"), m_dir.File("test.old.log"));
    }
    void TearDown() override {
        // The base class still writes a newline, so the limits are taken away only after it has
        // run and the stream has left the file.
        LogTest::TearDown();
        m_limits.reset();
    }
    uint64_t FileSize(const std::string& name) const {
        struct stat status {};
        // A file that does not exist counts as 0 bytes, so the size checks also hold before the
        // first rotation has made test.old.log.
        return stat(m_dir.File(name).c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
    }
    // Both files' lines, the older first.
    std::vector<std::string> AllLines() const {
        auto lines = Lines(m_dir.Read("test.old.log"));
        for (auto& line : Lines(Log()))
            lines.push_back(line);
        return lines;
    }
    // Declared before m_limits, which is built on it, so that the clock is destroyed after its
    // user.
    vxtest::FakeClock m_clock{0};
    std::optional<vxtest::CLogLimitsOnClock> m_limits;
};

// The count of each "[log] N similar lines suppressed: <text>" line of `text`, in order.
std::vector<unsigned> Summaries(const std::vector<std::string>& lines, const std::string& text) {
    std::vector<unsigned> counts;
    // The text must match whole and in its escaped form, with \n as two characters. Summaries that
    // name a source have " on ..." before the colon and are not counted here.
    const std::regex summary(R"(\[log\] (\d+) similar lines suppressed: (.*)$)");
    std::smatch match;
    for (const auto& line : lines)
        if (std::regex_search(line, match, summary) && match[2] == text)
            counts.push_back(static_cast<unsigned>(std::stoul(match[1])));
    return counts;
}

} // namespace

TEST_F(LogTest, PrefixFollowsNewlinesOfTheFormatOnly) {
    debug("[glue] part one, ");
    debug("part two\n");
    // The newline comes from the argument, so the log still takes the line as unfinished: the text
    // after it and the next call's " continued" get no prefix.
    debug("[glue] text %s", "with\nnewline in argument");
    debug(" continued\n");
    debug("[glue] middle\nnewline");
    debug(" rest\n");
    auto lines = Lines(Log());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_TRUE(std::regex_search(lines[0], kPrefix)); // banner
    EXPECT_NE(lines[0].find("--- vorlix Network Service "), std::string::npos);
    EXPECT_NE(lines[0].find(" logfile opened ---"), std::string::npos);
    EXPECT_TRUE(std::regex_search(lines[1], kPrefix));
    EXPECT_NE(lines[1].find("[glue] part one, part two"), std::string::npos);
    EXPECT_TRUE(std::regex_search(lines[2], kPrefix));
    EXPECT_FALSE(std::regex_search(lines[3], kPrefix)); // "newline in argument continued"
    EXPECT_EQ(lines[3], "newline in argument continued");
    EXPECT_TRUE(std::regex_search(lines[4], kPrefix));
    // The newline in the middle of the format counts: the next call gets a prefix.
    // The unfinished line goes on, but with a prefix: "newline[...]  rest".
    EXPECT_EQ(lines[5].substr(0, 7), "newline");
    // The prefix is looked for from character 7, just after "newline", because kPrefix is anchored
    // to the start of what it is given.
    EXPECT_TRUE(std::regex_search(lines[5].substr(7), kPrefix)) << lines[5];
    EXPECT_EQ(lines[5].substr(lines[5].size() - 5), " rest");
}

TEST_F(LogTest, ReturnsFormattedLengthAndNothingWithoutStream) {
    // Counts the text "abc 42" and its newline, 7 characters, without the prefix that goes into
    // the file.
    EXPECT_EQ(debug("abc %d\n", 42), 7);
    set_debug_file(nullptr);
    EXPECT_EQ(debug("lost\n"), 0);
}

TEST_F(LogTest, RotationStartsNewFileWithBanner) {
    debug("[test] before rotation\n");
    CLogFile::Rotate(m_dir.File("test.log"), m_dir.File("test.old.log"));
    debug("[test] after rotation\n");
    EXPECT_NE(m_dir.Read("test.old.log").find("before rotation"), std::string::npos);
    auto lines = Lines(Log());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" logfile rotated ---"), std::string::npos);
    EXPECT_NE(lines[1].find("after rotation"), std::string::npos);
}

// Four threads write without pause while the file is rotated 50 times. A line torn between two
// files would leave a piece without a prefix at the start of one of them. The writers are joined
// before the files are read, so that neither changes during the check.
TEST_F(LogTest, RotationUnderConcurrentLoggingLosesNoCompleteLine) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; !stop; ++i)
                debug("[test] writer %d line %d\n", t, i);
        });
    for (int r = 0; r < 50; ++r)
        CLogFile::Rotate(m_dir.File("test.log"), m_dir.File("test.old.log"));
    stop = true;
    for (auto& w : writers)
        w.join();
    for (const auto& file : {"test.log", "test.old.log"})
        for (const auto& line : Lines(m_dir.Read(file)))
            EXPECT_TRUE(std::regex_search(line, kPrefix)) << line;
}

TEST_F(LogTest, NeverFollowsALinkAtTheLogPathAndSaysSoOnce) {
    m_dir.Write("target", "");
    ASSERT_EQ(symlink(m_dir.File("target").c_str(), m_dir.File("link.log").c_str()), 0);
    // Capturing starts before Open and ends after both debug calls, so the exact comparison below
    // also shows that the message came once and not for each lost line.
    testing::internal::CaptureStderr();
    CLogFile::Open(m_dir.File("link.log"));
    EXPECT_EQ(debug("[test] must not land in the target\n"), 0);
    EXPECT_EQ(debug("[test] nor this\n"), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m_dir.Read("target"), "");
    // The text in brackets is the system's message for ELOOP, which open gives when it is told not
    // to follow a link and finds one.
    EXPECT_EQ(said, "vorlixnetsvc: cannot open the log file " + m_dir.File("link.log") +
                        " (Too many levels of symbolic links); logging stops\n");
}

TEST_F(LogLimitTest, OutsideLinesOfAKindStayWithinTheLimitInAnyWindow) {
    // Five lines a second, with a rotation size of 1 GiB so that no rotation takes lines out of
    // the count.
    Start(Limits(5, 1000, 1u << 30));
    // A flood every 7 ms for 6 s: the clock time of each line is in its text.
    unsigned calls = 0;
    // Runs at 0, 7, 14 and so on up to 5999, which makes 858 calls. The first five fill the limit,
    // and the next line can come at 1001, the first step at which the line from 0 is a full second
    // old.
    for (; m_clock.Now() < 6000; m_clock.Advance(7), ++calls)
        debug_outside("[test] flood at %llu\n", static_cast<unsigned long long>(m_clock.Now()));
    // The last lines held back are reported only when their window has passed and another line is
    // written. Without these two steps the sum at the end would fall short of the calls.
    m_clock.Advance(1000);
    debug("[test] end\n");

    const auto lines = Lines(Log());
    std::vector<uint64_t> times;
    const std::regex flood(R"(\[test\] flood at (\d+)$)");
    std::smatch match;
    for (const auto& line : lines)
        if (std::regex_search(line, match, flood))
            times.push_back(std::stoull(match[1]));
    // Windows roll over: five lines in each of the six seconds, never a sixth within 1 s.
    EXPECT_GE(times.size(), 30u);
    EXPECT_LE(times.size(), 35u);
    // Comparing each line with the fifth before it tests every run of six lines, so a burst across
    // the border of two windows would show up too.
    for (size_t i = 5; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 5], 1000u) << "line " << i;
    // One summary a window, and together with the lines written they account for every call.
    const auto summaries = Summaries(lines, "[test] flood at %llu\\n");
    EXPECT_GE(summaries.size(), 6u);
    EXPECT_LE(summaries.size(), 7u);
    unsigned accounted = static_cast<unsigned>(times.size());
    for (unsigned count : summaries)
        accounted += count;
    EXPECT_EQ(accounted, calls);
}

TEST_F(LogLimitTest, KindsAreLimitedApartAndSummariesWaitForALineStart) {
    Start(Limits(3, 1000, 1u << 30));
    for (int i = 0; i < 10; ++i)
        debug_outside("[test] kind a %d\n", i);
    debug_outside("[test] kind b %d\n", 1);
    debug_outside("[test] kind b %d\n", 2);
    debug("[test] plain lines are never held back\n");
    debug("[test] unfinished ");
    // The seven lines of kind a were held back at 0, so their summary falls due at 1000, in the
    // middle of a line. It has to appear between that line and the next one, as entry 8, or it
    // would split the text.
    m_clock.Advance(1000); // due now, but written only once the line is done
    debug("line\n");
    debug("[test] next\n");
    const auto lines = Lines(Log());
    ASSERT_EQ(lines.size(), 10u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(lines[1 + i].find("[test] kind a " + std::to_string(i)), std::string::npos);
    EXPECT_NE(lines[4].find("[test] kind b 1"), std::string::npos);
    EXPECT_NE(lines[5].find("[test] kind b 2"), std::string::npos);
    EXPECT_NE(lines[7].find("[test] unfinished line"), std::string::npos);
    EXPECT_TRUE(std::regex_search(lines[8], kPrefix));
    EXPECT_EQ(lines[8].substr(26), "[log] 7 similar lines suppressed: [test] kind a %d\\n");
    EXPECT_NE(lines[9].find("[test] next"), std::string::npos);
}

// The first call of a line decides for the whole line. Greetings 0 and 1 are written with their
// endings; 2, 3 and 4 are held back with theirs and make one summary under the format of the first
// call, with none for the endings.
TEST_F(LogLimitTest, ALineOfSeveralCallsIsWrittenOrHeldBackWhole) {
    Start(Limits(2, 1000, 1u << 30));
    for (int i = 0; i < 5; ++i) {
        debug_outside("[test] hello %d", i);
        debug_outside(i % 2 ? " -> unreachable\n" : " -> OK\n");
    }
    m_clock.Advance(1000);
    debug("[test] end\n");
    const auto lines = Lines(Log());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].substr(26), "[test] hello 0 -> OK");
    EXPECT_EQ(lines[2].substr(26), "[test] hello 1 -> unreachable");
    EXPECT_EQ(lines[3].substr(26), "[log] 3 similar lines suppressed: [test] hello %d");
}

// Asking the limit first, for one line or several at once, gives the log that debug_outside
// alone gives, with the arguments made only for the lines written.
TEST_F(LogLimitTest, AskingFirstMakesArgumentsOnlyForLinesWritten) {
    static const char kLine[] = "[test] costly %s\n";
    static const char kStart[] = "[test] costly start %d";
    Start(Limits(3, 1000, 1u << 30));
    int made = 0;
    auto make = [&](int i) {
        ++made;
        return std::to_string(i);
    };
    // Asking already counts the lines against the limit, so those admitted are written with debug;
    // debug_outside would count them a second time.
    EXPECT_EQ(debug_outside_admits(kLine, 2), 2u);
    for (int i = 0; i < 2; ++i)
        debug(kLine, make(i).c_str());
    // Two of three lines are used, so one of the four is admitted and the other three count as
    // held back at once.
    EXPECT_EQ(debug_outside_admits(kLine, 4), 1u);
    debug(kLine, make(2).c_str());
    for (int i = 0; i < 4; ++i) {
        if (debug_outside_admits(kStart) == 1)
            debug(kStart, std::stoi(make(i)));
        debug_outside(" end\n"); // written or held back with its start
    }
    // Held back as well, which brings this kind to 3 + 1 = 4 suppressed lines.
    debug_outside(kLine, "unasked");
    debug("[test] next\n");
    m_clock.Advance(1000);
    debug("[test] end\n");
    const auto lines = Lines(Log());
    ASSERT_EQ(lines.size(), 11u);
    // Two, one and three arguments were made, for the six lines written; the refused ones cost
    // nothing.
    EXPECT_EQ(made, 6);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[1 + i].substr(26), "[test] costly " + std::to_string(i));
        EXPECT_EQ(lines[4 + i].substr(26), "[test] costly start " + std::to_string(i) + " end");
    }
    EXPECT_EQ(lines[7].substr(26), "[test] next");
    EXPECT_EQ(Summaries(lines, "[test] costly %s\\n"), std::vector<unsigned>{4});
    EXPECT_EQ(Summaries(lines, "[test] costly start %d"), std::vector<unsigned>{1}); // its " end" too
    EXPECT_EQ(lines[10].substr(26), "[test] end");
}

TEST_F(LogLimitTest, WritesRotateTheFileSoBothStayWithinTheSetting) {
    const uint64_t size = 4096;
    Start(Limits(256, 10000, size));
    for (int i = 0; i < 1000; ++i) {
        // The changing number of dots varies the line length, so rotations meet the file at
        // different fill levels. Sizes are checked after each write because a later rotation would
        // hide a file that had grown too large.
        debug("[test] line %d %s\n", i, std::string(static_cast<size_t>(i % 50), '.').c_str());
        ASSERT_LE(FileSize("test.log"), size) << i;
        ASSERT_LE(FileSize("test.old.log"), size) << i;
    }
    // Rotated on write, without a timer: the current file starts with the banner, and the
    // two files hold whole lines that follow on from each other.
    EXPECT_NE(Lines(Log())[0].find(" logfile rotated ---"), std::string::npos);
    const std::regex numbered(R"(\[test\] line (\d+) \.*$)");
    std::smatch match;
    // Older files have been replaced by then, so the first number found may be any. From there on
    // each must be one higher than the last, also across the step from the old file to the current
    // one.
    int last = -1;
    for (const auto& line : AllLines()) {
        ASSERT_TRUE(std::regex_search(line, kPrefix)) << line;
        if (!std::regex_search(line, match, numbered))
            continue;
        const int number = std::stoi(match[1]);
        EXPECT_TRUE(last < 0 || number == last + 1) << line;
        last = number;
    }
    EXPECT_EQ(last, 999);
}

TEST_F(LogLimitTest, ALineLongerThanTheSettingIsCutToFit) {
    const uint64_t size = 4096;
    Start(Limits(256, 10000, size));
    // The return value is the full length, 12 + 10000 + 1 for the newline, although only what fits
    // reaches the file.
    EXPECT_EQ(debug("[test] long %s\n", std::string(10000, 'x').c_str()), 10013);
    debug("[test] after\n");
    EXPECT_LE(FileSize("test.log"), size);
    EXPECT_LE(FileSize("test.old.log"), size);
    const auto old = Lines(m_dir.Read("test.old.log"));
    // Only the banner and the cut line: it leaves no room, so the next line goes to a new file.
    ASSERT_EQ(old.size(), 2u);
    EXPECT_NE(old[1].find("[test] long xxx"), std::string::npos);
    EXPECT_NE(Lines(Log()).back().find("[test] after"), std::string::npos);
}

TEST_F(LogLimitTest, AFileThatCannotBeRotatedDropsWhatDoesNotFit) {
    // A folder with content at the rotated name: the rename fails.
    ASSERT_EQ(mkdir(m_dir.File("test.old.log").c_str(), 0755), 0);
    m_dir.Write("test.old.log/keep", "");
    const uint64_t size = 4096;
    testing::internal::CaptureStderr();
    Start(Limits(256, 10000, size));
    // 200 lines of about 40 bytes are roughly twice the limit, so many of them fail to fit; the
    // message must still come only once.
    for (int i = 0; i < 200; ++i)
        debug("[test] line %d\n", i);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_LE(FileSize("test.log"), size);
    EXPECT_EQ(said, "vorlixnetsvc: cannot rotate the log file " + m_dir.File("test.log") +
                        " (Is a directory); lines that do not fit are dropped\n");
    // The hub's timer tries again.
    rmdir(m_dir.File("test.old.log").c_str()); // fails: not empty
    // The folder can be removed only when it is empty. Once it is gone the rename works again, and
    // the explicit Rotate brings logging back.
    std::remove(m_dir.File("test.old.log/keep").c_str());
    rmdir(m_dir.File("test.old.log").c_str());
    CLogFile::Rotate(m_dir.File("test.log"), m_dir.File("test.old.log"));
    debug("[test] after\n");
    EXPECT_NE(Log().find("[test] after"), std::string::npos);
}

TEST_F(LogLimitTest, ConcurrentWritersKeepLinesWholeAcrossRotationsAndLimits) {
    const uint64_t size = 8192;
    Start(Limits(100, 10000, size));
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 500; ++i) {
                if (i % 2)
                    debug_outside("[test] writer %d outside %d\n", t, i);
                else
                    debug("[test] writer %d plain %d\n", t, i);
            }
        });
    for (auto& w : writers)
        w.join();
    EXPECT_LE(FileSize("test.log"), size);
    EXPECT_LE(FileSize("test.old.log"), size);
    // Only the banner of a rotation is accepted: the 1000 plain lines take some 50 KB, so the
    // opening banner is long gone from two files of 8 KB. Summaries are not expected either, as
    // the clock stands still and no window ends.
    const std::regex whole(
        R"(^\[[-0-9: .]{23}\] (\[test\] writer \d (plain|outside) \d+|--- .* logfile rotated ---)$)");
    unsigned outside = 0;
    for (const auto& line : AllLines()) {
        EXPECT_TRUE(std::regex_search(line, whole)) << line;
        outside += line.find(" outside ") != std::string::npos;
    }
    EXPECT_LE(outside, 100u); // one kind for all four writers
}

TEST_F(LogLimitTest, LinesOfSeveralCallsFromConcurrentThreadsStayWhole) {
    // The limit is far above the 8000 lines and the file is never rotated, so each line must be
    // found and only mixing between threads could break one.
    Start(Limits(100000, 10000, 1u << 30));
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                debug("[test] writer %d", t);
                debug(" line %d", i);
                debug_outside(" part %d", t);
                debug(" end %d\n", t);
            }
        });
    for (auto& w : writers)
        w.join();
    // The writer's number stands in three of the four calls that make a line; if they differ,
    // threads have written into each other's lines.
    const std::regex whole(R"(^\[[-0-9: .]{23}\] \[test\] writer (\d) line \d+ part (\d) end (\d)$)");
    std::smatch match;
    size_t count = 0;
    for (const auto& line : Lines(Log())) {
        if (line.find("logfile opened") != std::string::npos)
            continue;
        ASSERT_TRUE(std::regex_search(line, match, whole)) << line;
        EXPECT_EQ(match[1], match[2]);
        EXPECT_EQ(match[1], match[3]);
        ++count;
    }
    EXPECT_EQ(count, 8000u);
}

TEST_F(LogLimitTest, FrameLinesAreLimitedPerSourceAndTheirSummaryNamesIt) {
    CLogLimits limits = Limits(2, 1000, 1u << 30);
    // Lines with a source have their own limit of 3 here, apart from the 2 for lines without one,
    // so the results show which of the two was used.
    limits.sourceLines = 3;
    Start(limits);
    const uint64_t nicA = 0x0256581000AAull;
    const uint64_t nicB = 0x0256581000BBull;
    for (int i = 0; i < 10; ++i)
        debug_outside_from(nicA, "[test] frame %d\n", i);
    // Another interface's lines of the same kind, and the same kind without a source, have
    // limits of their own.
    for (int i = 0; i < 3; ++i)
        debug_outside_from(nicB, "[test] frame %d\n", 100 + i);
    for (int i = 0; i < 3; ++i)
        debug_outside("[test] frame %d\n", 200 + i);
    m_clock.Advance(1000);
    debug("[test] end\n");
    const auto lines = Lines(Log());
    std::vector<std::string> texts;
    for (size_t i = 1; i < lines.size(); ++i)
        texts.push_back(lines[i].substr(26));
    const std::vector<std::string> expected = {
        "[test] frame 0",   "[test] frame 1",   "[test] frame 2",   "[test] frame 100",
        "[test] frame 101", "[test] frame 102", "[test] frame 200", "[test] frame 201",
    };
    // Eight lines, two summaries and the end line make 11. The check must stop the test if there
    // are fewer, since the ranges below reach to entry 8 and to the one before the last.
    ASSERT_GE(texts.size(), expected.size() + 3);
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 8), expected);
    // A set, because the order of the two summaries is left open: 10 - 3 = 7 for nicA, named in
    // hexadecimal, and 3 - 2 = 1 without a source. Nothing of nicB was held back.
    const std::set<std::string> summaries(texts.begin() + 8, texts.end() - 1);
    EXPECT_EQ(summaries, (std::set<std::string>{
                             "[log] 7 similar lines suppressed on 0256581000AA: [test] frame %d\\n",
                             "[log] 1 similar lines suppressed: [test] frame %d\\n",
                         }));
    EXPECT_EQ(texts.back(), "[test] end");
}

TEST_F(LogLimitTest, RefusalsAreCountedInOneLinePerWindow) {
    Start(Limits(256, 10000, 1u << 30));
    // Takes its times from the caller, so the fake clock is not moved in this test.
    CRefusalLog refusals("[test] station table on 0256581000AA", 1000);
    refusals.Refused(0); // the first at once
    for (uint64_t t = 1; t < 1000; t += 10)
        refusals.Refused(t); // held: 100 of them
    // One short of the window that began at 0, so nothing may be written yet.
    refusals.Flush(999);
    refusals.Flush(1000);   // the window has passed
    refusals.Flush(5000);   // nothing new
    refusals.Refused(5000); // a quiet window: at once again
    // Counts each refusal, written at once or held: 1 + 100 + 1.
    EXPECT_EQ(refusals.Total(), 102u);
    const auto lines = Lines(Log());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].substr(26), "[test] station table on 0256581000AA is full: 1 newcomers refused");
    EXPECT_EQ(lines[2].substr(26), "[test] station table on 0256581000AA is full: 100 newcomers refused");
    EXPECT_EQ(lines[3].substr(26), "[test] station table on 0256581000AA is full: 1 newcomers refused");
}
