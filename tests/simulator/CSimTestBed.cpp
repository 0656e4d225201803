/*
 * Builds the veth wires of a simulator test and runs one simulator process on each. Start writes
 * the wire's sim.conf, launches the program in the far namespace and polls its output until it
 * reports ready; after that Control can reach it through a socket file beside the configuration.
 * Calls that take a wire number look it up with at(), so one out of range throws.
 */
#include "CSimTestBed.h"

#include "SimSockets.h"

#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace simtest {

CSimTestBed::CSimTestBed(size_t wires) {
    for (size_t i = 0; i < wires; ++i) {
        // Wire 0 keeps its files in the bed's directory itself.
        const std::string prefix = i == 0 ? "" : "wire" + std::to_string(i) + "/";
        // Wires from 1 up get a subdirectory, which must exist before Rewrite puts sim.conf in it.
        if (i > 0)
            mkdir(m_dir.File(prefix).c_str(), 0700);
        m_wires.push_back(std::make_unique<Wire>(&m_near, &m_far, prefix));
    }
}

std::string CSimTestBed::Config(const Wire& wire, const std::string& adapters) const {
    // The control path named here is the one Control connects to, so the two must stay the same.
    return "interface " + wire.veth.FarName() + "\ncontrol " + File(wire, "control") + "\n" + adapters;
}

void CSimTestBed::Rewrite(size_t wire, const std::string& adapters) {
    const Wire& w = *m_wires.at(wire);
    m_dir.Write(w.prefix + "sim.conf", Config(w, adapters));
}

bool CSimTestBed::Start(size_t wire, const std::string& adapters) {
    Rewrite(wire, adapters);
    Wire& w = *m_wires.at(wire);
    w.process = std::make_unique<vxtest::ServiceProcess>(
        vxtest::BuiltProgram("tests/simulator/vx_adapter_sim"), std::vector<std::string>{File(w, "sim.conf")},
        File(w, ""), &m_far);
    // Large memories (a Panther adapter's NVM file may be made megabytes long) take a while.
    for (int i = 0; i < 1000; ++i) {
        // Looks up to 1000 times, 10 ms apart, so it waits roughly 10 s unless the process ends
        // sooner.
        if (Output(wire).find("ready on") != std::string::npos)
            return true;
        if (!w.process->Running())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void CSimTestBed::Signal(size_t wire, int sig) {
    if (m_wires.at(wire)->process)
        m_wires.at(wire)->process->Signal(sig);
}

std::string CSimTestBed::Output(size_t wire) const {
    const Wire& w = *m_wires.at(wire);
    // Empty before the wire's first Start, when it has no process yet.
    return w.process ? w.process->Output() : std::string();
}

std::string CSimTestBed::Control(size_t wire, const std::string& lines) const {
    std::string reply;
    sim::SendControl(File(*m_wires.at(wire), "control"), lines, reply, 5);
    return reply;
}

std::string CSimTestBed::Near(const std::string& command, int* status) const {
    return vxtest::RunCommand(m_near.ExecPrefix() + command + " 2>&1", status);
}

std::string CSimTestBed::NearNames() const {
    std::string names;
    for (const auto& wire : m_wires)
        names += (names.empty() ? "" : " ") + wire->veth.NearName();
    return names;
}

} // namespace simtest
