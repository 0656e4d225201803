#pragma once

#include "support/NetNamespace.h"
#include "support/ServiceProcess.h"
#include "support/TempDir.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace simtest {

// Wires for simulator tests: veth pairs whose near ends share one namespace (where the
// code under test and outside tools run) and whose far ends lie in a second one, with one
// simulator per far end running a configuration the test writes. Wire 0 is the default of
// every call.
class CSimTestBed {
public:
    explicit CSimTestBed(size_t wires = 1);
    size_t Wires() const { return m_wires.size(); }

    // Writes the wire's configuration ("interface" and "control" lines are added) and
    // starts its simulator; true once it reports that it is ready.
    bool Start(const std::string& adapters) { return Start(0, adapters); }
    bool Start(size_t wire, const std::string& adapters);
    // Rewrites the configuration file (for a reload with SIGHUP).
    void Rewrite(const std::string& adapters) { Rewrite(0, adapters); }
    void Rewrite(size_t wire, const std::string& adapters);
    void Signal(int sig) { Signal(0, sig); }
    void Signal(size_t wire, int sig);
    // Sends control lines to the wire's simulator; returns the reply.
    std::string Control(const std::string& lines) const { return Control(0, lines); }
    std::string Control(size_t wire, const std::string& lines) const;
    // What the wire's simulator printed.
    std::string Output(size_t wire = 0) const;

    // Runs a shell command on the near ends; returns standard output and error.
    std::string Near(const std::string& command, int* status = nullptr) const;
    const vxtest::NetNamespace& NearNamespace() const { return m_near; }
    // The far ends' namespace, where the simulators run (and anything else that plays the
    // segment).
    const vxtest::NetNamespace& FarNamespace() const { return m_far; }
    const std::string& FarName(size_t wire = 0) const { return m_wires.at(wire)->veth.FarName(); }
    const std::string& NearName(size_t wire = 0) const { return m_wires.at(wire)->veth.NearName(); }
    std::string NearMac(size_t wire = 0) const { return m_wires.at(wire)->veth.NearMac(); }
    // Every near end's name, blank-separated (the form the packet interface takes).
    std::string NearNames() const;
    // Runs fn on a thread inside the near ends' namespace (sockets opened there stay in it).
    void InNear(const std::function<void()>& fn) const { m_near.Run(fn); }
    // socket(2) on the near ends' namespace; -1 on failure.
    int NearSocket(int domain, int type, int protocol) const { return m_near.Socket(domain, type, protocol); }
    const vxtest::TempDir& Dir() const { return m_dir; }

private:
    struct Wire {
        Wire(const vxtest::NetNamespace* near, const vxtest::NetNamespace* far, std::string prefix)
            : veth(near, far), prefix(std::move(prefix)) {}
        vxtest::VethPair veth;
        std::string prefix; // of its files in the bed's directory: configuration, control socket, output
        std::unique_ptr<vxtest::ServiceProcess> process;
    };

    std::string Config(const Wire& wire, const std::string& adapters) const;
    std::string File(const Wire& wire, const std::string& name) const {
        return m_dir.File(wire.prefix + name);
    }

    vxtest::TempDir m_dir;
    vxtest::NetNamespace m_near;
    vxtest::NetNamespace m_far;
    std::vector<std::unique_ptr<Wire>> m_wires;
};

} // namespace simtest
