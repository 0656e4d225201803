#pragma once

#include "tasks/CThunderModuleOperationRead.h"
#include "tasks/TReadThenWriteTask.h"
#include "util/CSecureBytes.h"

#include <string>

namespace HomePlugAvTasks {

// Pairs a remote adapter through a local Panther adapter: reads the adapter's NVM chain
// file, takes the network membership key from its parameter block (image 1, which must
// be of type 15 and at least 255 bytes in a chain of exactly two images), then gives the
// adapter that key with the device access key of the remote's security ID.
class CPantherAddRemote : public TReadThenWriteTask<CPantherReadParameterBlock> {
public:
    CPantherAddRemote(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                      const std::string& securityId, unsigned long total);

private:
    std::unique_ptr<IPacketTask> MakeSecondStep() override;

    const unsigned long m_total;
    const util::CSecureBytes m_deviceAccessKey;
};

} // namespace HomePlugAvTasks
