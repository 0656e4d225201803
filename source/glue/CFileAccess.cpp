#include "glue/CFileAccess.h"

#include "platform/CFileDescriptor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool WriteAll(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool CFileAccess::ReadWhole(const std::string& path, size_t cap, std::string& out) {
    // Non-blocking, so that a FIFO planted at the path cannot hold the caller.
    platform::CFileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file.IsOpen())
        return false;
    const int fd = file.Get();
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return false;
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
        if (text.size() + static_cast<size_t>(n) > cap) {
            errno = EFBIG;
            return false;
        }
        text.append(block, static_cast<size_t>(n));
    }
    out = std::move(text);
    return true;
}

bool CFileAccess::ReplaceWhole(const std::string& path, const std::string& content) {
    // A name nobody can guess or plant first, created new (O_EXCL never follows a link or
    // opens what is there), in the same folder so that the rename stays on one file system.
    // The rename replaces whatever was planted at the final path (link, FIFO, hard link to
    // another file) without opening it.
    std::string temporary = path + ".XXXXXX";
    int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, 0644) == 0 && WriteAll(fd, content) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    unlink(temporary.c_str());
    return false;
}

bool CFileAccess::Append(const std::string& path, const std::string& content) {
    // Never through a link planted at the path.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, content);
    return close(fd) == 0 && ok;
}
