#include "glue/CNotify.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(CNotify, TriggerFileHoldsOnlyTheLatestWordAndGoesAtTheEnd) {
    vxtest::TempDir dir;
    dir.Write("notify", "left by a crash");
    {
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
