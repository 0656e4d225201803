#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// The user logged in at the machine's console: the active session of seat0 as
// systemd-logind reports it, or else the first login on the local display or a
// console terminal in the utmp records. Empty when nobody is logged in there.
class CConsoleUser {
public:
    static std::optional<uint32_t> Query();
};

} // namespace platform
