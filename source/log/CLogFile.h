#pragma once

#include <string>

// Moves the log from standard output into a file and rotates that file.
class CLogFile {
public:
    // Opens the file for appending and makes it the log stream (null when the open
    // failed: the service then logs nothing more, and says so once on standard error).
    // With `previous` given, a write that would take the file past the rotation size of
    // `CLogLimits` first rotates it into `previous`.
    static void Open(const std::string& path, const std::string& previous = "");
    // current -> previous (replacing it), then a new current file.
    static void Rotate(const std::string& current, const std::string& previous);
};
