/*
 * Chooses the parameter number for the name from the major version that the read step obtained,
 * and hands the actual writing to a set-parameter task.
 */
#include "tasks/CGigleSetDeviceName.h"

#include "tasks/CGigleSetParameter.h"
#include "tasks/ParameterBlockLayout.h"

namespace HomePlugAvTasks {

namespace {
const unsigned short cOldNameParameter = 75; // firmware below major version 3
const unsigned short cNameParameter = 37;
} // namespace

CGigleSetDeviceName::CGigleSetDeviceName(IPacketInterface& port, const CMACAddress& host,
                                         const CMACAddress& device, const std::string& name, bool)
    : TReadThenWriteTask(port, host, device), m_name(name) {}

std::unique_ptr<IPacketTask> CGigleSetDeviceName::MakeSecondStep() {
    // Major version 2 gives parameter 75, while 3 gives 37. The choice has to wait until here
    // because the version is known only after the read.
    const unsigned short parameter =
        m_read.GetMajorFirmwareVersion() < 3 ? cOldNameParameter : cNameParameter;
    return std::make_unique<CGigleSetParameter>(m_port, m_host, m_device, parameter,
                                                ParameterBlockLayout::NameField(m_name));
}

} // namespace HomePlugAvTasks
