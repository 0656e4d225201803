#include "log/CLogFile.h"

#include "log/debug.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

FILE* CLogFile::logfile = nullptr;

namespace {
// Serialises Open and Rotate against each other; debug has its own lock.
std::mutex g_fileLock;
} // namespace

FILE* CLogFile::OpenForAppend(const std::string& path) {
    // The service runs as root: never follow a link planted at the log's path.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    FILE* stream = fd < 0 ? nullptr : fdopen(fd, "a");
    if (!stream) {
        // From here on the service logs nothing, so this is the one place to say why.
        int error = errno;
        if (fd >= 0)
            close(fd);
        std::fprintf(stderr, "vorlixnetsvc: cannot open the log file %s (%s); logging stops\n", path.c_str(),
                     std::strerror(error));
    }
    return stream;
}

void CLogFile::Open(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(g_fileLock);
        FILE* previous = logfile;
        logfile = OpenForAppend(path);
        replace_debug_file(logfile, previous);
    }
    debug("--- vorlix Network Service %s logfile opened ---\n", ServiceVersion());
}

void CLogFile::Rotate(const std::string& current, const std::string& previous) {
    {
        std::lock_guard<std::mutex> lock(g_fileLock);
        std::remove(previous.c_str());
        std::rename(current.c_str(), previous.c_str());
        FILE* old = logfile;
        logfile = OpenForAppend(current);
        replace_debug_file(logfile, old);
    }
    debug("--- vorlix Network Service %s logfile rotated ---\n", ServiceVersion());
}
