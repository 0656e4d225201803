#pragma once

#include "tasks/CThunderReadModule.h"
#include "tasks/TReadThenWriteTask.h"
#include "util/CSecureBytes.h"

#include <string>

namespace HomePlugAvTasks {

// Pairs a remote adapter through a local Thunder adapter: reads the local adapter's own
// network membership key (16 bytes at offset 100 of its parameter block), then gives the
// adapter that key with the device access key of the remote's security ID.
class CThunderAddRemote : public TReadThenWriteTask<CThunderReadModule> {
public:
    CThunderAddRemote(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                      const std::string& securityId, unsigned long total);

private:
    std::unique_ptr<IPacketTask> MakeSecondStep() override;

    const unsigned long m_total;
    const util::CSecureBytes m_deviceAccessKey;
};

} // namespace HomePlugAvTasks
