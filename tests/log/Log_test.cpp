#include "log/CLogFile.h"
#include "log/debug.h"

#include "support/TempDir.h"

#include <atomic>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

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
    void TearDown() override {
        debug("\n"); // leave the line-start flag set for the next test
        set_debug_file(stdout);
    }
    std::string Log() const { return m_dir.Read("test.log"); }
    vxtest::TempDir m_dir;
};

} // namespace

TEST_F(LogTest, PrefixFollowsNewlinesOfTheFormatOnly) {
    debug("[glue] part one, ");
    debug("part two\n");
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
    EXPECT_TRUE(std::regex_search(lines[5].substr(7), kPrefix)) << lines[5];
    EXPECT_EQ(lines[5].substr(lines[5].size() - 5), " rest");
}

TEST_F(LogTest, ReturnsFormattedLengthAndNothingWithoutStream) {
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
    testing::internal::CaptureStderr();
    CLogFile::Open(m_dir.File("link.log"));
    EXPECT_EQ(debug("[test] must not land in the target\n"), 0);
    EXPECT_EQ(debug("[test] nor this\n"), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m_dir.Read("target"), "");
    EXPECT_EQ(said, "vorlixnetsvc: cannot open the log file " + m_dir.File("link.log") +
                        " (Too many levels of symbolic links); logging stops\n");
}
