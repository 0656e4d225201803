#pragma once

#include "platform/CFileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// File access of the support document. The service runs as root: it never opens a support
// file or an input file through a symbolic link, nor anything but a regular file (a FIFO
// planted at the path would block it), and the support files it writes are its own (mode
// 0600).
namespace SupportFiles {

// Creates or truncates a support file for writing, mode 0600. Throws std::runtime_error,
// naming the path and the reason, when that fails.
platform::CFileDescriptor CreateForWriting(const std::string& path);
// Writes every byte; throws std::runtime_error when that fails.
void WriteAll(int fd, const std::string& path, const std::string& bytes);

// An input file of the archive, measured when it is opened. Its member announces that
// size, and Copy delivers exactly that many bytes whatever happens to the file meanwhile:
// a file that grows is cut at the size, one that shrinks is padded with blanks (blanks
// keep text and XML members well-formed). A missing path, a link or anything but a
// regular file counts as an empty file; a file larger than `maxSize` is announced and
// copied only that far.
class CAnnouncedFile {
public:
    typedef std::function<void(const char* data, size_t size)> Sink;
    static constexpr size_t cBlockSize = 65536;

    explicit CAnnouncedFile(const std::string& path, uint64_t maxSize = UINT64_MAX);

    uint64_t Size() const { return m_size; }
    void Copy(const Sink& sink) const;

private:
    platform::CFileDescriptor m_file;
    uint64_t m_size = 0;
};

} // namespace SupportFiles
