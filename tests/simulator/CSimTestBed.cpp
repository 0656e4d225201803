#include "CSimTestBed.h"

#include "SimSockets.h"

#include <chrono>
#include <thread>

namespace simtest {

CSimTestBed::CSimTestBed() : m_veth(&m_near, &m_far) {}

std::string CSimTestBed::Config(const std::string& adapters) const {
    return "interface " + m_veth.FarName() + "\ncontrol " + m_dir.File("control") + "\n" + adapters;
}

void CSimTestBed::Rewrite(const std::string& adapters) {
    m_dir.Write("sim.conf", Config(adapters));
}

bool CSimTestBed::Start(const std::string& adapters) {
    Rewrite(adapters);
    m_process = std::make_unique<vxtest::ServiceProcess>(
        vxtest::BuiltProgram("tests/simulator/vx_adapter_sim"),
        std::vector<std::string>{m_dir.File("sim.conf")}, m_dir.Path(), &m_far);
    for (int i = 0; i < 200; ++i) {
        if (Output().find("ready on") != std::string::npos)
            return true;
        if (!m_process->Running())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void CSimTestBed::Signal(int sig) {
    if (m_process)
        m_process->Signal(sig);
}

std::string CSimTestBed::Output() const {
    return m_process ? m_process->Output() : std::string();
}

std::string CSimTestBed::Near(const std::string& command, int* status) const {
    return vxtest::RunCommand(m_near.ExecPrefix() + command + " 2>&1", status);
}

std::string CSimTestBed::Control(const std::string& lines) const {
    std::string reply;
    sim::SendControl(m_dir.File("control"), lines, reply, 5);
    return reply;
}

} // namespace simtest
