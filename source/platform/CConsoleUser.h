#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The user logged in at the machine's console: the active session of seat0 as
// systemd-logind reports it. Without logind, the login records (utmp) decide: the login
// on the virtual terminal that is in front (named in /sys/class/tty/tty0/active), or
// else the one user logged in on a local display (":0"); anyone else (remote logins,
// several display users, terminals in the background) is not the console user. Empty
// when nobody is at the console.
class CConsoleUser {
public:
    // One login record: the user's name and the terminal line ("tty2", ":0", "pts/1").
    struct Login {
        std::string user;
        std::string line;
    };

    // Where the answers come from; tests replace them.
    struct Sources {
        std::function<std::optional<uint32_t>()> logind;
        std::function<std::string()> activeTerminal; // "tty2"; empty when unknown
        std::function<std::vector<Login>()> logins;  // the user-process records
        std::function<std::optional<uint32_t>(const std::string&)> uidOf;
    };
    static Sources SystemSources();

    static std::optional<uint32_t> Query();
    static std::optional<uint32_t> Query(const Sources& sources);

    // A login session of a user as logind records it.
    struct Session {
        std::string type;    // "x11", "wayland", "tty", ...
        std::string display; // the X11 display (":0"), or the Wayland one; may be empty
    };
    // The user's active logind session, a graphical one where the user has several; none
    // without logind or without an active session.
    static std::optional<Session> ActiveSession(uint32_t uid);
};

} // namespace platform
