#pragma once

#include "platform/CConsoleUser.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The environment of a program the service starts ("NAME=value" each), built for that
// program: nothing of the service's own environment (which may hold secrets, and names
// root's home) is passed on.
class CChildEnvironment {
public:
    // For a tool that runs as the service's own user (root): HOME, USER, LOGNAME and SHELL
    // from that user's account, a standard PATH and LANG.
    static std::vector<std::string> ForService();

    // For a program that runs as the user `uid`: HOME, USER, LOGNAME and SHELL from the
    // user's account, a standard PATH and LANG, and what a program in the user's
    // graphical session needs. Each of those session variables (CUserManager) is taken
    // from `manager`, the entries the user's systemd user manager holds, when it has that
    // variable; else from the logind session: XDG_RUNTIME_DIR (when the user's folder
    // under `runtimeRoot` exists), DISPLAY or WAYLAND_DISPLAY, and DBUS_SESSION_BUS_ADDRESS
    // (when the bus socket in that folder exists); without a session, none of these.
    static std::vector<std::string> ForUser(uint32_t uid, const std::optional<CConsoleUser::Session>& session,
                                            const std::vector<std::string>& manager = {},
                                            const std::string& runtimeRoot = "/run/user");

    // The service's own locale (its LANG); "C" when that is unset or no locale name.
    static std::string ServiceLocale();
};

} // namespace platform
