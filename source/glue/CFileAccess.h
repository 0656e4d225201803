#pragma once

#include <cstddef>
#include <string>

// File access of the hub's own files. The service runs as root and writes at fixed
// paths, so no write follows a symbolic link planted there.
class CFileAccess {
public:
    // Reads a whole regular file of at most `cap` bytes; false otherwise.
    static bool ReadWhole(const std::string& path, size_t cap, std::string& out);
    // Replaces the file's content through a temporary file beside it and a rename, so
    // that a reader never sees a half-written file; false when that failed.
    static bool ReplaceWhole(const std::string& path, const std::string& content);
    // Creates or truncates the file and writes the content into it; false on failure.
    static bool Overwrite(const std::string& path, const std::string& content);
    // Appends to the file, creating it when missing; false on failure.
    static bool Append(const std::string& path, const std::string& content);
};
