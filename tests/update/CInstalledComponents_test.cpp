/*
 * Fills directories with version files and checks the map from component to version read from
 * them: which file names and contents count as records, and which of two records stays.
 */
#include "support/TempDir.h"
#include "update/CInstalledComponents.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

TEST(CInstalledComponents, RecordsTable) {
    vxtest::TempDir root;
    root.Write("version_gui.txt", "vistrel 2.1-3\n");
    root.Write("version_renamed.txt", "firmware-tools 1.0 and more words\n"); // the content names it
    // A record needs a name and a version; one word alone or an empty file adds nothing.
    root.Write("version_one.txt", "lonely\n");
    root.Write("version_.txt", "");
    root.Write("version_x.dat", "notarecord 1.0\n");
    root.Write("Version_y.txt", "notarecord 1.0\n");
    root.Write("other.txt", "notarecord 1.0\n");
    fs::create_directory(root.File("version_dir.txt"));
    ASSERT_EQ(mkfifo(root.File("version_fifo.txt").c_str(), 0600), 0); // must not block the reader

    CInstalledComponents installed(root.Path());
    EXPECT_EQ(installed.components,
              (std::map<std::string, std::string>{{"firmware-tools", "1.0"}, {"vistrel", "2.1-3"}}));
    EXPECT_TRUE(CInstalledComponents(root.File("missing")).components.empty());
}

TEST(CInstalledComponents, LaterRecordOfAComponentWins) {
    vxtest::TempDir root;
    root.Write("version_a.txt", "driver 1.0\n");
    root.Write("version_b.txt", "driver 2.0\n");
    // The directory's own listing order decides.
    std::string last;
    // The standard leaves this order open, so the expected version, 1.0 or 2.0, is taken from the
    // file listed last.
    for (const auto& entry : fs::directory_iterator(root.Path()))
        last = vxtest::ReadFile(entry.path().string());
    EXPECT_EQ("driver " + CInstalledComponents(root.Path()).components.at("driver") + "\n", last);
}
