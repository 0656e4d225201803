/*
 * Connects a device task to its own receiver and gives derived tasks their beat, the version
 * exchange and log text helpers. Frames reach the receiver through the device filter, and the
 * receiver then dispatches them to the task itself. Each beat passes through Drumbeat, which
 * counts before it calls Beat.
 */
#include "tasks/CHomePlugAvDeviceTask.h"

#include "log/debug.h"
#include "util/TextEscape.h"

#include <algorithm>

namespace HomePlugAvTasks {

// The filter is built on m_receiver, which must therefore stay declared before it.
CHomePlugAvDeviceTask::CHomePlugAvDeviceTask(IPacketInterface& port, const CMACAddress& host,
                                             const CMACAddress& device)
    : m_port(port), m_host(host), m_device(device), m_deviceFrames(host, device, m_receiver) {
    m_receiver.AddDispatcher(static_cast<HomePlugAvMMEs::CDispatcher&>(*this));
    m_receiver.AddWaiter(static_cast<IPacketWaiter&>(*this));
}

unsigned long CHomePlugAvDeviceTask::Drumbeat() {
    if (!Complete())
        ++m_tries;
    // Asked again because the try just counted may have completed the task.
    if (Complete())
        return 0;
    return Beat();
}

void CHomePlugAvDeviceTask::SendVersionRequest() {
    debug("TX %s AV GetVer Req\n", MacText(m_device).c_str());
    Send(HomePlugAvMMEs::ThunderGetVersion::CRequest(m_device, m_host, 0));
}

bool CHomePlugAvDeviceTask::VersionAnswered(const CMACAddress& adapter,
                                            const HomePlugAvMMEs::ThunderGetVersion::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()))
        return false;
    debug_outside("RX %s AV GetVer Cnf (%s)\n", MacText(confirm.GetAddress()).c_str(),
                  LogText(confirm.GetVersion()).c_str());
    return confirm.GetStatus() == 0 && !Complete();
}

std::string MacText(const CMACAddress& address) {
    return address.ToString("");
}

// The limit applies before escaping, so the escaped text can be longer than the limit.
std::string LogText(const std::string& text, size_t limit) {
    const std::string cut = text.substr(0, std::min(text.find('\0'), limit));
    return util::EscapeForLog(cut);
}

} // namespace HomePlugAvTasks
