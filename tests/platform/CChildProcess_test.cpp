/*
 * Runs real shell scripts through CChildProcess and checks what the child sees, what comes back
 * from it and how it ends. The usual path is to fill a Spec, start it, wait, then take the output
 * and read the result from Finished(). The scripts report on themselves by printing ids,
 * descriptors, signal masks and environment, which the tests compare as text. Tests that switch to
 * another user need root, and one forks a helper to play a service that owns a terminal.
 */
#include "platform/CChildEnvironment.h"
#include "platform/CChildProcess.h"
#include "platform/CFileDescriptor.h"
#include "support/ServiceProcess.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using platform::CChildProcess;

namespace {

// The first argument is the program's own name, argv[0], so the script follows as the third.
// Fields not set here keep the defaults of Spec.
CChildProcess::Spec Shell(const std::string& script) {
    CChildProcess::Spec spec;
    spec.program = "/bin/sh";
    spec.arguments = {"sh", "-c", script};
    return spec;
}

// Reports a failed start without ending the test and returns null, so callers must assert on the
// result before using it.
std::unique_ptr<CChildProcess> Started(const CChildProcess::Spec& spec) {
    std::string error;
    std::unique_ptr<CChildProcess> child = CChildProcess::Start(spec, error);
    EXPECT_TRUE(child) << error;
    return child;
}

// Polls because the process is the child's own helper, not a child of the test, so waitpid cannot
// be used on it.
bool EndsWithin(pid_t pid, std::chrono::milliseconds limit) {
    return vxtest::WaitUntil([pid] { return !vxtest::ProcessRunning(pid); }, limit, 20ms);
}

// Blocks SIGTERM and ignores SIGPIPE in the test for its lifetime, as the service does.
struct ServiceSignals {
    // A blocked signal and an ignored one both survive fork and exec, so a child would inherit
    // them unless they are reset when it starts.
    ServiceSignals() {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &term, &m_mask);
        m_pipe = signal(SIGPIPE, SIG_IGN);
    }
    // Puts back the saved mask and handler, so later tests in the same process are not affected.
    ~ServiceSignals() {
        pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
        signal(SIGPIPE, m_pipe);
    }
    sigset_t m_mask;
    void (*m_pipe)(int);
};

} // namespace

TEST(CChildProcess, ChildRunsAsTheUserInItsFolderWithNothingInherited) {
    VX_REQUIRE_ROOT();
    vxtest::TempDir dir;
    // Lets user 65534 enter the folder, which becomes its working folder.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    // A descriptor of the service that is not close-on-exec must not reach the child.
    int leaked = open("/dev/null", O_RDONLY);
    // A number below 3 could not be told from the child's standard streams in the listing.
    ASSERT_GE(leaked, 3);
    ServiceSignals signals;
    // Using $$ lists the descriptors of the shell, not those of ls. Fields 5 and 6 of stat are the
    // process group and the session. The last command finds standard input at its end and says so
    // on stderr, which shows that stderr lands in the same output.
    CChildProcess::Spec spec =
        Shell("echo \"uid=$(id -u) gid=$(id -g) groups=$(id -G)\"; pwd; ls /proc/$$/fd; "
              "grep -E '^Sig(Blk|Ign)' /proc/self/status; "
              "echo \"pgrp=$(cut -d' ' -f5 /proc/$$/stat) sid=$(cut -d' ' -f6 /proc/$$/stat)\"; "
              "read line || echo stdin-empty >&2");
    spec.workdir = dir.Path();
    spec.user = 65534;
    auto child = Started(spec);
    // Closed only after the start, so the descriptor was open when the child was created.
    close(leaked);
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->Wait(10s));
    // Group and session both equal the child's pid, so it leads a session of its own.
    EXPECT_EQ(child->TakeOutput(), "uid=65534 gid=65534 groups=65534\n" + dir.Path() +
                                       "\n0\n1\n2\nSigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n"
                                       "pgrp=" +
                                       std::to_string(child->Pid()) + " sid=" + std::to_string(child->Pid()) +
                                       "\nstdin-empty\n");
    ASSERT_TRUE(child->Finished());
    EXPECT_TRUE(child->Finished()->exited);
    EXPECT_EQ(child->Finished()->code, 0);
}

TEST(CChildProcess, OutputArrivesWithoutBlockingAndIsCapped) {
    CChildProcess::Spec spec =
        Shell("echo first; sleep 0.2; echo second >&2; head -c 100000 /dev/zero; exit 3");
    spec.outputCap = 1000;
    auto child = Started(spec);
    ASSERT_TRUE(child);
    // The descriptor turns readable when output is waiting, so the test can sleep in poll instead
    // of asking repeatedly.
    pollfd wake{child->WakeFd(), POLLIN, 0};
    ASSERT_EQ(poll(&wake, 1, 5000), 1);
    EXPECT_EQ(child->TakeOutput(), "first\n") << "the first line comes before the child ends";
    EXPECT_FALSE(child->Finished());
    ASSERT_TRUE(child->Wait(10s));
    std::string rest = child->TakeOutput();
    // The cap counts only bytes not yet taken: the 6 bytes of "first\n" are already gone, and of
    // the 100007 that follow the earliest 1000 are kept, "second\n" and 993 zero bytes.
    EXPECT_EQ(rest.size(), 1000u) << "what waits to be taken is capped";
    EXPECT_EQ(rest.substr(0, 7), "second\n");
    EXPECT_TRUE(child->Finished()->exited);
    // The script reaches its exit code, so output beyond the cap neither blocks nor kills it.
    EXPECT_EQ(child->Finished()->code, 3);
    EXPECT_FALSE(child->Finished()->timedOut);
}

TEST(CChildProcess, TimeLimitKillsTheWholeProcessGroup) {
    // The shell prints the pid of its background sleep and waits. Killing the shell alone would
    // leave that sleep running.
    CChildProcess::Spec spec = Shell("sleep 30 & echo $!; wait");
    spec.timeLimit = 300ms;
    auto start = std::chrono::steady_clock::now();
    auto child = Started(spec);
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->Wait(10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    ASSERT_TRUE(child->Finished());
    EXPECT_TRUE(child->Finished()->timedOut);
    EXPECT_FALSE(child->Finished()->exited);
    // When exited is false, code holds the number of the signal that ended the child.
    EXPECT_EQ(child->Finished()->code, SIGKILL);
    const std::string helper = child->TakeOutput();
    ASSERT_FALSE(helper.empty());
    EXPECT_TRUE(EndsWithin(std::stoi(helper), 5s)) << "the program's helper was left running";
}

TEST(CChildProcess, KillAndDestructionNeverBlockAndLeaveNoZombie) {
    auto killed = Started(Shell("sleep 30"));
    ASSERT_TRUE(killed);
    killed->Kill();
    ASSERT_TRUE(killed->Wait(10s));
    EXPECT_EQ(killed->Finished()->code, SIGKILL);
    // A requested kill ends with the same signal as a time limit, and timedOut is what tells them
    // apart.
    EXPECT_FALSE(killed->Finished()->timedOut);

    auto dropped = Started(Shell("sleep 0.3; echo late"));
    ASSERT_TRUE(dropped);
    // Saved now, since the object is gone when the pid is checked.
    const pid_t pid = dropped->Pid();
    auto start = std::chrono::steady_clock::now();
    dropped.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_EQ(kill(pid, 0), 0) << "still running after its owner went";
    // Signal 0 only tests that the pid exists, and a zombie still does. The call therefore fails
    // only once the child has been reaped.
    vxtest::WaitUntil([pid] { return kill(pid, 0) != 0; }, 5s, 20ms);
    EXPECT_NE(kill(pid, 0), 0) << "not reaped";
}

TEST(CChildProcess, StartFailuresAreReportedNotRun) {
    vxtest::TempDir dir;
    // The initializers follow the order in which Spec declares its fields, so changing that order
    // changes these rows. The error is matched as a part of the message.
    struct Case {
        const char* what;
        CChildProcess::Spec spec;
        const char* error;
    } cases[] = {
        {"missing program",
         {"/nonexistent/tool", {"tool"}, {}, "", std::nullopt, 0ms, 1024},
         "exec: No such file"},
        {"missing folder",
         {"/bin/true", {"true"}, {}, dir.File("gone"), std::nullopt, 0ms, 1024},
         "working folder"},
        {"unknown user", {"/bin/true", {"true"}, {}, "", 3999999999u, 0ms, 1024}, "no such user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(CChildProcess::Start(c.spec, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(CChildProcess, ChildOfAServiceOnATerminalHasNoTerminalAndOnlyItsBuiltEnvironment) {
    VX_REQUIRE_ROOT();
    // The service started from a root shell: a helper process leads a session whose
    // controlling terminal is a pseudo-terminal, holds a secret in its environment, and
    // starts the child as another user.
    platform::CFileDescriptor master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(master.IsOpen());
    // The terminal end can be opened only after grantpt and unlockpt.
    ASSERT_EQ(grantpt(master.Get()), 0);
    ASSERT_EQ(unlockpt(master.Get()), 0);
    const std::string terminal = ptsname(master.Get());
    const std::vector<std::string> environment = platform::CChildEnvironment::ForUser(65534, std::nullopt);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    // Close-on-exec keeps the write end out of the started program, which could otherwise hold the
    // pipe open after the helper is gone.
    platform::CFileDescriptor report(ends[0]), reportWrite(ends[1]);
    const pid_t helper = fork();
    ASSERT_GE(helper, 0);
    // Assertions would be lost here, since a failure is recorded only in the forked copy of the
    // test.
    if (helper == 0) {
        // Only the report pipe tells the test what happened here.
        std::string text;
        setenv("VX_SERVICE_SECRET", "s3cret", 1);
        // setsid drops the old terminal and makes the helper a session leader, so the next
        // terminal it opens becomes its controlling one. Opening /dev/tty proves that this worked.
        if (setsid() >= 0 && open(terminal.c_str(), O_RDWR) >= 0 && open("/dev/tty", O_RDWR) >= 0)
            text += "helper has a terminal\n";
        // The variables in environ are separated by zero bytes, which tr turns into lines.
        // LC_ALL=C makes sort order them by bytes, as std::sort does below.
        CChildProcess::Spec spec =
            Shell("tr '\\0' '\\n' < /proc/$$/environ | LC_ALL=C sort; "
                  "if (: < /dev/tty) 2>/dev/null; then echo terminal opened; else echo no terminal; fi");
        spec.user = 65534;
        spec.environment = environment;
        std::string error;
        auto child = CChildProcess::Start(spec, error);
        if (child && child->Wait(10s))
            text += child->TakeOutput();
        else
            text += "not run: " + error;
        ssize_t ignored = write(reportWrite.Get(), text.data(), text.size());
        (void)ignored;
        // Leaves without running the exit handlers and destructors copied from the test process.
        _exit(0);
    }
    // The read loop ends only when no write end is open, and the test's own copy would keep it
    // waiting forever.
    reportWrite.Reset();
    std::string text;
    char buffer[4096];
    // The pipe is emptied before waitpid, so the helper cannot hang on a full pipe while the test
    // waits for it.
    for (ssize_t got; (got = read(report.Get(), buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    int status = 0;
    ASSERT_EQ(waitpid(helper, &status, 0), helper);

    std::vector<std::string> sorted = environment;
    std::sort(sorted.begin(), sorted.end());
    std::string expected = "helper has a terminal\n";
    for (const std::string& variable : sorted)
        expected += variable + "\n";
    EXPECT_EQ(text, expected + "no terminal\n");
    const passwd* nobody = getpwuid(65534);
    ASSERT_TRUE(nobody);
    // The expected text comes from the same list the child was given, so this check makes sure the
    // list holds real account data.
    EXPECT_NE(std::find(sorted.begin(), sorted.end(), std::string("HOME=") + nobody->pw_dir), sorted.end());
}
