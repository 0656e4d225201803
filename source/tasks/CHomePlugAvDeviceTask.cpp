#include "tasks/CHomePlugAvDeviceTask.h"

#include "util/TextEscape.h"

#include <algorithm>

namespace HomePlugAvTasks {

CHomePlugAvDeviceTask::CHomePlugAvDeviceTask(IPacketInterface& port, const CMACAddress& host,
                                             const CMACAddress& device)
    : m_port(port), m_host(host), m_device(device) {
    m_receiver.AddDispatcher(static_cast<HomePlugAvMMEs::CDispatcher&>(*this));
    m_receiver.AddWaiter(static_cast<IPacketWaiter&>(*this));
}

unsigned long CHomePlugAvDeviceTask::Drumbeat() {
    if (!Complete())
        ++m_tries;
    if (Complete())
        return 0;
    return Beat();
}

std::string MacText(const CMACAddress& address) {
    return address.ToString("");
}

std::string LogText(const std::string& text, size_t limit) {
    const std::string cut = text.substr(0, std::min(text.find('\0'), limit));
    return util::EscapeForLog(cut);
}

} // namespace HomePlugAvTasks
