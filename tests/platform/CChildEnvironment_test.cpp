/*
 * Checks which environment variables a child process is given, both for the service's own tools
 * and for programs run as a logged-in user. Expected lists are built from the password database
 * and from a temporary folder that stands in for the root of the users' runtime folders, then
 * compared whole after sorting. The tests change LANG of the test process itself through a guard
 * that puts it back. The test for user programs needs root, because it hands folders over to
 * another account.
 */
#include "platform/CChildEnvironment.h"
#include "platform/CFileDescriptor.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using platform::CChildEnvironment;
using Session = platform::CConsoleUser::Session;

namespace {

using Variables = std::vector<std::string>;

// A socket file at the path, as a bus or compositor leaves it.
void MakeSocket(const std::string& path) {
    // The socket file that bind creates stays at the path after the descriptor is closed, so the
    // caller finds it there with nobody listening.
    platform::CFileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds, so the zeroed last byte still ends the
    // string.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
}

// Makes comparisons independent of order. Duplicates are kept, so a variable that is set twice
// still fails a test.
Variables Sorted(Variables variables) {
    std::sort(variables.begin(), variables.end());
    return variables;
}

// Sets LANG for its lifetime.
struct Locale {
    explicit Locale(const char* lang) {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        // When LANG was unset m_old stays empty, and the destructor then removes the variable.
        if (const char* old = std::getenv("LANG"))
            m_old = old;
        setenv("LANG", lang, 1);
    }
    ~Locale() {
        if (m_old.empty())
            unsetenv("LANG");
        else
            setenv("LANG", m_old.c_str(), 1);
    }
    std::string m_old;
};

} // namespace

TEST(CChildEnvironment, ToolsOfTheServiceGetTheirAccountPathAndLocaleOnly) {
    Locale lang("de_DE.UTF-8");
    // The expected account is that of whoever runs the test, so the test works with and without
    // root.
    const passwd* self = getpwuid(geteuid());
    ASSERT_TRUE(self);
    EXPECT_EQ(Sorted(CChildEnvironment::ForService()),
              Sorted({"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "LANG=de_DE.UTF-8",
                      std::string("HOME=") + self->pw_dir, std::string("USER=") + self->pw_name,
                      std::string("LOGNAME=") + self->pw_name, std::string("SHELL=") + self->pw_shell}));
    // As root the values are also checked as plain text, which does not depend on the password
    // entry used above.
    if (geteuid() == 0) {
        const Variables root = CChildEnvironment::ForService();
        for (const char* variable : {"HOME=/root", "USER=root", "LOGNAME=root"})
            EXPECT_NE(std::find(root.begin(), root.end(), variable), root.end()) << variable;
    }
}

TEST(CChildEnvironment, LocaleIsTheServicesOwnWhenItNamesOne) {
    // An unfit name is replaced as a whole, not cut at the bad character: "de_DE.UTF-8\nPATH=/tmp"
    // gives "C", not "de_DE.UTF-8".
    const struct {
        const char* lang;
        const char* locale;
    } cases[] = {{"en_GB.UTF-8", "en_GB.UTF-8"},
                 {"sr_RS@latin", "sr_RS@latin"},
                 {"", "C"},
                 {"x;id", "C"},
                 {"de_DE.UTF-8\nPATH=/tmp", "C"}};
    for (const auto& c : cases) {
        Locale lang(c.lang);
        EXPECT_EQ(CChildEnvironment::ServiceLocale(), c.locale) << c.lang;
    }
}

TEST(CChildEnvironment, UserProgramsGetTheAccountAndWhatTheirGraphicalSessionNeeds) {
    VX_REQUIRE_ROOT();
    Locale lang("C.UTF-8");
    const passwd* nobody = getpwuid(65534);
    ASSERT_TRUE(nobody);
    // Copied into strings at once, because getpwuid may reuse its storage on a later lookup.
    const Variables account{
        std::string("HOME=") + nobody->pw_dir,     std::string("USER=") + nobody->pw_name,
        std::string("LOGNAME=") + nobody->pw_name, std::string("SHELL=") + nobody->pw_shell,
        "PATH=/usr/local/bin:/usr/bin:/bin",       "LANG=C.UTF-8"};
    // A runtime folder of the user with a bus and a compositor socket, one of another
    // user's and one with nothing in it.
    vxtest::TempDir run;
    // ForUser looks for a folder named after the uid below the root it is passed, so uid 65534
    // with run.Path() leads here.
    const std::string mine = run.File("65534");
    ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);
    MakeSocket(mine + "/bus");
    MakeSocket(mine + "/wayland-0");
    ASSERT_EQ(chown(mine.c_str(), 65534, 65534), 0);
    ASSERT_EQ(mkdir(run.File("65533").c_str(), 0700), 0); // root's, not the user's
    ASSERT_EQ(mkdir(run.File("empty").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(run.File("empty/65534").c_str(), 0700), 0);
    ASSERT_EQ(chown(run.File("empty/65534").c_str(), 65534, 65534), 0);

    const std::string session = "XDG_RUNTIME_DIR=" + mine;
    const std::string bus = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + mine + "/bus";
    // These values differ from what the session and the temporary folder would give, for example
    // DISPLAY=:1 against :7, so the result shows which source won.
    const Variables managerSession{
        "DISPLAY=:1", "WAYLAND_DISPLAY=wayland-2", "XAUTHORITY=/run/user/65534/.Xauth",
        "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/65534/bus", "XDG_RUNTIME_DIR=/run/user/65534"};
    // Each row lists only what is expected on top of the account variables. A Wayland session
    // without a display name gets wayland-0 from the socket in the folder, while a named wayland-1
    // is taken although no such socket exists. In the last row the manager's broken DISPLAY is
    // dropped and the session's :7 takes its place.
    const struct {
        const char* what;
        uint32_t uid;
        std::optional<Session> session;
        Variables manager;
        std::string root;
        Variables extra;
    } cases[] = {
        {"no session", 65534, std::nullopt, {}, run.Path(), {}},
        {"X11 session", 65534, Session{"x11", ":7"}, {}, run.Path(), {session, "DISPLAY=:7", bus}},
        {"Wayland session naming no display",
         65534,
         Session{"wayland", ""},
         {},
         run.Path(),
         {session, "WAYLAND_DISPLAY=wayland-0", bus}},
        {"Wayland session with its display",
         65534,
         Session{"wayland", "wayland-1"},
         {},
         run.Path(),
         {session, "WAYLAND_DISPLAY=wayland-1", bus}},
        {"terminal session", 65534, Session{"tty", ""}, {}, run.Path(), {session, bus}},
        {"display text that is no display name",
         65534,
         Session{"x11", ":0\nLD_PRELOAD=/tmp/x"},
         {},
         run.Path(),
         {session, bus}},
        {"no runtime folder", 65534, Session{"x11", ":0"}, {}, run.File("gone"), {"DISPLAY=:0"}},
        {"runtime folder without bus",
         65534,
         Session{"x11", ":0"},
         {},
         run.File("empty"),
         {"XDG_RUNTIME_DIR=" + run.File("empty/65534"), "DISPLAY=:0"}},
        // What the user's systemd manager holds comes first, variable by variable.
        {"manager with the whole session", 65534, Session{"x11", ":7"}, managerSession, run.Path(),
         managerSession},
        {"manager with the X11 display of a Wayland session",
         65534,
         Session{"wayland", ""},
         {"DISPLAY=:0", "XAUTHORITY=/run/user/65534/.mutter-Xwaylandauth.Q1"},
         run.Path(),
         {session, "WAYLAND_DISPLAY=wayland-0", bus, "DISPLAY=:0",
          "XAUTHORITY=/run/user/65534/.mutter-Xwaylandauth.Q1"}},
        {"manager without a logind session", 65534, std::nullopt, {"DISPLAY=:3"}, run.Path(), {"DISPLAY=:3"}},
        {"manager entries that are not taken",
         65534,
         Session{"x11", ":7"},
         {"LD_PRELOAD=/tmp/x.so", "PATH=/tmp", "HOME=/root", "DISPLAY=:1\nLD_PRELOAD=/tmp/x.so",
          "XAUTHORITY="},
         run.Path(),
         {session, "DISPLAY=:7", bus}},
    };
    // The whole list is compared, so a variable that slips through, such as LD_PRELOAD from the
    // manager, fails the row as surely as a missing one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Variables expected = account;
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(Sorted(CChildEnvironment::ForUser(c.uid, c.session, c.manager, c.root)), Sorted(expected));
    }
    // A runtime folder that is not the user's own is not handed on.
    const Variables other = CChildEnvironment::ForUser(65533, Session{"x11", ":0"}, {}, run.Path());
    // rfind with position 0 matches only at the start of the string, so this counts the variables
    // with that name.
    EXPECT_EQ(std::count_if(other.begin(), other.end(),
                            [](const std::string& v) { return v.rfind("XDG_RUNTIME_DIR=", 0) == 0; }),
              0);
}
