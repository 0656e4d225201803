#pragma once

#include "tasks/CThunderReadModule.h"
#include "tasks/CTwoStepTask.h"
#include "util/CSecureBytes.h"

#include <string>

namespace HomePlugAvTasks {

// Changes the network membership key of a Thunder adapter through its parameter block:
// reads the block, puts the key and the network identifier derived from it into it,
// fixes the block checksum and saves the block (no restart wait). A block whose size is
// not the one its length field gives is neither changed nor saved, and the task fails.
// The time limit is not used.
class CThunderSetKeyViaPib : public CTwoStepTask {
public:
    // The key derived from a network password.
    CThunderSetKeyViaPib(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                         std::string password, unsigned long timeLimit);
    // Sixteen key bytes, copied at construction.
    CThunderSetKeyViaPib(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                         const unsigned char* key, unsigned long timeLimit);

private:
    CThunderSetKeyViaPib(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                         util::CSecureBytes key);
    std::unique_ptr<IPacketTask> MakeSecondStep() override;

    CThunderReadParameterBlock m_read;
    IPacketInterface& m_port;
    const CMACAddress m_host;
    const CMACAddress m_device;
    const util::CSecureBytes m_networkKey; // 16 bytes
};

} // namespace HomePlugAvTasks
