#pragma once

#include "support/NetNamespace.h"
#include "support/ServiceProcess.h"
#include "support/TempDir.h"

#include <functional>
#include <memory>
#include <string>

namespace simtest {

// A wire for simulator tests: two namespaces joined by a veth pair, the simulator
// running on the far end with a configuration the test writes, tools run on the near end.
class CSimTestBed {
public:
    CSimTestBed();
    // Writes the configuration ("interface" and "control" lines are added) and starts
    // the simulator; true once it reports that it is ready.
    bool Start(const std::string& adapters);
    // Rewrites the configuration file (for a reload with SIGHUP).
    void Rewrite(const std::string& adapters);
    void Signal(int sig);
    // Runs a shell command on the near end; returns standard output and error.
    std::string Near(const std::string& command, int* status = nullptr) const;
    // Sends control lines; returns the reply.
    std::string Control(const std::string& lines) const;
    std::string Output() const;
    const std::string& NearName() const { return m_veth.NearName(); }
    // Runs fn on a thread inside the near end's namespace (sockets opened there stay in it).
    void InNear(const std::function<void()>& fn) const { m_near.Run(fn); }
    // socket(2) on the near end's namespace; -1 on failure.
    int NearSocket(int domain, int type, int protocol) const { return m_near.Socket(domain, type, protocol); }
    const vxtest::TempDir& Dir() const { return m_dir; }

private:
    std::string Config(const std::string& adapters) const;

    vxtest::TempDir m_dir;
    vxtest::NetNamespace m_near;
    vxtest::NetNamespace m_far;
    vxtest::VethPair m_veth;
    std::unique_ptr<vxtest::ServiceProcess> m_process;
};

} // namespace simtest
