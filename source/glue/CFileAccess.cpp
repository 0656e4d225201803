#include "glue/CFileAccess.h"

#include "platform/CFileDescriptor.h"

#include <cstdio>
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

// Opens for writing with the extra flags (never through a link), writes the content whole.
bool WriteFile(const std::string& path, int flags, const std::string& content) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | flags, 0644);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, content);
    return close(fd) == 0 && ok;
}

} // namespace

bool CFileAccess::ReadWhole(const std::string& path, size_t cap, std::string& out) {
    platform::CFileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!file.IsOpen())
        return false;
    const int fd = file.Get();
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) <= cap;
    std::string text;
    char block[4096];
    while (ok) {
        ssize_t n = read(fd, block, sizeof block);
        if (n < 0 || text.size() + static_cast<size_t>(n) > cap)
            ok = false;
        else if (n == 0)
            break;
        else
            text.append(block, static_cast<size_t>(n));
    }
    if (ok)
        out = std::move(text);
    return ok;
}

bool CFileAccess::ReplaceWhole(const std::string& path, const std::string& content) {
    std::string temporary = path + ".tmp";
    unlink(temporary.c_str());
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, content) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    unlink(temporary.c_str());
    return false;
}

bool CFileAccess::Overwrite(const std::string& path, const std::string& content) {
    return WriteFile(path, O_TRUNC, content);
}

bool CFileAccess::Append(const std::string& path, const std::string& content) {
    return WriteFile(path, O_APPEND, content);
}
