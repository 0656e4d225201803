#include "platform/CConsoleUser.h"

#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <systemd/sd-login.h>
#include <utmpx.h>
#include <vector>

namespace platform {
namespace {

std::optional<uint32_t> FromLogind() {
    uid_t uid = 0;
    if (sd_seat_get_active("seat0", nullptr, &uid) < 0)
        return std::nullopt;
    return static_cast<uint32_t>(uid);
}

bool IsConsoleLine(const char* line) {
    return line[0] == ':' || std::strncmp(line, "tty", 3) == 0 || std::strcmp(line, "console") == 0;
}

std::optional<uint32_t> UidOfName(const std::string& name) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return static_cast<uint32_t>(found->pw_uid);
}

std::optional<uint32_t> FromUtmp() {
    std::optional<uint32_t> uid;
    setutxent();
    while (const utmpx* record = getutxent()) {
        if (record->ut_type != USER_PROCESS)
            continue;
        char line[sizeof record->ut_line + 1] = {};
        std::memcpy(line, record->ut_line, sizeof record->ut_line);
        if (!IsConsoleLine(line))
            continue;
        std::string name(record->ut_user, strnlen(record->ut_user, sizeof record->ut_user));
        uid = UidOfName(name);
        if (uid)
            break;
    }
    endutxent();
    return uid;
}

} // namespace

std::optional<uint32_t> CConsoleUser::Query() {
    if (auto uid = FromLogind())
        return uid;
    return FromUtmp();
}

} // namespace platform
