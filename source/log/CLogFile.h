#pragma once

#include <cstdio>
#include <string>

// Moves the log from standard output into a file and rotates that file.
class CLogFile {
public:
    // Opens the file for appending and makes it the log stream (null when the open
    // failed: the service then logs nothing more, and says so once on standard error).
    static void Open(const std::string& path);
    // current -> previous (replacing it), then a new current file.
    static void Rotate(const std::string& current, const std::string& previous);

private:
    static FILE* OpenForAppend(const std::string& path);
    static FILE* logfile;
};
