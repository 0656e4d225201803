/*
 * Checks how the locator chooses the GUI program: a usable override wins, and otherwise the
 * desktop entries in two folders are tried in order. The fixture builds both folders and two
 * sample files in a temporary directory, and the tests rewrite the entries there and ask a fresh
 * locator each time. The path prefix rule is also tested by itself, on plain strings.
 */
#include "notifier/CGuiLocator.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const char* const kEntry = "vistrel-test.desktop";

// The extra text lands between the Name and Exec lines, so it has to end with its own newline, as
// "Hidden=true\n" does.
std::string Entry(const std::string& exec, const std::string& extra = "") {
    return "[Desktop Entry]\nType=Application\nName=Vistrel\n" + extra + "Exec=" + exec + "\n";
}

class GuiLocatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, mkdir(m_dir.File("first").c_str(), 0755));
        ASSERT_EQ(0, mkdir(m_dir.File("second").c_str(), 0755));
        m_dir.Write("gui", "#!/bin/sh\n");
        ASSERT_EQ(0, chmod(m_dir.File("gui").c_str(), 0755));
        // No chmod follows for this one, unlike "gui": it stands for a file that exists but cannot
        // be run.
        m_dir.Write("plain", "data");
    }
    CGuiLocator Locator(std::optional<std::string> overridePath) const {
        return CGuiLocator(overridePath, {m_dir.File("first"), m_dir.File("second")}, kEntry);
    }
    vxtest::TempDir m_dir;
};

TEST_F(GuiLocatorTest, OverrideNamesAnyAbsoluteExecutable) {
    // With a valid entry in place, a refused override shows up as /usr/bin/true instead of as no
    // result.
    m_dir.Write(std::string("first/") + kEntry, Entry("/usr/bin/true"));
    EXPECT_EQ(m_dir.File("gui"), Locator(m_dir.File("gui")).Find());
    // Not usable as an override: the desktop entry decides.
    EXPECT_EQ("/usr/bin/true", Locator(std::string("gui")).Find());
    EXPECT_EQ("/usr/bin/true", Locator(m_dir.File("plain")).Find());
    EXPECT_EQ("/usr/bin/true", Locator(m_dir.File("missing")).Find());
    EXPECT_EQ("/usr/bin/true", Locator(std::string()).Find());
}

TEST_F(GuiLocatorTest, DesktopEntryProgramMustLieUnderOptOrUsr) {
    struct Case {
        std::string entry;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        {Entry("/usr/bin/true"), "/usr/bin/true"},
        {Entry("/usr/bin/true %U --flag"), "/usr/bin/true"},
        {Entry("\"/usr/bin/true\" %f"), "/usr/bin/true"},
        {Entry(m_dir.File("gui")), std::nullopt},                // a user's folder
        {Entry("/usr/../" + m_dir.File("gui")), std::nullopt},   // leaves /usr
        {Entry("true"), std::nullopt},                           // found only through PATH
        {Entry("/usr/bin/no-such-vistrel"), std::nullopt},       // not installed
        {Entry("/usr/bin"), std::nullopt},                       // not a file
        {Entry("/usr/bin/true", "Hidden=true\n"), std::nullopt}, // deleted entry
        {"[Desktop Entry]\nType=Link\nExec=/usr/bin/true\n", std::nullopt},
        {"[Desktop Entry]\nType=Application\nName=Vistrel\n", std::nullopt},
        {Entry("\"/usr/bin/true"), std::nullopt}, // unbalanced quote
        {"Exec=/usr/bin/true\n", std::nullopt},   // no group
        {"\x01\x02 binary junk", std::nullopt},
    };
    for (const Case& c : cases) {
        // Each round overwrites the same entry and the second folder stays empty, so the result
        // depends on this text alone.
        m_dir.Write(std::string("first/") + kEntry, c.entry);
        EXPECT_EQ(c.found, Locator(std::nullopt).Find()) << c.entry;
    }
}

TEST_F(GuiLocatorTest, LaterFolderServesWhenEarlierHasNoUsableEntry) {
    EXPECT_EQ(std::nullopt, Locator(std::nullopt).Find());
    m_dir.Write(std::string("second/") + kEntry, Entry("/usr/bin/true"));
    EXPECT_EQ("/usr/bin/true", Locator(std::nullopt).Find());
    // The first folder now has an entry, but its program lies in the temporary directory, outside
    // /opt and /usr. It is passed over and does not end the search.
    m_dir.Write(std::string("first/") + kEntry, Entry(m_dir.File("gui")));
    EXPECT_EQ("/usr/bin/true", Locator(std::nullopt).Find());
    // Both folders are usable now; getting "false" and not "true" proves that the earlier folder
    // wins.
    m_dir.Write(std::string("first/") + kEntry, Entry("/usr/bin/false"));
    EXPECT_EQ("/usr/bin/false", Locator(std::nullopt).Find());
}

TEST(GuiLocatorPrefix, AcceptsOnlyCleanPathsBelowOptAndUsr) {
    // The prefix has to end at a slash, so /usrlocal and /optx fail although they begin with the
    // same letters. A doubled slash is tolerated, while "." and ".." components and a path that
    // ends in a slash are refused.
    const std::pair<const char*, bool> cases[] = {
        {"/opt/vorlix/bin/vistrel", true},
        {"/usr/bin/vistrel", true},
        {"/usr//bin/vistrel", true},
        {"/opt/", false},
        {"/usr/bin/", false},
        {"/usr", false},
        {"/usrlocal/bin/x", false},
        {"/optx/bin/x", false},
        {"/home/user/Downloads/vistrel", false},
        {"/usr/../home/user/vistrel", false},
        {"/opt/./vistrel", false},
        {"/opt/vorlix/..", false},
        {"usr/bin/vistrel", false},
        {"", false},
    };
    for (const auto& [path, accepted] : cases)
        EXPECT_EQ(accepted, CGuiLocator::IsUnderSystemPrefix(path)) << path;
}

} // namespace
