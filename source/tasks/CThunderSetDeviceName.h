#pragma once

#include "tasks/CThunderReadModule.h"
#include "tasks/CTwoStepTask.h"

#include <string>

namespace HomePlugAvTasks {

// Renames a Thunder adapter: reads its parameter block, puts the name into the 64-byte
// user name field, fixes the block checksum and saves the block (with the restart wait
// when the flag is set). A block whose size is not the one its length field gives is not
// written, and the task fails.
class CThunderSetDeviceName : public CTwoStepTask {
public:
    CThunderSetDeviceName(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                          const std::string& name, bool flag);

private:
    std::unique_ptr<IPacketTask> MakeSecondStep() override;

    CThunderReadParameterBlock m_read;
    IPacketInterface& m_port;
    const CMACAddress m_host;
    const CMACAddress m_device;
    const bool m_flag;
    const std::string m_name;
};

} // namespace HomePlugAvTasks
