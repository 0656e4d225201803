#pragma once

#include <cstddef>
#include <string>

// File access of the hub's own files. The service runs as root and writes at fixed
// paths, so no write follows a symbolic link planted there.
class CFileAccess {
public:
    // Reads a whole regular file of at most `cap` bytes; false otherwise, with errno set
    // (ENOENT: there is no such file).
    static bool ReadWhole(const std::string& path, size_t cap, std::string& out);
    // Replaces the file through a new temporary file of an unpredictable name beside it
    // and a rename: a reader never sees a half-written file, and nothing planted at the
    // path (a link, a FIFO, a hard link to another file) is ever opened. Files in folders
    // that other users can write go only this way. False when that failed.
    static bool ReplaceWhole(const std::string& path, const std::string& content);
    // Appends to the file, creating it when missing; false on failure.
    static bool Append(const std::string& path, const std::string& content);
};
