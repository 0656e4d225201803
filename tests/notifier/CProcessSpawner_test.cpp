/*
 * Starts small shell scripts through the spawner and checks what they received. Each script writes
 * its argument count and its own path to a report file, which the test reads only after waiting
 * for the child to exit. Failed starts are checked through the return value and errno.
 */
#include "notifier/CProcessSpawner.h"

#include "support/TempDir.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// Writes its argument count and argument 0 next to itself.
void WriteReporter(const vxtest::TempDir& dir, const std::string& name) {
    dir.Write(name, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$0\" > \"" + dir.File("report") + "\"\n");
    ASSERT_EQ(0, chmod(dir.File(name).c_str(), 0755));
}

int WaitExit(pid_t pid) {
    int status = 0;
    // Also reaps the child. A child ended by a signal gives -1, which no real exit code can equal.
    EXPECT_EQ(pid, waitpid(pid, &status, 0));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProcessSpawner, StartsProgramWithoutArguments) {
    vxtest::TempDir dir;
    WriteReporter(dir, "gui");
    pid_t pid = CProcessSpawner::Start(dir.File("gui"));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(0, WaitExit(pid));
    EXPECT_EQ("0|" + dir.File("gui"), dir.Read("report"));
}

TEST(ProcessSpawner, PathIsNeverSeenByAShell) {
    vxtest::TempDir dir;
    // A shell would split this at the space and the semicolon; the report must show it whole as
    // argument 0.
    const std::string name = "my gui;touch injected";
    WriteReporter(dir, name);
    pid_t pid = CProcessSpawner::Start(dir.File(name));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(0, WaitExit(pid));
    EXPECT_EQ("0|" + dir.File(name), dir.Read("report"));
    EXPECT_FALSE(dir.Exists("injected"));
}

TEST(ProcessSpawner, ReportsWhatCouldNotBeStarted) {
    vxtest::TempDir dir;
    // Cleared first, so that the value checked below was set during this call.
    errno = 0;
    EXPECT_EQ(-1, CProcessSpawner::Start(dir.File("missing")));
    EXPECT_EQ(ENOENT, errno);
    dir.Write("plain", "#!/bin/sh\n");
    errno = 0;
    EXPECT_EQ(-1, CProcessSpawner::Start(dir.File("plain")));
    EXPECT_EQ(EACCES, errno);
}

} // namespace
