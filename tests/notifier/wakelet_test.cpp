// The notifier program on a private X server with no window manager: attention through
// the urgency hint, activation through focus given with xdotool.
#include "XvfbServer.h"

#include "support/ServiceProcess.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using vxtest::RunCommand;

class WakeletTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip returns from SetUp at once, so both pointers are still null when TearDown runs;
        // resetting a null pointer does nothing.
        if (!vxtest::XvfbServer::Installed())
            GTEST_SKIP()
                << "Xvfb is not installed (Debian package xvfb): the notifier's window tests need it";
        m_pServer = std::make_unique<vxtest::XvfbServer>();
        // Has to be set before the first xdotool call, since X clients find their server through
        // this variable.
        setenv("DISPLAY", m_pServer->Display().c_str(), 1);
        // The window opens at the top left corner; with no window manager the focus follows
        // the pointer, so the pointer stays far from it.
        int status = -1;
        RunCommand("xdotool mousemove 630 470", &status);
        ASSERT_EQ(0, status) << "xdotool (Debian package xdotool) is needed";
        // The script writes its argument count under a temporary name and then renames it. A test
        // that sees "marker" can therefore read it at once without catching it half written.
        m_dir.Write("gui", "#!/bin/sh\necho \"$#\" > \"" + m_dir.File("marker.tmp") + "\" && mv \"" +
                               m_dir.File("marker.tmp") + "\" \"" + m_dir.File("marker") + "\"\n");
        ASSERT_EQ(0, chmod(m_dir.File("gui").c_str(), 0755));
        setenv("VORLIX_GUI", m_dir.File("gui").c_str(), 1);
        m_dir.Write("notify", "updatesavailable");
    }
    void TearDown() override {
        // The program goes first, while its display still exists; the server is destroyed later,
        // with the fixture.
        m_pProgram.reset();
        unsetenv("VORLIX_GUI");
        unsetenv("DISPLAY");
    }

    void Start(const std::vector<std::string>& args) {
        m_pProgram = std::make_unique<vxtest::ServiceProcess>(vxtest::BuiltProgram("notifier/wakelet"), args,
                                                              m_dir.Path(), nullptr);
    }

    // The id of the program's mapped window; empty when none appears in time.
    std::string WaitForWindow() {
        // xdotool prints one window id per line, and the first is taken. Searching by process id
        // keeps other windows out.
        const std::string command =
            "xdotool search --onlyvisible --pid " + std::to_string(m_pProgram->Pid()) + " 2>/dev/null";
        auto deadline = std::chrono::steady_clock::now() + 10s;
        // A program that has ended can no longer open a window, so the loop gives up then and a
        // crash does not cost the full 10 s.
        while (std::chrono::steady_clock::now() < deadline && m_pProgram->Running()) {
            std::string id = RunCommand(command);
            if (!id.empty())
                return id.substr(0, id.find('\n'));
            std::this_thread::sleep_for(50ms);
        }
        return "";
    }

    bool Urgent(const std::string& window) {
        // The hint is set once the window is mapped; allow it a moment.
        for (int i = 0; i < 40; ++i) {
            // Asked up to 40 times with 50 ms between, so a missing hint is reported after two
            // seconds or a little more.
            if (RunCommand("xprop -id " + window + " WM_HINTS").find("urgency hint bit is set") !=
                std::string::npos)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    void Focus(const std::string& window) {
        int status = -1;
        RunCommand("xdotool windowfocus " + window, &status);
        // A failed ASSERT returns only from this helper; the calling test continues with its next
        // line.
        ASSERT_EQ(0, status);
    }

    bool WaitForMarker(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!m_dir.Exists("marker") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        // Looks once more after the loop, so a marker that appears just at the deadline still
        // counts. Where tests expect no marker, the whole limit is waited out.
        return m_dir.Exists("marker");
    }

    void ExpectCleanExit(std::chrono::milliseconds limit) {
        ASSERT_TRUE(m_pProgram->Wait(limit)) << "still running; output: " << m_pProgram->Output();
        // The exit code has a meaning only after a normal exit, so WIFEXITED is tested first.
        EXPECT_TRUE(WIFEXITED(m_pProgram->Status()) && WEXITSTATUS(m_pProgram->Status()) == 0)
            << "status " << m_pProgram->Status() << "; output: " << m_pProgram->Output();
    }

    vxtest::TempDir m_dir;
    std::unique_ptr<vxtest::XvfbServer> m_pServer;
    std::unique_ptr<vxtest::ServiceProcess> m_pProgram;
};

TEST_F(WakeletTest, ActivationStartsGuiRemovesTriggerFileAndQuits) {
    Start({m_dir.File("notify")});
    const std::string window = WaitForWindow();
    ASSERT_FALSE(window.empty()) << m_pProgram->Output();
    EXPECT_TRUE(Urgent(window));

    // Waiting, across more than one poll of the trigger file, starts nothing.
    std::this_thread::sleep_for(1200ms);
    // The window is open but has no focus, so up to here neither the GUI nor the removal of the
    // file may have happened.
    EXPECT_TRUE(m_pProgram->Running());
    EXPECT_FALSE(m_dir.Exists("marker"));
    EXPECT_TRUE(m_dir.Exists("notify"));

    Focus(window);
    ExpectCleanExit(5000ms);
    // Checked after the exit because the program may remove the file at any moment between
    // activation and its end.
    EXPECT_FALSE(m_dir.Exists("notify"));
    // The script is a process of its own and may finish after the notifier has ended, so the
    // marker gets its own wait.
    ASSERT_TRUE(WaitForMarker(5000ms));
    EXPECT_EQ("0\n", m_dir.Read("marker")) << "the GUI gets no arguments";
}

TEST_F(WakeletTest, ActivationWithoutGuiStillRemovesTriggerFileAndSaysWhy) {
    // An executable whose interpreter is missing: found, but it cannot be started.
    m_dir.Write("broken-gui", "#!/nonexistent/interpreter\n");
    ASSERT_EQ(0, chmod(m_dir.File("broken-gui").c_str(), 0755));
    // The text expected in the program's output for each path. The second case reports "No such
    // file or directory" although the script exists, because the error concerns its interpreter.
    struct Case {
        std::string gui;
        std::string said;
    } cases[] = {
        {m_dir.File("not-installed"), "wakelet: no GUI to start was found\n"},
        {m_dir.File("broken-gui"),
         "wakelet: cannot start the GUI " + m_dir.File("broken-gui") + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gui);
        setenv("VORLIX_GUI", c.gui.c_str(), 1);
        // The round before ended with this file removed; without a new one the program would quit
        // before showing a window.
        m_dir.Write("notify", "updatesavailable");
        // Drops any output file left by the round before, so its text cannot satisfy this round's
        // check.
        unlink(m_dir.File("stdout.txt").c_str());
        Start({m_dir.File("notify")});
        const std::string window = WaitForWindow();
        ASSERT_FALSE(window.empty()) << m_pProgram->Output();
        Focus(window);
        ExpectCleanExit(5000ms);
        EXPECT_FALSE(m_dir.Exists("notify"));
        EXPECT_NE(m_pProgram->Output().find(c.said), std::string::npos) << m_pProgram->Output();
    }
}

TEST_F(WakeletTest, ToolkitOptionsComeBeforeTheTriggerFile) {
    Start({"--name=wakelet-test", m_dir.File("notify")});
    const std::string window = WaitForWindow();
    ASSERT_FALSE(window.empty()) << m_pProgram->Output();
    // The option has to reach the toolkit, which puts the name into the window's WM_CLASS
    // property.
    EXPECT_NE(RunCommand("xprop -id " + window + " WM_CLASS").find("\"wakelet-test\""), std::string::npos);
    // The file after the option is the one watched: it is there, so the program waits.
    std::this_thread::sleep_for(1200ms);
    EXPECT_TRUE(m_pProgram->Running());
    // Removing exactly this file must end the program, which confirms from the other side that it
    // was the one watched.
    ASSERT_EQ(0, unlink(m_dir.File("notify").c_str()));
    ExpectCleanExit(5000ms);
    EXPECT_FALSE(WaitForMarker(300ms));
}

TEST_F(WakeletTest, TriggerFileRemovedEndsProgramPromptlyWithoutGui) {
    Start({m_dir.File("notify")});
    const std::string window = WaitForWindow();
    ASSERT_FALSE(window.empty()) << m_pProgram->Output();
    // The window never gets the focus in this test, so only the removal can end the program, and
    // no marker may follow.
    ASSERT_EQ(0, unlink(m_dir.File("notify").c_str()));
    ExpectCleanExit(10000ms); // generous bounds: a loaded machine can be slow to schedule it
    EXPECT_FALSE(WaitForMarker(300ms));
}

TEST_F(WakeletTest, MissingTriggerFileQuitsAtOnceWithoutGui) {
    // SetUp did create "notify", but the argument names another file, and that one decides.
    Start({m_dir.File("missing")});
    ExpectCleanExit(10000ms);
    EXPECT_FALSE(WaitForMarker(300ms));
}

TEST_F(WakeletTest, WithoutArgumentWaitsForActivationAndDeletesNothing) {
    // "notify" still lies in the directory handed to the program as its working directory, so the
    // last check shows that no default file name is assumed.
    Start({});
    const std::string window = WaitForWindow();
    ASSERT_FALSE(window.empty()) << m_pProgram->Output();
    EXPECT_TRUE(Urgent(window));
    std::this_thread::sleep_for(1200ms);
    EXPECT_TRUE(m_pProgram->Running()) << "no trigger file to watch, so nothing ends it";
    EXPECT_FALSE(m_dir.Exists("marker"));

    Focus(window);
    ExpectCleanExit(5000ms);
    ASSERT_TRUE(WaitForMarker(5000ms));
    EXPECT_TRUE(m_dir.Exists("notify")) << "a file in its working directory was removed";
}

} // namespace
