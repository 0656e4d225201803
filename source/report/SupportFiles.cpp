#include "report/SupportFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace SupportFiles {
namespace {

std::runtime_error Failure(const std::string& what, const std::string& path, int error) {
    return std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

// Opened without following a link and without blocking on a FIFO; only a regular file is
// kept, back in blocking mode.
platform::CFileDescriptor OpenRegular(const std::string& path, int flags, mode_t mode, int& error) {
    platform::CFileDescriptor file(open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode));
    error = errno;
    if (!file.IsOpen())
        return file;
    struct stat info {};
    if (fstat(file.Get(), &info) != 0) {
        error = errno;
        return platform::CFileDescriptor();
    }
    if (!S_ISREG(info.st_mode)) {
        error = EINVAL;
        return platform::CFileDescriptor();
    }
    const int status = fcntl(file.Get(), F_GETFL);
    if (status >= 0)
        fcntl(file.Get(), F_SETFL, status & ~O_NONBLOCK);
    return file;
}

} // namespace

platform::CFileDescriptor CreateForWriting(const std::string& path) {
    int error = 0;
    platform::CFileDescriptor file = OpenRegular(path, O_WRONLY | O_CREAT, 0600, error);
    if (!file.IsOpen())
        throw Failure("cannot create", path, error);
    // An older file keeps its mode through O_CREAT: set it, then empty the file.
    if (fchmod(file.Get(), 0600) != 0 || ftruncate(file.Get(), 0) != 0)
        throw Failure("cannot prepare", path, errno);
    return file;
}

void WriteAll(int fd, const std::string& path, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Failure("cannot write", path, errno);
        done += static_cast<size_t>(n);
    }
}

CAnnouncedFile::CAnnouncedFile(const std::string& path, uint64_t maxSize, ePart part) {
    if (path.empty())
        return;
    int error = 0;
    m_file = OpenRegular(path, O_RDONLY, 0, error);
    struct stat info {};
    if (!m_file.IsOpen() || fstat(m_file.Get(), &info) != 0 || info.st_size <= 0)
        return;
    const uint64_t fileSize = static_cast<uint64_t>(info.st_size);
    m_size = std::min(fileSize, maxSize);
    if (part == eTail && m_size < fileSize)
        StartAtLine(fileSize);
}

// The tail begins at the first line start at or after the cut, looked for within one block;
// without a line break there it begins where the cut falls.
void CAnnouncedFile::StartAtLine(uint64_t fileSize) {
    const uint64_t cut = fileSize - m_size; // at least 1
    std::vector<char> block(static_cast<size_t>(std::min<uint64_t>(m_size + 1, cBlockSize)));
    ssize_t n = 0;
    do
        n = pread(m_file.Get(), block.data(), block.size(), static_cast<off_t>(cut - 1));
    while (n < 0 && errno == EINTR);
    m_start = cut;
    if (n <= 0)
        return;
    const auto lineEnd = std::find(block.begin(), block.begin() + n, '\n');
    if (lineEnd == block.begin() + n)
        return;
    const uint64_t skip = static_cast<uint64_t>(lineEnd - block.begin());
    m_start += skip;
    m_size -= skip;
}

void CAnnouncedFile::Copy(const Sink& sink) const {
    std::vector<char> block(cBlockSize);
    uint64_t done = 0;
    while (done < m_size && m_file.IsOpen()) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(m_size - done, block.size()));
        const ssize_t n = pread(m_file.Get(), block.data(), want, static_cast<off_t>(m_start + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the file shrank (or cannot be read any more)
        sink(block.data(), static_cast<size_t>(n));
        done += static_cast<uint64_t>(n);
    }
    std::fill(block.begin(), block.end(), ' ');
    while (done < m_size) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(m_size - done, block.size()));
        sink(block.data(), n);
        done += n;
    }
}

} // namespace SupportFiles
