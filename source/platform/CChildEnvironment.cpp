/*
 * Builds the variable lists handed to started programs: one from account data for the service's
 * own user, and one that adds session variables for a given user. ForUser collects the logind
 * session's entries in a separate list, lays the manager's entries over it and appends the outcome
 * after the account variables, PATH and LANG, so the overlay works on session entries alone. The
 * service's LANG is the only variable read from its own environment, and it must pass a character
 * check first.
 */
#include "platform/CChildEnvironment.h"

#include "platform/CUserManager.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The standard search paths of Debian's login for root and for users.
const char kServicePath[] = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
const char kUserPath[] = "PATH=/usr/local/bin:/usr/bin:/bin";

struct Account {
    std::string name;
    std::string home;
    std::string shell;
};

// The strings of `found` live in `buffer`, hence the copies into Account before it goes. A missing
// entry is reported as 0 with a null `found`, so both are tested; an entry too long for the buffer
// counts as no account.
std::optional<Account> AccountOf(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return Account{found->pw_name ? found->pw_name : "", found->pw_dir ? found->pw_dir : "",
                   found->pw_shell ? found->pw_shell : ""};
}

// Text that names a display: printable, without blanks, not too long.
bool IsDisplayName(const std::string& text) {
    if (text.empty() || text.size() > 255)
        return false;
    // Bytes above 0x7F fail either way: as a signed char they compare below a blank, as an
    // unsigned one above '~'.
    for (char c : text)
        if (c <= ' ' || c > '~')
            return false;
    return true;
}

// Accepts names such as en_US.UTF-8 or de_DE@euro. A slash is refused, so a LANG that holds a path
// falls back to "C" in ServiceLocale.
bool IsLocaleName(const std::string& text) {
    if (text.empty() || text.size() > 64)
        return false;
    for (char c : text) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && c != '_' && c != '.' && c != '@' && c != '-')
            return false;
    }
    return true;
}

// The entry at `path` itself (a link is not followed) is of this type and, unless any
// owner will do, has this owner.
bool Is(const std::string& path, mode_t type, std::optional<uid_t> owner = std::nullopt) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == type &&
           (!owner || info.st_uid == *owner);
}

void AddSession(std::vector<std::string>& environment, uint32_t uid, const CConsoleUser::Session& session,
                const std::string& runtimeRoot) {
    const std::string runtime = runtimeRoot + "/" + std::to_string(uid);
    // The sockets below are looked for only when this holds. For uid 1000 under /run/user the
    // folder is /run/user/1000, which must be a real directory owned by 1000.
    const bool hasRuntime = Is(runtime, S_IFDIR, static_cast<uid_t>(uid));
    if (hasRuntime)
        environment.push_back("XDG_RUNTIME_DIR=" + runtime);
    if (session.type == "wayland") {
        // logind seldom records a Wayland display; the compositor's first socket serves.
        if (IsDisplayName(session.display))
            environment.push_back("WAYLAND_DISPLAY=" + session.display);
        else if (hasRuntime && Is(runtime + "/wayland-0", S_IFSOCK))
            environment.push_back("WAYLAND_DISPLAY=wayland-0");
    } else if (IsDisplayName(session.display)) {
        // Reached for every type but wayland; a text login with an empty display adds nothing,
        // since IsDisplayName refuses empty text.
        environment.push_back("DISPLAY=" + session.display);
    }
    if (hasRuntime && Is(runtime + "/bus", S_IFSOCK))
        environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + CUserManager::UnixAddress(runtime + "/bus"));
}

std::vector<std::string> AccountVariables(const Account& account) {
    return {"HOME=" + (account.home.empty() ? std::string("/") : account.home), "USER=" + account.name,
            "LOGNAME=" + account.name,
            "SHELL=" + (account.shell.empty() ? std::string("/bin/sh") : account.shell)};
}

// An entry without '=' is its own name: find gives npos and substr then returns it whole.
std::string NameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// The manager's entries take the place of those of the same name.
void Overlay(std::vector<std::string>& session, const std::vector<std::string>& manager) {
    // If two of these entries share a name the later one wins, because the first is in `session`
    // by then.
    for (const std::string& entry : CUserManager::SessionVariables(manager)) {
        bool replaced = false;
        for (std::string& present : session)
            if (NameOf(present) == NameOf(entry)) {
                present = entry;
                replaced = true;
            }
        if (!replaced)
            session.push_back(entry);
    }
}

} // namespace

std::string CChildEnvironment::ServiceLocale() {
    const char* lang = std::getenv("LANG");
    return lang && IsLocaleName(lang) ? lang : "C";
}

std::vector<std::string> CChildEnvironment::ForService() {
    std::vector<std::string> environment{kServicePath, "LANG=" + ServiceLocale()};
    // Without an account entry HOME is still set, to /, while USER, LOGNAME and SHELL are left
    // out.
    const std::optional<Account> account = AccountOf(geteuid());
    const std::vector<std::string> own =
        account ? AccountVariables(*account) : std::vector<std::string>{"HOME=/"};
    environment.insert(environment.end(), own.begin(), own.end());
    return environment;
}

std::vector<std::string> CChildEnvironment::ForUser(uint32_t uid,
                                                    const std::optional<CConsoleUser::Session>& session,
                                                    const std::vector<std::string>& manager,
                                                    const std::string& runtimeRoot) {
    std::vector<std::string> environment;
    if (const std::optional<Account> account = AccountOf(static_cast<uid_t>(uid)))
        environment = AccountVariables(*account);
    environment.push_back(kUserPath);
    environment.push_back("LANG=" + ServiceLocale());
    std::vector<std::string> graphical;
    if (session)
        AddSession(graphical, uid, *session, runtimeRoot);
    // Runs without a session too; the manager's entries are then the only session variables.
    Overlay(graphical, manager);
    environment.insert(environment.end(), graphical.begin(), graphical.end());
    return environment;
}

} // namespace platform
