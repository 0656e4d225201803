#pragma once

#include "tasks/CThunderModuleOperationRead.h"
#include "tasks/CTwoStepTask.h"

#include <string>

namespace HomePlugAvTasks {

// Renames a Panther adapter: reads its NVM chain file, puts the name into the 64-byte
// user name field of the parameter block (image 1), fixes the chain's lengths and
// checksums and saves the file (with the restart wait when the flag is set). A file of
// another shape is not written, and the task fails.
class CPantherSetDeviceName : public CTwoStepTask {
public:
    CPantherSetDeviceName(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                          const std::string& name, bool flag);

private:
    std::unique_ptr<IPacketTask> MakeSecondStep() override;

    CPantherReadParameterBlock m_read;
    IPacketInterface& m_port;
    const CMACAddress m_host;
    const CMACAddress m_device;
    const bool m_flag;
    const std::string m_name;
};

} // namespace HomePlugAvTasks
