#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vxtest {

class NetNamespace;

// A program started for a test (normally the real vorlixnetsvc), inside a network
// namespace of the test's own so that its fixed port collides with nothing, in a working
// directory given by the test. Standard output and error go to "stdout.txt" there. The
// process is killed, if still running, when the object goes.
class ServiceProcess {
public:
    ServiceProcess(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workdir, const NetNamespace* ns);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    void Signal(int sig) const;
    // Waits for the process to end; true when it did within the time. The raw wait
    // status is then available from Status().
    bool Wait(std::chrono::milliseconds limit);
    bool Running();
    int Status() const { return m_status; }
    std::string Output() const;

private:
    std::string m_workdir;
    pid_t m_pid = -1;
    int m_status = -1;
};

// True while the process exists and has not ended: a zombie that nobody reaps (its parent
// has gone too) has ended.
bool ProcessRunning(pid_t pid);

// A field of the process's /proc status counted in kB ("VmRSS", "VmHWM"); 0 when the
// process or the field is not there.
long StatusKb(pid_t pid, const std::string& field);

// Path of a program built by this project ($VX_BUILD_DIR/<relative>).
std::string BuiltProgram(const std::string& relative);

} // namespace vxtest
