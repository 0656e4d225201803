/*
 * Builds throwaway network namespaces and veth pairs by running ip commands through a shell, and
 * takes them down again in destructors. Setup steps go through MustRun, which throws on a nonzero
 * exit status, while cleanup calls RunCommand and ignores the result. Run and Exec leave the
 * calling thread in its own namespace: one works on a short-lived thread that has called Enter,
 * the other in a child process. VethPair and NamespaceProcessesEnd hold a pointer or reference to
 * their namespaces, which must outlive them.
 */
#include "support/NetNamespace.h"

#include "support/ServiceProcess.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vxtest {
namespace {

// Shared by namespaces and veth pairs; atomic, so objects made on different threads still get
// different numbers.
std::atomic<int> g_counter{0};

// Pid 4321, kind 'a' and k 7 give "vx4321a7". Keep the parts short: Linux allows 15 characters in
// an interface name.
std::string UniqueName(char kind, int k) {
    return "vx" + std::to_string(getpid()) + kind + std::to_string(k);
}

void MustRun(const std::string& command) {
    int status = 0;
    // Folding standard error into the output puts the tool's own message in the exception text.
    std::string out = RunCommand(command + " 2>&1", &status);
    if (status != 0)
        throw std::runtime_error("command failed: " + command + ": " + out);
}

// The line with its first "%s" replaced by the interface name.
std::string WithName(std::string line, const std::string& name) {
    auto at = line.find("%s");
    if (at != std::string::npos)
        line.replace(at, 2, name);
    return line;
}

std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

// A name already taken was left by a dead process that had our pid (one killed before its
// destructors ran): nothing living owns it, so it is removed first.
NetNamespace::NetNamespace() : m_name(UniqueName('n', g_counter++)) {
    RunCommand("ip netns del " + m_name + " 2>/dev/null");
    MustRun("ip netns add " + m_name);
    MustRun("ip -n " + m_name + " link set lo up");
}

NetNamespace::~NetNamespace() {
    RunCommand("ip netns del " + m_name + " 2>/dev/null");
}

bool NetNamespace::Enter() const {
    int fd = open(("/run/netns/" + m_name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // setns moves the calling thread alone, and the descriptor is not needed once the switch is
    // done.
    const bool entered = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    return entered;
}

void NetNamespace::Run(const std::function<void()>& fn) const {
    std::string failure;
    std::thread worker([&] {
        if (!Enter()) {
            failure = "cannot enter namespace " + m_name;
            return;
        }
        fn();
    });
    // The worker writes failure through a reference, so it may be read only after the join. An
    // exception that leaves fn would end the whole process, because nothing on the worker catches
    // it.
    worker.join();
    if (!failure.empty())
        throw std::runtime_error(failure);
}

int NetNamespace::Socket(int domain, int type, int protocol) const {
    int fd = -1;
    // A failed socket call leaves -1 in fd, whereas a namespace that cannot be entered makes Run
    // throw.
    Run([&] { fd = socket(domain, type | SOCK_CLOEXEC, protocol); });
    return fd;
}

std::string NetNamespace::Exec(const std::string& command, int* status) const {
    // The command is wrapped in single quotes, so it must not contain one itself.
    return RunCommand(ExecPrefix() + "sh -c '" + command + "'", status);
}

NamespaceProcessesEnd::~NamespaceProcessesEnd() {
    std::vector<pid_t> running;
    std::istringstream pids(RunCommand("ip netns pids " + m_ns.Name()));
    pid_t pid = 0;
    while (pids >> pid) {
        running.push_back(pid);
        // All processes get SIGTERM before the first wait, so they shut down side by side; the
        // five seconds are then counted for each in turn.
        kill(pid, SIGTERM);
    }
    for (pid_t each : running)
        if (!WaitUntil([each] { return !ProcessRunning(each); }, std::chrono::seconds(5),
                       std::chrono::milliseconds(20)))
            kill(each, SIGKILL);
}

VethPair::VethPair(const NetNamespace* near, const NetNamespace* far) : m_nearNs(near), m_farNs(far) {
    int k = g_counter++;
    m_near = UniqueName('a', k);
    m_far = UniqueName('b', k);
    RunCommand("ip link del " + m_near + " 2>/dev/null; ip link del " + m_far + " 2>/dev/null");
    MustRun("ip link add " + m_near + " type veth peer name " + m_far);
    if (near)
        MustRun("ip link set " + m_near + " netns " + near->Name());
    if (far)
        MustRun("ip link set " + m_far + " netns " + far->Name());
    // An end that was moved can be reached only through its new namespace, hence the prefix.
    // Bringing it up must follow the move, which takes an interface down.
    MustRun(Prefix(near) + "link set " + m_near + " up");
    MustRun(Prefix(far) + "link set " + m_far + " up");
}

VethPair::~VethPair() {
    // Deleting one end of a veth pair removes the other too, wherever it is.
    RunCommand(Prefix(m_nearNs) + "link del " + m_near + " 2>/dev/null");
}

std::string VethPair::Prefix(const NetNamespace* ns) const {
    return ns ? "ip -n " + ns->Name() + " " : std::string("ip ");
}

std::string VethPair::Mac(const NetNamespace* ns, const std::string& name) const {
    std::string path = "/sys/class/net/" + name + "/address";
    if (!ns)
        return Trim(ReadFile(path));
    // The file is read by a command inside the namespace, since /sys/class/net lists the
    // interfaces of the namespace it was mounted for.
    return Trim(ns->Exec("cat " + path));
}

std::string VethPair::NearMac() const {
    return Mac(m_nearNs, m_near);
}
std::string VethPair::FarMac() const {
    return Mac(m_farNs, m_far);
}

void VethPair::NearIp(const std::string& args) const {
    MustRun(Prefix(m_nearNs) + WithName(args, m_near));
}

void VethPair::FarIp(const std::string& args) const {
    MustRun(Prefix(m_farNs) + WithName(args, m_far));
}

} // namespace vxtest
