#pragma once

#include <string>

namespace platform {

// Writes all of `content` to the descriptor, going on after an interrupted write; false
// on an error.
bool WriteAll(int fd, const std::string& content);

// Replaces the file through a new temporary file of an unpredictable name beside it and a
// rename: a reader never sees a half-written file, and nothing planted at the path (a
// link, a FIFO, a hard link to another file) is ever opened. The file gets mode 0644.
// False when that failed; the file is then as it was.
bool ReplaceWholeFile(const std::string& path, const std::string& content);

} // namespace platform
