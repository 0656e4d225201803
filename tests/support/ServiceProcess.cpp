/*
 * Starts a program with fork and exec, follows it until it ends, and reads facts about processes
 * from /proc. The state shared by the methods is m_status: it stays -1 until Running reaps the
 * child and stores the raw wait status. Wait and the destructor both go through Running, so the
 * child is reaped in one place.
 */
#include "support/ServiceProcess.h"

#include "support/NetNamespace.h"
#include "support/TempDir.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vxtest {

ServiceProcess::ServiceProcess(const std::string& program, const std::vector<std::string>& args,
                               const std::string& workdir, const NetNamespace* ns)
    : m_workdir(workdir) {
    std::vector<std::string> argv;
    if (ns) {
        // "ip netns exec" replaces itself with the program instead of forking, so m_pid is the
        // program's own pid and signals reach it directly.
        argv = {"ip", "netns", "exec", ns->Name()};
    }
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    // These pointers refer into argv, which must not change from here until the exec.
    std::vector<char*> raw;
    for (auto& a : argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    std::string out = workdir + "/stdout.txt";

    m_pid = fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        // Opened before chdir, so that a relative workdir is resolved once, from the parent's
        // directory.
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        if (chdir(workdir.c_str()) != 0)
            _exit(126);
        execvp(raw[0], raw.data());
        // _exit skips the exit handlers and the buffered output that the child inherited from the
        // test process.
        _exit(127);
    }
}

ServiceProcess::~ServiceProcess() {
    if (Running()) {
        Signal(SIGKILL);
        Wait(std::chrono::seconds(5));
    }
}

void ServiceProcess::Signal(int sig) const {
    if (m_pid > 0)
        kill(m_pid, sig);
}

bool ServiceProcess::Running() {
    // After the child is reaped its pid may be given to another process, so waitpid is not called
    // again.
    if (m_pid <= 0 || m_status != -1)
        return false;
    int status = 0;
    pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
        m_status = status;
        return false;
    }
    return r == 0;
}

bool ServiceProcess::Wait(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The state is checked before the deadline, so a limit of zero still notices a process that
    // has already ended.
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_status != -1;
}

std::string ServiceProcess::Output() const {
    return ReadFile(m_workdir + "/stdout.txt");
}

bool ProcessRunning(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself hold spaces or ')', so the last ')' is
    // the one that counts. In "12 (a b) Z 1" the state letter is two characters after it. A
    // process that is gone gives empty text and so false.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && stat.compare(close + 2, 1, "Z") != 0;
}

long StatusKb(pid_t pid, const std::string& field) {
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("\n" + field + ":");
    // The match begins at the newline before the name, so for "VmRSS" the number is looked for 5 +
    // 2 characters on, past newline, name and colon. atol skips the blanks and stops at the unit.
    return at == std::string::npos ? 0 : std::atol(status.c_str() + at + field.size() + 2);
}

std::string BuiltProgram(const std::string& relative) {
    const char* dir = std::getenv("VX_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/" + relative;
}

} // namespace vxtest
