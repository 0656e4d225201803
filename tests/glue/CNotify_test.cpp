/*
 * Checks the trigger file through which CNotify announces events, one word at a time. Each call
 * replaces the previous word, and the file exists only between the first call and the destructor.
 * The later tests put something else at the path, after construction because the constructor
 * clears it, and check that it is neither followed nor written to.
 */
#include "glue/CNotify.h"
#include "support/TempDir.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(CNotify, TriggerFileHoldsOnlyTheLatestWordAndGoesAtTheEnd) {
    vxtest::TempDir dir;
    dir.Write("notify", "left by a crash");
    {
        // The inner block makes the destructor run before the final check.
        CNotify notify(dir.File("notify"));
        EXPECT_FALSE(dir.Exists("notify"));
        notify.UpdatesAvailable();
        EXPECT_EQ(dir.Read("notify"), "updatesavailable");
        notify.UpdatesDownloaded();
        EXPECT_EQ(dir.Read("notify"), "updatesdownloaded");
        notify.FirmwareAvailable();
        EXPECT_EQ(dir.Read("notify"), "firmwareavailable");
        notify.AskForReboot();
        EXPECT_EQ(dir.Read("notify"), "reboot");
    }
    EXPECT_FALSE(dir.Exists("notify"));
}

TEST(CNotify, MissingDirectoryAndPlantedLinksAreHarmless) {
    vxtest::TempDir dir;
    {
        // The call must return normally and must not create the folder.
        CNotify notify(dir.File("missing/notify"));
        notify.UpdatesAvailable();
        EXPECT_FALSE(dir.Exists("missing"));
    }
    dir.Write("target", "precious");
    CNotify notify(dir.File("notify"));
    ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File("notify").c_str()), 0);
    notify.UpdatesAvailable();
    EXPECT_EQ(dir.Read("target"), "precious");
}

TEST(CNotify, PlantedFifoAndHardLinkAreReplacedNotOpened) {
    vxtest::TempDir dir;
    dir.Write("precious", "precious");
    CNotify notify(dir.File("notify"));
    // A FIFO would hold a writer that opens it until a reader comes.
    ASSERT_EQ(mkfifo(dir.File("notify").c_str(), 0666), 0);
    // Runs on another thread so that a blocked write becomes a failure after five seconds, not a
    // hang.
    auto shown = std::async(std::launch::async, [&] { notify.UpdatesAvailable(); });
    if (shown.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Opening the read end releases a writer stuck in open; otherwise the wait below would
        // never finish.
        int unblock = open(dir.File("notify").c_str(), O_RDONLY | O_NONBLOCK);
        shown.wait();
        close(unblock);
        FAIL() << "writing the trigger file blocked on a FIFO";
    }
    EXPECT_EQ(dir.Read("notify"), "updatesavailable");

    ASSERT_EQ(unlink(dir.File("notify").c_str()), 0);
    ASSERT_EQ(link(dir.File("precious").c_str(), dir.File("notify").c_str()), 0);
    notify.FirmwareAvailable();
    EXPECT_EQ(dir.Read("precious"), "precious");
    EXPECT_EQ(dir.Read("notify"), "firmwareavailable");
    struct stat info {};
    ASSERT_EQ(stat(dir.File("precious").c_str(), &info), 0);
    // A count of 1 shows that the name was replaced; 2 would mean both names still share one file.
    EXPECT_EQ(info.st_nlink, 1u);

    // Nothing but the trigger file is left in the folder.
    EXPECT_EQ(vxtest::RunCommand("ls " + dir.Path()), "notify\nprecious\n");
}
