#include "platform/FileWrite.h"

#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

TEST(FileWrite, ReplaceWholeFileNeverOpensWhatIsPlantedAtThePath) {
    vxtest::TempDir dir;
    const std::string path = dir.File("list.txt");
    const mode_t mask = umask(0); // the mode does not depend on it
    const bool first = platform::ReplaceWholeFile(path, "one\n");
    umask(mask);
    ASSERT_TRUE(first);
    EXPECT_EQ(vxtest::ReadFile(path), "one\n");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);

    // A link planted at the path is replaced, its target left alone.
    dir.Write("victim", "keep");
    fs::remove(path);
    fs::create_symlink(dir.File("victim"), path);
    ASSERT_TRUE(platform::ReplaceWholeFile(path, "two\n"));
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(vxtest::ReadFile(path), "two\n");
    EXPECT_EQ(vxtest::ReadFile(dir.File("victim")), "keep");

    // No temporary file stays beside it, and a folder that is missing fails cleanly.
    EXPECT_FALSE(platform::ReplaceWholeFile(dir.File("missing/list.txt"), "x"));
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"list.txt", "victim"}));
}
