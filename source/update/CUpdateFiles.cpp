/*
 * Opens, reads and writes regular files and vets the names from which their paths are built. The
 * file functions examine the opened descriptor with fstat rather than the path, so the object
 * checked is the object used. ReadRegularFile builds on OpenRegularFile; StaysBelow and IsSafeName
 * are separate checks for a caller to make before it joins a name to a folder.
 */
#include "update/CUpdateFiles.h"

#include "platform/CFileDescriptor.h"
#include "platform/FileWrite.h"

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = boost::filesystem;

platform::CFileDescriptor CUpdateFiles::OpenRegularFile(const std::string& path, bool noFollow,
                                                        uint64_t& size) {
    // Non-blocking, so that a FIFO at the path cannot hold the caller.
    platform::CFileDescriptor file(
        open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0)));
    struct stat info {};
    if (!file.IsOpen() || fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return platform::CFileDescriptor();
    size = static_cast<uint64_t>(info.st_size);
    return file;
}

bool CUpdateFiles::ReadRegularFile(const std::string& path, size_t cap, std::string& out) {
    uint64_t size = 0;
    // A link at the path is followed here. The size test spares reading a file that is already too
    // large; the loop enforces the cap again.
    platform::CFileDescriptor file = OpenRegularFile(path, false, size);
    if (!file.IsOpen() || size > cap)
        return false;
    std::string text;
    char block[4096];
    for (;;) {
        ssize_t n = read(file.Get(), block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (text.size() + static_cast<size_t>(n) > cap)
            return false; // grew while being read
        text.append(block, static_cast<size_t>(n));
    }
    // out changes only on success; a failure midway leaves the caller's text alone.
    out.swap(text);
    return true;
}

bool CUpdateFiles::WriteNoFollow(const std::string& path, const std::string& content) {
    platform::CFileDescriptor file(
        open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644));
    if (!file.IsOpen())
        return false;
    struct stat info {};
    // O_NOFOLLOW refuses a link, but a device or a FIFO with a reader can still open, hence the
    // type test before writing.
    if (fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return platform::WriteAll(file.Get(), content);
}

bool CUpdateFiles::StaysBelow(const std::string& root, const std::string& relative) {
    const fs::path path(relative);
    if (relative.empty() || path.has_root_path())
        return false;
    for (const fs::path& part : path)
        if (part == "..")
            return false;
    // For "a/b/c" this tests a and a/b under root but not c, which may itself be a link.
    fs::path walked(root);
    const fs::path parent = path.parent_path();
    for (const fs::path& part : parent) {
        if (part == ".")
            continue;
        walked /= part;
        boost::system::error_code ec;
        if (fs::is_symlink(fs::symlink_status(walked, ec)))
            return false;
    }
    return true;
}

bool CUpdateFiles::IsSafeName(const std::string& name) {
    // Both dot names would pass the character test below, so they need their own refusal.
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && c != '+' && c != '-' && c != '.' && c != '_')
            return false;
    }
    return true;
}
