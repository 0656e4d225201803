#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A user's systemd user manager and the environment it hands the programs of that user's
// session: where a desktop records its graphical session (DISPLAY, WAYLAND_DISPLAY,
// XAUTHORITY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR).
//
// The manager is asked over the user's bus (RUNTIME/UID/bus), which admits only that user.
// The service does not speak to that bus itself: it runs the helper program
// "vorlixnetsvc-userenv" as the user (its groups, gid and uid set before exec, in a session
// of its own, with an empty environment and a time limit that ends its process group).
// So the question is asked with the user's credentials only, a peer the user controls
// never talks to a process of root, and the service reads no more than a few lines of
// text from it, which it checks again.
class CUserManager {
public:
    // The helper's file name; it lies in the folder of the service's own program.
    static constexpr const char* kHelperName = "vorlixnetsvc-userenv";
    // What a value of a session variable may be at most.
    static constexpr size_t kMaxValueLength = 4096;

    // The graphical-session variables, in the order they are listed above.
    static const std::vector<std::string>& SessionVariableNames();
    // The entries ("NAME=value") of `environment` that set a session variable to a value
    // without control characters, at most kMaxValueLength long and not empty; the first
    // one of each name counts.
    static std::vector<std::string> SessionVariables(const std::vector<std::string>& environment);

    // Reads the Environment property of the manager (org.freedesktop.systemd1.Manager) on
    // the bus at `address` in this process, with this process's credentials, waiting at
    // most `limit`. None when the bus cannot be reached, the call fails or time runs out.
    // The helper's own work; the service uses SessionEnvironment.
    static std::optional<std::vector<std::string>> ReadEnvironment(const std::string& address,
                                                                   std::chrono::milliseconds limit);

    struct QueryOptions {
        std::string helper;                    // empty: DefaultHelper()
        std::string runtimeRoot = "/run/user"; // the user's bus is RUNTIME/UID/bus
        std::chrono::milliseconds limit{1000}; // the whole question, the helper's start included
    };
    // The session variables that user `uid`'s manager holds (SessionVariables of its
    // environment), asked as that user through the helper. None, with `failure` telling
    // why, when the user has no bus, the helper is missing or not root's alone, or the
    // helper gave no answer in time. Blocks the calling thread up to the limit.
    static std::optional<std::vector<std::string>> SessionEnvironment(uint32_t uid, std::string& failure,
                                                                      const QueryOptions& options);
    static std::optional<std::vector<std::string>> SessionEnvironment(uint32_t uid, std::string& failure) {
        return SessionEnvironment(uid, failure, QueryOptions());
    }

    // The helper beside the running program.
    static std::string DefaultHelper();
    // A D-Bus address "unix:path=PATH" with PATH escaped as addresses require.
    static std::string UnixAddress(const std::string& path);
};

} // namespace platform
