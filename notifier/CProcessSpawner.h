#pragma once

#include <string>
#include <sys/types.h>

// Starts a program as a new process with no arguments (argument 0 is its path) and the
// notifier's environment, through posix_spawn: no shell ever sees the path. The new
// process is not waited for.
class CProcessSpawner {
public:
    // The new process's id, or -1 with errno set when it could not be started.
    static pid_t Start(const std::string& program);
};
