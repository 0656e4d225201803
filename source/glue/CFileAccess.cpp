/*
 * Reads files whole under a size cap through a raw descriptor, leaves replacing and the write loop
 * to the platform helpers, and keeps no state between calls.
 */
#include "glue/CFileAccess.h"

#include "platform/CFileDescriptor.h"
#include "platform/FileWrite.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool CFileAccess::ReadWhole(const std::string& path, size_t cap, std::string& out) {
    // Non-blocking, so that a FIFO planted at the path cannot hold the caller.
    platform::CFileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file.IsOpen())
        return false;
    const int fd = file.Get();
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return false;
    // Tested on the open descriptor rather than the path, so the file checked is the one read.
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return false;
    }
    if (static_cast<size_t>(info.st_size) > cap) {
        errno = EFBIG;
        return false;
    }
    std::string text;
    char block[4096];
    for (;;) {
        ssize_t n = read(fd, block, sizeof block);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        // The file may grow after fstat, so the cap is enforced again: with a cap of 5000, 4096
        // bytes pass, but 1000 more make 5096 and fail.
        if (text.size() + static_cast<size_t>(n) > cap) {
            errno = EFBIG;
            return false;
        }
        text.append(block, static_cast<size_t>(n));
    }
    // Assigned only on success; a failed read leaves the caller's string untouched.
    out = std::move(text);
    return true;
}

bool CFileAccess::ReplaceWhole(const std::string& path, const std::string& content) {
    return platform::ReplaceWholeFile(path, content);
}

bool CFileAccess::Append(const std::string& path, const std::string& content) {
    // Never through a link planted at the path.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = platform::WriteAll(fd, content);
    // Close comes first so the descriptor is released even after a failed write.
    return close(fd) == 0 && ok;
}
