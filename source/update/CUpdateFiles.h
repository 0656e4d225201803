#pragma once

#include "platform/CFileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <string>

// File access of the updater in its cache. The service runs as root and the cache lies
// at a configured path: no write follows a symbolic link, a path from a file is used only
// when it stays below the cache without passing through a link, and a reader is never
// held by a FIFO or fed an endless file.
class CUpdateFiles {
public:
    // Largest command-line, product or package-list file read.
    static const size_t kMaxListFileSize = 4 * 1024 * 1024;

    // Reads a whole regular file of at most `cap` bytes; false otherwise.
    static bool ReadRegularFile(const std::string& path, size_t cap, std::string& out);
    // Opens a regular file for reading, with its size; a FIFO at the path cannot hold the
    // caller, and with `noFollow` a symbolic link at the path is refused. Not open when
    // the path is missing or names anything but a regular file.
    static platform::CFileDescriptor OpenRegularFile(const std::string& path, bool noFollow, uint64_t& size);
    // Creates or truncates the file and writes the content, never through a link.
    static bool WriteNoFollow(const std::string& path, const std::string& content);
    // True when `relative` names something below `root`: not empty, not absolute, no ".."
    // component, and no component but the last is a symbolic link.
    static bool StaysBelow(const std::string& root, const std::string& relative);
    // A package name that can be part of a file name: letters, digits and "+-._" only.
    static bool IsSafeName(const std::string& name);
};
