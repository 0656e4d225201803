#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>

// What /proc tells about a process, for benchmarks.
namespace vxtest {

// Seconds of user and system time of a process; 0 when it is gone.
inline double ProcessCpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::stoull(field);
        if (i == 15)
            system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One line of a process's status file ("VmHWM:   1234 kB"); "<name>: ?" when it has none.
inline std::string ProcessStatusLine(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return line;
    return name + ": ?";
}

// The KiB of such a line ("VmHWM", "VmRSS"); -1 when it has none.
inline long ProcessStatusKib(pid_t pid, const std::string& name) {
    const std::string line = ProcessStatusLine(pid, name);
    return line.find('?') == std::string::npos ? std::atol(line.c_str() + name.size() + 1) : -1;
}

} // namespace vxtest
