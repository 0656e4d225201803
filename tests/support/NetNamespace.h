#pragma once

#include <functional>
#include <string>

namespace vxtest {

// A network namespace made for one test ("vx<pid>n<k>"), with its loopback up. It is
// deleted, with every interface in it, when the object goes, also when the test fails.
class NetNamespace {
public:
    NetNamespace();
    ~NetNamespace();
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    const std::string& Name() const { return m_name; }

    // Runs fn on a thread that has entered this namespace, and waits for it. Sockets
    // opened there stay in this namespace wherever they are used later.
    void Run(const std::function<void()>& fn) const;
    // Moves the calling thread into this namespace for good (a thread of the test's own,
    // never the main thread); false when it cannot.
    bool Enter() const;
    // socket(2) inside this namespace; -1 on failure.
    int Socket(int domain, int type, int protocol) const;
    // Runs a shell command line inside this namespace; returns its standard output.
    std::string Exec(const std::string& command, int* status = nullptr) const;
    // The prefix that runs a program inside this namespace ("ip netns exec NAME").
    std::string ExecPrefix() const { return "ip netns exec " + m_name + " "; }

private:
    std::string m_name;
};

// Ends, by their ids, every process left in the namespace when it goes (daemons a test
// started there that outlive their parent): SIGTERM first, SIGKILL for what has not
// ended within five seconds.
class NamespaceProcessesEnd {
public:
    explicit NamespaceProcessesEnd(const NetNamespace& ns) : m_ns(ns) {}
    ~NamespaceProcessesEnd();
    NamespaceProcessesEnd(const NamespaceProcessesEnd&) = delete;
    NamespaceProcessesEnd& operator=(const NamespaceProcessesEnd&) = delete;

private:
    const NetNamespace& m_ns;
};

// A veth pair between two namespaces (nullptr: the test's own namespace), both ends up.
// Names are unique per process ("vx<pid>a<k>" and "vx<pid>b<k>").
class VethPair {
public:
    VethPair(const NetNamespace* near, const NetNamespace* far);
    ~VethPair();
    VethPair(const VethPair&) = delete;
    VethPair& operator=(const VethPair&) = delete;

    const std::string& NearName() const { return m_near; }
    const std::string& FarName() const { return m_far; }
    std::string NearMac() const;
    std::string FarMac() const;
    // Runs an ip(8) command line on one end ("addr add 10.9.0.1/24 brd + dev %s").
    void NearIp(const std::string& args) const;
    void FarIp(const std::string& args) const;

private:
    std::string Mac(const NetNamespace* ns, const std::string& name) const;
    std::string Prefix(const NetNamespace* ns) const;

    const NetNamespace* m_nearNs;
    const NetNamespace* m_farNs;
    std::string m_near;
    std::string m_far;
};

} // namespace vxtest
