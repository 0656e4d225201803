/*
 * Determines which user is active at the machine's console and what a user's login session looks
 * like. Query asks logind for the active user of seat0 and, only without an answer, matches login
 * records against the active terminal and then against local displays. The lookups come in as a
 * Sources bundle of callables, so the decision itself touches no system state. ActiveSession
 * stands apart from this and reads type and display from libsystemd for a given uid.
 */
#include "platform/CConsoleUser.h"

#include "platform/CFileDescriptor.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <set>
#include <systemd/sd-login.h>
#include <unistd.h>
#include <utmpx.h>

namespace platform {
namespace {

std::optional<uint32_t> FromLogind() {
    uid_t uid = 0;
    if (sd_seat_get_active("seat0", nullptr, &uid) < 0)
        return std::nullopt;
    return static_cast<uint32_t>(uid);
}

// The text "tty2" with its newline gives "tty2"; a file that cannot be opened or read gives an
// empty name, which FromLogins takes as unknown.
std::string ActiveTerminal() {
    CFileDescriptor fd(open("/sys/class/tty/tty0/active", O_RDONLY | O_CLOEXEC));
    char text[64] = {};
    ssize_t got = fd.IsOpen() ? read(fd.Get(), text, sizeof text - 1) : -1;
    std::string name(text, got > 0 ? static_cast<size_t>(got) : 0);
    return name.substr(0, name.find_first_of(" \n"));
}

std::vector<CConsoleUser::Login> Logins() {
    std::vector<CConsoleUser::Login> logins;
    // Rewinds a read position shared by the whole process, so two threads must not walk the
    // records at once.
    setutxent();
    while (const utmpx* record = getutxent()) {
        if (record->ut_type != USER_PROCESS)
            continue;
        // These fields have no terminator when the text fills them, hence strnlen with the field's
        // size.
        logins.push_back({std::string(record->ut_user, strnlen(record->ut_user, sizeof record->ut_user)),
                          std::string(record->ut_line, strnlen(record->ut_line, sizeof record->ut_line))});
    }
    endutxent();
    return logins;
}

std::optional<uint32_t> UidOf(const std::string& name) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return static_cast<uint32_t>(found->pw_uid);
}

// ":0", ":1" and so on: a display of this machine.
bool IsLocalDisplay(const std::string& line) {
    // ":0" and ":12" pass; ":", ":0.0" and "host:0" do not.
    return line.size() >= 2 && line[0] == ':' && line.find_first_not_of("0123456789", 1) == std::string::npos;
}

std::optional<uint32_t> FromLogins(const CConsoleUser::Sources& sources) {
    const std::vector<CConsoleUser::Login> logins =
        sources.logins ? sources.logins() : std::vector<CConsoleUser::Login>();
    const std::string active = sources.activeTerminal ? sources.activeTerminal() : std::string();
    if (!active.empty()) {
        // The first record on the active terminal decides alone: if its name has no uid the answer
        // is empty, and displays are not consulted.
        for (const CConsoleUser::Login& login : logins)
            if (login.line == active)
                return sources.uidOf(login.user);
    }
    // A set, so one user on both :0 and :1 counts once. Two different users leave no answer rather
    // than an arbitrary pick.
    std::set<uint32_t> displayUsers;
    for (const CConsoleUser::Login& login : logins)
        if (IsLocalDisplay(login.line))
            if (std::optional<uint32_t> uid = sources.uidOf(login.user))
                displayUsers.insert(*uid);
    if (displayUsers.size() == 1)
        return *displayUsers.begin();
    return std::nullopt;
}

// The text libsystemd handed out, which is ours to free; empty for none.
std::string Taken(char* text) {
    std::string taken = text ? text : "";
    free(text);
    return taken;
}

bool IsGraphical(const CConsoleUser::Session& session) {
    return session.type == "x11" || session.type == "wayland" || session.type == "mir" ||
           !session.display.empty();
}

} // namespace

std::optional<CConsoleUser::Session> CConsoleUser::ActiveSession(uint32_t uid) {
    char** ids = nullptr;
    // The 1 restricts the list to active sessions. On failure the count is negative, both loops
    // are skipped and the result is empty.
    const int count = sd_uid_get_sessions(static_cast<uid_t>(uid), 1, &ids);
    std::optional<Session> chosen;
    for (int i = 0; i < count && ids && ids[i]; ++i) {
        Session session;
        char* text = nullptr;
        if (sd_session_get_type(ids[i], &text) >= 0)
            session.type = Taken(text);
        text = nullptr;
        if (sd_session_get_display(ids[i], &text) >= 0)
            session.display = Taken(text);
        // The first session stands unless it is not graphical and a later one is: tty, x11,
        // wayland gives x11.
        if (!chosen || (!IsGraphical(*chosen) && IsGraphical(session)))
            chosen = session;
    }
    // libsystemd allocates each string as well as the array, so both are freed.
    for (int i = 0; i < count && ids && ids[i]; ++i)
        free(ids[i]);
    free(ids);
    return chosen;
}

CConsoleUser::Sources CConsoleUser::SystemSources() {
    return Sources{FromLogind, ActiveTerminal, Logins, UidOf};
}

std::optional<uint32_t> CConsoleUser::Query() {
    return Query(SystemSources());
}

std::optional<uint32_t> CConsoleUser::Query(const Sources& sources) {
    if (sources.logind)
        if (std::optional<uint32_t> uid = sources.logind())
            return uid;
    // FromLogins calls uidOf without a check, while the other sources may be empty.
    if (!sources.uidOf)
        return std::nullopt;
    return FromLogins(sources);
}

} // namespace platform
