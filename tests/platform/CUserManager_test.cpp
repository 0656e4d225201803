#include "platform/CUserManager.h"

#include "platform/CChildProcess.h"
#include "platform/CFileDescriptor.h"
#include "support/ServiceProcess.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;
using platform::CChildProcess;
using platform::CUserManager;

namespace {

using Variables = std::vector<std::string>;

const uint32_t kUser = 65534;

// A socket file bound at the path; when listening, connections to it wait unanswered.
platform::CFileDescriptor BoundSocket(const std::string& path, bool listening) {
    platform::CFileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    if (listening) {
        EXPECT_EQ(listen(socket.Get(), 8), 0);
    }
    return socket;
}

// The user's runtime folder (its own, 0700) under a root whose name a bus address must
// escape, in a folder the user can reach; programs the user runs are copied there.
struct Runtime {
    Runtime() {
        chmod(dir.Path().c_str(), 0755);
        mkdir(root.c_str(), 0755);
        mkdir(user.c_str(), 0700);
        EXPECT_EQ(chown(user.c_str(), kUser, kUser), 0);
    }
    std::string Bus() const { return user + "/bus"; }
    std::string Address() const { return CUserManager::UnixAddress(Bus()); }
    // A program of the test's own that the user may run: root's, 0755.
    std::string Program(const std::string& name, const std::string& script) const {
        dir.Write(name, script);
        chmod(dir.File(name).c_str(), 0755);
        return dir.File(name);
    }
    std::string BuiltProgram(const std::string& relative) const {
        const std::string copy = dir.File(std::filesystem::path(relative).filename());
        std::filesystem::copy_file(vxtest::BuiltProgram(relative), copy);
        chmod(copy.c_str(), 0755);
        return copy;
    }
    CUserManager::QueryOptions Options(const std::string& helper) const {
        CUserManager::QueryOptions options;
        options.helper = helper;
        options.runtimeRoot = root;
        return options;
    }

    vxtest::TempDir dir;
    std::string root = dir.File("run time,1");
    std::string user = root + "/65534";
};

// A program that runs as the user until the test ends; its output is kept.
class UserProgram {
public:
    UserProgram(const std::string& program, const Variables& arguments) {
        CChildProcess::Spec spec;
        spec.program = program;
        spec.arguments = arguments;
        spec.workdir = "/";
        spec.user = kUser;
        spec.timeLimit = 60s; // should the test end without killing it
        std::string error;
        m_child = CChildProcess::Start(spec, error);
        EXPECT_TRUE(m_child) << program << ": " << error;
    }
    ~UserProgram() {
        if (m_child) {
            m_child->Kill();
            m_child->Wait(5s);
        }
    }
    bool WaitForOutput(const std::string& text) {
        return m_child && vxtest::WaitUntil(
                              [&] {
                                  m_output += m_child->TakeOutput();
                                  return m_output.find(text) != std::string::npos;
                              },
                              10s, 10ms);
    }
    const std::string& Output() const { return m_output; }

private:
    std::unique_ptr<CChildProcess> m_child;
    std::string m_output;
};

} // namespace

TEST(CUserManager, SessionVariablesAreTheListedOnesWithUsableValues) {
    const std::string longest(CUserManager::kMaxValueLength, 'x');
    const struct {
        const char* what;
        Variables environment;
        Variables taken;
    } cases[] = {
        {"a whole graphical session among other variables",
         {"HOME=/home/ada", "DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0", "XAUTHORITY=/run/user/1000/.Xauth",
          "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus", "XDG_RUNTIME_DIR=/run/user/1000",
          "LD_PRELOAD=/tmp/x.so", "PATH=/tmp"},
         {"DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0", "XAUTHORITY=/run/user/1000/.Xauth",
          "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus", "XDG_RUNTIME_DIR=/run/user/1000"}},
        {"names that only look alike",
         {"DISPLAY2=:1", "XDISPLAY=:1", "display=:1", "DISPLAY =:1", "DISPLAY"},
         {}},
        {"control characters",
         {"DISPLAY=:0\nLD_PRELOAD=/tmp/x.so", "XAUTHORITY=/tmp/a\tb", "WAYLAND_DISPLAY=w\x1b[2J",
          "XDG_RUNTIME_DIR=/run/user/1000\x7f"},
         {}},
        {"empty and overlong values",
         {"DISPLAY=", "XAUTHORITY=" + longest + "x", "XDG_RUNTIME_DIR=" + longest},
         {"XDG_RUNTIME_DIR=" + longest}},
        {"text beyond ASCII",
         {"XAUTHORITY=/home/jürgen/.Xauthority"},
         {"XAUTHORITY=/home/jürgen/.Xauthority"}},
        {"the first of a name counts, refused or not",
         {"DISPLAY=:1", "DISPLAY=:2", "XAUTHORITY=\x01", "XAUTHORITY=/tmp/later"},
         {"DISPLAY=:1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CUserManager::SessionVariables(c.environment), c.taken);
    }
}

TEST(CUserManager, BusAddressesEscapeWhatAddressesReserve) {
    EXPECT_EQ(CUserManager::UnixAddress("/run/user/1000/bus"), "unix:path=/run/user/1000/bus");
    EXPECT_EQ(CUserManager::UnixAddress("/tmp/a b,c=d;%"), "unix:path=/tmp/a%20b%2cc%3dd%3b%25");
}

// Stand-in helpers show what the service makes of any answer: only what it runs as the
// user, for the user's bus, within the limit, and only checked variables count.
TEST(CUserManager, TheHelperRunsAsTheUserWithinTheLimitAndItsAnswerIsCheckedAgain) {
    VX_REQUIRE_ROOT();
    Runtime run;
    const platform::CFileDescriptor bus = BoundSocket(run.Bus(), false);
    // The helpers leave their marks in a folder of their own.
    const std::string marks = run.dir.File("marks");
    mkdir(marks.c_str(), 0777);
    chmod(marks.c_str(), 0777);
    const std::string pidFile = marks + "/helper.pid";
    const std::string ranFile = marks + "/ran";
    const struct {
        const char* what;
        std::string script;
        std::optional<Variables> answer;
        std::string failure;
    } cases[] = {
        {"an answer with more than it may give",
         "#!/bin/sh\nprintf 'LD_PRELOAD=/tmp/x.so\\nDISPLAY=:%s\\nXAUTHORITY=%s\\nXAUTHORITY=/other\\n"
         "WAYLAND_DISPLAY=cut-short' \"$(id -u)\" \"$1\"\n",
         Variables{"DISPLAY=:65534", "XAUTHORITY=" + run.Address()}, ""},
        {"no manager on the bus", "#!/bin/sh\nexit 1\n", std::nullopt,
         "no answer from the manager (exit code 1)"},
        {"a helper that hangs", "#!/bin/sh\necho $$ > " + pidFile + "\nexec sleep 30\n", std::nullopt,
         "no answer within 300 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CUserManager::QueryOptions options = run.Options(run.Program("helper", c.script));
        options.limit = 300ms;
        std::string failure;
        EXPECT_EQ(CUserManager::SessionEnvironment(kUser, failure, options), c.answer);
        EXPECT_EQ(failure, c.failure);
    }
    // The hanging helper's process group was ended.
    const std::string pid = vxtest::ReadFile(pidFile);
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(vxtest::WaitUntil([&] { return !vxtest::ProcessRunning(std::stoi(pid)); }, 5s, 10ms));

    // A helper that others could have changed, or that is not there, is never run; nor is
    // anything run for a user without a bus.
    const std::string marking = "#!/bin/sh\ntouch " + ranFile + "\n";
    const std::string helper = run.Program("helper", marking);
    std::filesystem::create_directory(run.dir.File("wide"));
    const std::string inWideFolder = run.Program("wide/helper", marking);
    chmod(run.dir.File("wide").c_str(), 0777);
    const struct {
        const char* what;
        std::string helper;
        mode_t mode;
        uint32_t uid;
    } refused[] = {
        {"helper anyone may write", helper, 0757, kUser},
        {"helper in a folder anyone may write", inWideFolder, 0755, kUser},
        {"missing helper", run.dir.File("missing"), 0755, kUser},
        {"user without a bus", helper, 0755, kUser - 1},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        chmod(c.helper.c_str(), c.mode);
        std::string failure;
        EXPECT_EQ(CUserManager::SessionEnvironment(c.uid, failure, run.Options(c.helper)), std::nullopt);
        EXPECT_FALSE(failure.empty());
        EXPECT_NE(access(ranFile.c_str(), F_OK), 0);
    }
}

// The real helper and a real bus that admits only its user, with a stand-in for that
// user's manager (a real systemd user manager needs a system booted with systemd and a
// cgroup of its own, which a test cannot give it without changing the machine).
TEST(CUserManager, ReadsTheEnvironmentOfAManagerOnTheUsersOwnBus) {
    VX_REQUIRE_ROOT();
    ASSERT_EQ(access("/usr/bin/dbus-daemon", X_OK), 0)
        << "dbus-daemon is missing: scripts/install-deps.sh --with-tests installs it";
    Runtime run;
    run.dir.Write(
        "bus.conf",
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
        "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>" +
            run.Address() +
            "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
            "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/></policy>"
            "</busconfig>\n");
    UserProgram daemon("/usr/bin/dbus-daemon", {"dbus-daemon", "--config-file=" + run.dir.File("bus.conf"),
                                                "--nofork", "--nopidfile", "--print-address"});
    ASSERT_TRUE(daemon.WaitForOutput("\n")) << daemon.Output();
    const CUserManager::QueryOptions options = run.Options(run.BuiltProgram("source/vorlixnetsvc-userenv"));

    std::string failure;
    EXPECT_EQ(CUserManager::SessionEnvironment(kUser, failure, options),
              std::nullopt); // nobody serves it yet
    EXPECT_EQ(failure, "no answer from the manager (exit code 1)");

    UserProgram manager(run.BuiltProgram("tests/platform/vx_fake_user_manager"),
                        {"vx_fake_user_manager", run.Address(), "HOME=/nonexistent", "DISPLAY=:0",
                         "WAYLAND_DISPLAY=wayland-0", "XAUTHORITY=/run/user/65534/.mutter-Xwaylandauth.Q1",
                         "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/65534/bus",
                         "XDG_RUNTIME_DIR=/run/user/65534", "LD_PRELOAD=/tmp/x.so",
                         "XDG_SESSION_TYPE=wayland"});
    ASSERT_TRUE(manager.WaitForOutput("ready\n")) << manager.Output();
    EXPECT_EQ(CUserManager::SessionEnvironment(kUser, failure, options),
              Variables({"DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0",
                         "XAUTHORITY=/run/user/65534/.mutter-Xwaylandauth.Q1",
                         "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/65534/bus",
                         "XDG_RUNTIME_DIR=/run/user/65534"}))
        << failure;
    // The bus admits its user only: asked as root, it does not answer.
    EXPECT_EQ(CUserManager::ReadEnvironment(run.Address(), 1s), std::nullopt);
}

TEST(CUserManager, ABusThatNeverAnswersEndsTheQuestionAtItsLimit) {
    vxtest::TempDir dir;
    const platform::CFileDescriptor silent = BoundSocket(dir.File("bus"), true);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(CUserManager::ReadEnvironment(CUserManager::UnixAddress(dir.File("bus")), 200ms), std::nullopt);
    // The bus library's own waits run for many seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << "the limit ends the question";
    EXPECT_EQ(CUserManager::ReadEnvironment(CUserManager::UnixAddress(dir.File("none")), 200ms),
              std::nullopt);
}
