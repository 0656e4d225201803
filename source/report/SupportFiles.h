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
// regular file counts as an empty file. A file larger than `maxSize` is announced and
// copied only that far from its start (eHead), or only its last `maxSize` bytes (eTail,
// for logs: then from the first line start within the first block of that tail, if any).
class CAnnouncedFile {
public:
    typedef std::function<void(const char* data, size_t size)> Sink;
    static constexpr size_t cBlockSize = 65536;
    enum ePart { eHead, eTail };

    explicit CAnnouncedFile(const std::string& path, uint64_t maxSize = UINT64_MAX, ePart part = eHead);

    uint64_t Size() const { return m_size; }
    void Copy(const Sink& sink) const;

private:
    void StartAtLine(uint64_t fileSize);

    platform::CFileDescriptor m_file;
    uint64_t m_start = 0;
    uint64_t m_size = 0;
};

} // namespace SupportFiles
