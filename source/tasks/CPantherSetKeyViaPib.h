#pragma once

#include "tasks/CThunderModuleOperationRead.h"
#include "tasks/CTwoStepTask.h"
#include "util/CSecureBytes.h"

#include <string>

namespace HomePlugAvTasks {

// Changes the network membership key of a Panther adapter through its parameter block:
// reads the NVM chain file, puts the key and the network identifier derived from it into
// the parameter block (image 1), fixes the chain's lengths and checksums and saves the
// file (no restart wait). A file of another shape (not exactly two images, image 1 not of
// type 15 or shorter than 255 bytes) is neither changed nor saved, and the task fails.
// The time limit is not used.
class CPantherSetKeyViaPib : public CTwoStepTask {
public:
    // The key derived from a network password.
    CPantherSetKeyViaPib(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                         std::string password, unsigned long timeLimit);
    // Sixteen key bytes, copied at construction.
    CPantherSetKeyViaPib(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                         const unsigned char* key, unsigned long timeLimit);

private:
    CPantherSetKeyViaPib(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                         util::CSecureBytes key);
    std::unique_ptr<IPacketTask> MakeSecondStep() override;

    CPantherReadParameterBlock m_read;
    IPacketInterface& m_port;
    const CMACAddress m_host;
    const CMACAddress m_device;
    const util::CSecureBytes m_networkKey; // 16 bytes
};

} // namespace HomePlugAvTasks
