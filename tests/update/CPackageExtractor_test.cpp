/*
 * These tests have a Python tool build packages from JSON descriptions, unpack them into a cache
 * directory and compare three things: the return code, the list of recorded names and the tree on
 * disk. Log text is checked where entries are skipped. A bad entry is skipped and the rest
 * unpacked with code 0, while a package of the wrong shape fails as a whole and leaves the cache
 * empty. The cache directory is created before the extractor runs, and cleared between packages
 * that share it.
 */
#include "Fixtures.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "update/CPackageExtractor.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using updatetest::Fixture;
using updatetest::Tree;

namespace {

// Packages built by craft_deb.py, one per description of data members (a JSON array),
// all in one run of the tool.
std::vector<std::string> Craft(const vxtest::TempDir& dir, const std::vector<std::string>& memberLists) {
    // Result i belongs to member list i, through spec<i>.json and test<i>.deb.
    std::vector<std::string> packages;
    std::string arguments;
    for (size_t i = 0; i < memberLists.size(); ++i) {
        const std::string spec = "spec" + std::to_string(i) + ".json";
        dir.Write(spec, R"({"package": "vx-test", "version": "1.0", "members": )" + memberLists[i] + "}");
        packages.push_back(dir.File("test" + std::to_string(i) + ".deb"));
        arguments += " " + dir.File(spec) + " " + packages.back();
    }
    int status = 0;
    // The redirection puts the tool's error text into `output`, so a failed run shows its cause.
    std::string output =
        vxtest::RunCommand("/usr/bin/python3 " + Fixture("craft_deb.py") + arguments + " 2>&1", &status);
    EXPECT_EQ(status, 0) << output;
    return packages;
}

std::string Craft(const vxtest::TempDir& dir, const std::string& members) {
    // The vector type is spelled out to reach the overload above. Each call writes spec0.json and
    // test0.deb, so a second call in the same directory replaces the first package.
    return Craft(dir, std::vector<std::string>{members}).front();
}

std::string DataMember(const std::string& entries, const std::string& compression = "xz") {
    // The member name follows the compression: "gz" gives data.tar.gz, an empty string gives
    // "data.tar." with the dot left at the end, and anything else gives data.tar.xz.
    return R"([{"name": "data.tar.)" +
           std::string(compression.empty()   ? ""
                       : compression == "gz" ? "gz"
                                             : "xz") +
           R"(", "compression": ")" + compression + R"(", "entries": [)" + entries + "]}]";
}

std::list<std::string> Extract(const std::string& cache, const std::string& package, int& rc) {
    // The extractor has to append to the caller's list: "earlier" stands in front during the call
    // and is taken off afterwards, which leaves just the names of this package.
    std::list<std::string> names{"earlier"};
    CPackageExtractor extractor(cache);
    rc = extractor.extractPackage(package, names);
    names.pop_front();
    return names;
}

} // namespace

// Every entry that would leave the cache or does not belong in it is skipped with its
// reason; the good entries around it are unpacked and recorded.
TEST(CPackageExtractor, BadEntriesAreSkippedAndTheRestUnpacked) {
    vxtest::TempDir dir;
    const std::string cache = dir.File("cache");
    const std::string outside = dir.File("outside");
    // 4105 characters, more than Linux's PATH_MAX of 4096.
    const std::string longName = "long/" + std::string(4100, 'n');
    struct Bad {
        std::string entry; // JSON
        std::string name;  // as logged
        std::string reason;
    };
    // The order matters for "down/x": the good link "down" is unpacked before it, and even a link
    // that stays inside the cache must not be written through.
    const std::vector<Bad> bad = {
        {R"({"name": "../x", "data": "out"})", "../x", "name with \"..\""},
        {R"({"name": "install/../../x", "data": "out"})", "install/../../x", "name with \"..\""},
        {R"({"name": "/cache/../outside/x", "data": "out"})", "/cache/../outside/x", "name with \"..\""},
        {R"({"name": "abs", "type": "symlink", "target": ")" + outside + R"("})", "abs",
         "symbolic link with an absolute or \"..\" target"},
        {R"({"name": "sub/up", "type": "symlink", "target": "../../outside"})", "sub/up",
         "symbolic link with an absolute or \"..\" target"},
        {R"({"name": "down/x", "data": "through"})", "down/x", "written through a symbolic link"},
        {R"({"name": "h", "type": "hardlink", "target": "../outside/secret"})", "h", "hard link with \"..\""},
        {R"({"name": "h2", "type": "hardlink", "target": "./"})", "h2", "hard link to the directory"},
        {R"({"name": "h3", "type": "hardlink", "target": ")" + longName + R"("})", "h3",
         "hard link too long"},
        {R"({"name": "dev", "type": "chr"})", "dev", "device node"},
        {R"({"name": "disk", "type": "blk"})", "disk", "device node"},
        {R"({"name": "pipe", "type": "fifo"})", "pipe", "FIFO"},
        {R"({"name": ".", "type": "symlink", "target": "sub"})", ".", "replaces the directory"},
        {R"({"name": "./", "type": "hardlink", "target": "sub/a"})", "./", "replaces the directory"},
        {R"({"name": ")" + longName + R"(", "data": "long"})", longName, "name too long"},
    };
    // Good entries before, between and after the bad ones; "down" is a link that stays inside.
    std::string entries = R"({"name": "./sub/", "type": "dir"}, {"name": "./sub/a", "data": "a"},
                             {"name": "./down", "type": "symlink", "target": "sub"})";
    // The same good file follows each bad entry, so one recorded "new/dir/b" for each of them
    // shows that unpacking went on after every skip.
    for (const Bad& b : bad)
        entries += ", " + b.entry + R"(, {"name": "./new/dir/b", "data": "b"})";
    entries += R"(, {"name": "./sub/hard", "type": "hardlink", "target": "sub/a"})";
    const std::string cpio = R"([{"name": "data.tar", "format": "cpio", "entries": [
        {"name": "./sock", "type": "socket"}, {"name": "./c/file", "data": "c"},
        {"name": "./c/pipe", "type": "fifo"}, {"name": "./c/dev", "type": "chr"}]}])";
    const std::vector<std::string> packages = Craft(dir, {DataMember(entries), cpio});

    fs::create_directories(cache + "/kept");
    fs::create_directories(outside);
    dir.Write("outside/secret", "secret");
    dir.Write("cache/kept/old", "old");
    vxtest::CLogCapture log;
    int rc = -99;
    std::list<std::string> names = Extract(cache, packages[0], rc);
    EXPECT_EQ(rc, 0) << log.Text();
    // Names are recorded without the leading "./", but a directory entry keeps its trailing slash.
    std::list<std::string> expected{"sub/", "sub/a", "down"};
    for (size_t i = 0; i < bad.size(); ++i)
        expected.push_back("new/dir/b");
    expected.push_back("sub/hard");
    EXPECT_EQ(names, expected);
    // "new" and "new/dir" have no entries of their own. They are made as parents of the file, so
    // they appear on disk but not among the names. What was in the cache before stays.
    EXPECT_EQ(Tree(cache), (std::set<std::string>{"kept", "kept/old", "sub", "sub/a", "sub/hard", "down",
                                                  "new", "new/dir", "new/dir/b"}));
    EXPECT_EQ(dir.Read("cache/sub/a"), "a");
    EXPECT_EQ(dir.Read("cache/new/dir/b"), "b");
    EXPECT_EQ(fs::read_symlink(cache + "/down"), "sub");
    EXPECT_EQ(fs::status(cache).type(), fs::file_type::directory);
    // Nothing outside changed or appeared.
    EXPECT_EQ(Tree(outside), (std::set<std::string>{"secret"}));
    EXPECT_EQ(dir.Read("outside/secret"), "secret");
    // This is where "../x" would have landed.
    EXPECT_FALSE(fs::exists(dir.File("x")));
    for (const Bad& b : bad) {
        // The log cuts a name after 256 characters and adds three dots, which here affects only
        // the long one.
        const std::string shown = b.name.size() > 256 ? b.name.substr(0, 256) + "..." : b.name;
        EXPECT_TRUE(log.Has("[apt] skipping entry '" + shown + "': " + b.reason + "\n"))
            << b.name.substr(0, 40);
    }
    // The 15 bad entries stay below the limit of 20 logged one by one, so there is no summary
    // line.
    EXPECT_FALSE(log.Has("more entries"));

    // A socket is found only in other archive formats.
    fs::remove_all(cache);
    fs::create_directories(cache);
    names = Extract(cache, packages[1], rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(names, (std::list<std::string>{"c/file"}));
    EXPECT_EQ(Tree(cache), (std::set<std::string>{"c", "c/file"}));
    // The log shows the name as the archive has it, with "./", unlike the recorded names.
    EXPECT_TRUE(log.Has("[apt] skipping entry './sock': socket\n"));
    EXPECT_TRUE(log.Has("[apt] skipping entry './c/pipe': FIFO\n"));
    EXPECT_TRUE(log.Has("[apt] skipping entry './c/dev': device node\n"));
}

TEST(CPackageExtractor, SkippedEntriesAreLoggedOneByOneUpToALimit) {
    vxtest::TempDir dir;
    const std::string cache = dir.File("cache");
    fs::create_directories(cache);
    std::string entries = R"({"name": "kept", "data": "k"})";
    for (int i = 0; i < 25; ++i)
        entries += R"(, {"name": "pipe)" + std::to_string(i) + R"(", "type": "fifo"})";
    const std::string package = Craft(dir, DataMember(entries));
    vxtest::CLogCapture log;
    int rc = -99;
    EXPECT_EQ(Extract(cache, package, rc), (std::list<std::string>{"kept"}));
    EXPECT_EQ(rc, 0);
    const std::string text = log.TextWithoutTimes();
    size_t lines = 0;
    // The summary line says "skipped", not "skipping entry", so it is not counted here.
    for (size_t at = text.find("[apt] skipping entry"); at != std::string::npos;
         at = text.find("[apt] skipping entry", at + 1))
        ++lines;
    // Of pipe0 to pipe24 the first 20 get a line each, up to pipe19; the other 5 are only counted
    // in the summary.
    EXPECT_EQ(lines, 20u);
    EXPECT_TRUE(log.Has("[apt] skipping entry 'pipe19': FIFO\n"));
    EXPECT_TRUE(log.Has("[apt] skipped 5 more entries\n")) << text;
}

TEST(CPackageExtractor, NamesAreConfinedAndRecordedStripped) {
    vxtest::TempDir dir;
    const std::string cache = dir.File("cache");
    fs::create_directories(cache);
    // The same entries are packed three ways, the empty string meaning no compression, and must
    // unpack alike.
    const std::vector<std::string> compressions{"xz", "gz", ""};
    std::vector<std::string> memberLists;
    for (const auto& compression : compressions)
        memberLists.push_back(DataMember(R"(
            {"name": "./", "type": "dir"},
            {"name": "./install/commandline.txt", "data": "first", "mtime": 1000000},
            {"name": "install/commandline.txt", "data": "second", "mtime": 1000000},
            {"name": "/etc/vx.conf", "data": "conf"},
            {"name": "\\win\\x", "data": "w"},
            {"name": "./bin/tool", "data": "#!/bin/sh\n", "mode": 3565},
            {"name": "./bin/link", "type": "symlink", "target": "tool"},
            {"name": "./bin/hard", "type": "hardlink", "target": "/bin/tool"})",
                                         compression));
    const std::vector<std::string> packages = Craft(dir, memberLists);
    for (size_t i = 0; i < packages.size(); ++i) {
        SCOPED_TRACE(compressions[i]);
        const std::string& package = packages[i];
        fs::remove_all(cache);
        fs::create_directories(cache);
        int rc = -99;
        std::list<std::string> names = Extract(cache, package, rc);
        EXPECT_EQ(rc, 0);
        // "./" is recorded as an empty name. A leading slash or backslash is dropped, but the
        // backslash inside "win\x" stays, being an ordinary character in a Linux file name. The
        // file packed twice is recorded twice, and its second content wins.
        EXPECT_EQ(names,
                  (std::list<std::string>{"", "install/commandline.txt", "install/commandline.txt",
                                          "etc/vx.conf", "win\\x", "bin/tool", "bin/link", "bin/hard"}));
        EXPECT_EQ(vxtest::ReadFile(cache + "/install/commandline.txt"), "second");
        EXPECT_EQ(vxtest::ReadFile(cache + "/etc/vx.conf"), "conf"); // an absolute name lands inside
        EXPECT_EQ(vxtest::ReadFile(cache + "/win\\x"), "w");
        EXPECT_EQ(fs::read_symlink(cache + "/bin/link"), "tool");
        struct stat tool {};
        struct stat hard {};
        ASSERT_EQ(stat((cache + "/bin/tool").c_str(), &tool), 0);
        ASSERT_EQ(stat((cache + "/bin/hard").c_str(), &hard), 0);
        EXPECT_EQ(tool.st_ino, hard.st_ino); // the absolute link target was placed inside too
        // JSON numbers are decimal: the mode 3565 in the package is octal 6755, that is 755 with
        // the set-user-ID and set-group-ID bits, which must be gone on disk.
        EXPECT_EQ(tool.st_mode & 07000, 0u); // no set-user-ID, set-group-ID or sticky bit
        EXPECT_EQ(tool.st_mode & 0700, 0700u);
        struct stat conf {};
        ASSERT_EQ(stat((cache + "/install/commandline.txt").c_str(), &conf), 0);
        // The time comes from the archive entry, not from the moment of unpacking.
        EXPECT_EQ(conf.st_mtime, 1000000);
    }
}

TEST(CPackageExtractor, PackageShapesTable) {
    vxtest::TempDir dir;
    const std::string cache = dir.File("cache");
    const std::string file = R"({"name": "f", "data": "x"})";
    struct Case {
        const char* name;
        std::string members;
        int rc;
    };
    // Exactly one data member is needed: two are refused, and so is none. The name is matched
    // loosely, since "xdata.tar.xzy" is taken but "other.tar.xz" is not. An empty member is a
    // valid package with nothing to unpack.
    const Case cases[] = {
        {"two data members",
         R"([{"name": "data.tar.xz", "entries": [)" + file +
             R"(]}, {"name": "data.tar.gz", "compression": "gz",
              "entries": [)" +
             file + "]}]",
         -1},
        {"no data member", R"([{"name": "other.tar.xz", "entries": [)" + file + "]}]", -1},
        {"data member named oddly", R"([{"name": "xdata.tar.xzy", "entries": [)" + file + "]}]", 0},
        {"empty data member", R"([{"name": "data.tar", "compression": "", "entries": []}])", 0},
    };
    std::vector<std::string> memberLists;
    for (const auto& c : cases)
        memberLists.push_back(c.members);
    const std::vector<std::string> packages = Craft(dir, memberLists);
    for (size_t i = 0; i < packages.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        fs::remove_all(cache);
        fs::create_directories(cache);
        int rc = -99;
        Extract(cache, packages[i], rc);
        EXPECT_EQ(rc, c.rc);
        // With two data members, nothing of the first may be left behind either.
        if (c.rc != 0) {
            EXPECT_TRUE(Tree(cache).empty());
        }
    }
    // Not an archive at all.
    dir.Write("garbage.deb", std::string(3000, 'g'));
    testing::internal::CaptureStdout();
    // Starts at 0, so that the -1 below must come from the extractor.
    int rc = 0;
    Extract(cache, dir.File("garbage.deb"), rc);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, -1);
    Extract(cache, dir.File("missing.deb"), rc);
    EXPECT_EQ(rc, -1);
}

TEST(CPackageExtractor, RelativeCacheAndStopFlag) {
    vxtest::TempDir dir;
    const std::string package = Craft(dir, DataMember(R"({"name": "./a/b", "data": "b"})"));
    const fs::path before = fs::current_path();
    // The working directory belongs to the whole process, so it is put back right after the call.
    // EXPECT_EQ does not leave the test on failure, so the line that restores it is still reached.
    fs::current_path(dir.Path());
    fs::create_directory("updates");
    std::list<std::string> names;
    EXPECT_EQ(CPackageExtractor("updates").extractPackage(package, names), 0);
    fs::current_path(before);
    EXPECT_EQ(dir.Read("updates/a/b"), "b");

    // Shutting down: the unpacking ends and takes back what it wrote.
    std::atomic<bool> stop{true};
    fs::create_directory(dir.File("stopped"));
    // The first extraction appended its names to this list; without clearing it the check for an
    // empty list would fail.
    names.clear();
    vxtest::CLogCapture log;
    // The flag is already set when the call starts. It is passed by address, so it must outlive
    // the extractor. Just a non-zero code is asked for, together with no recorded names and an
    // empty directory.
    EXPECT_NE(CPackageExtractor(dir.File("stopped"), &stop).extractPackage(package, names), 0);
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(Tree(dir.File("stopped")).empty());
}
