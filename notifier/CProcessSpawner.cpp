/*
 * Launches a program through posix_spawn with signal settings of its own. Start prepares the
 * attributes first and gives up before any process exists if that fails. The posix_spawn functions
 * return their error number instead of setting errno, so Start copies it there for its callers.
 */
#include "notifier/CProcessSpawner.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <vector>

extern char** environ;

namespace {

// Owns a posix_spawnattr_t.
class CSpawnAttributes {
public:
    CSpawnAttributes() { m_iError = posix_spawnattr_init(&m_Attributes); }
    ~CSpawnAttributes() {
        // Only attributes that were initialised may be destroyed.
        if (m_iError == 0)
            posix_spawnattr_destroy(&m_Attributes);
    }
    CSpawnAttributes(const CSpawnAttributes&) = delete;
    CSpawnAttributes& operator=(const CSpawnAttributes&) = delete;

    // The child starts with no signal blocked and every signal at its default action,
    // whatever the toolkit changed in this process.
    int ResetSignals() {
        if (m_iError != 0)
            return m_iError;
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        int error = posix_spawnattr_setsigmask(&m_Attributes, &none);
        if (error == 0)
            error = posix_spawnattr_setsigdefault(&m_Attributes, &all);
        // Without these flags posix_spawn ignores the mask and the default set stored above.
        if (error == 0)
            error = posix_spawnattr_setflags(&m_Attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        return error;
    }
    const posix_spawnattr_t* Get() const { return &m_Attributes; }

private:
    posix_spawnattr_t m_Attributes;
    int m_iError;
};

} // namespace

pid_t CProcessSpawner::Start(const std::string& program) {
    CSpawnAttributes attributes;
    int error = attributes.ResetSignals();
    if (error != 0) {
        errno = error;
        return -1;
    }
    // argv takes writable char pointers, so the path is copied into a buffer that ends in a zero
    // byte.
    std::vector<char> path(program.begin(), program.end());
    path.push_back('\0');
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    error = posix_spawn(&pid, path.data(), nullptr, attributes.Get(), argv, environ);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return pid;
}
