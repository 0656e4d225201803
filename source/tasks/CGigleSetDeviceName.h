#pragma once

#include "tasks/CGigleInfo.h"
#include "tasks/TReadThenWriteTask.h"

#include <string>

namespace HomePlugAvTasks {

// Renames a Gigle adapter: asks for its firmware information, then sets the name (cut or
// zero-padded to 64 bytes) as parameter 75 for firmware below major version 3, else as
// parameter 37. The flag is not used.
class CGigleSetDeviceName : public TReadThenWriteTask<CGigleInfo> {
public:
    CGigleSetDeviceName(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                        const std::string& name, bool flag);

private:
    std::unique_ptr<IPacketTask> MakeSecondStep() override;

    const std::string m_name;
};

} // namespace HomePlugAvTasks
