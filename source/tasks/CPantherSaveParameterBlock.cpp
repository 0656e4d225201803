/*
 * Checks the chain file first, then builds the sequence from member tasks: the failure alone, or
 * the write with an optional wait for the restart.
 */
#include "tasks/CPantherSaveParameterBlock.h"

#include "tasks/ParameterBlockLayout.h"

namespace HomePlugAvTasks {

namespace {
const uint16_t cNvmModule = 0x7002;
const uint64_t cWriteTimeLimit = 1500;
const uint64_t cCommitTimeLimit = 5000;
const unsigned long cRebootTimeLimit = 40000;

// Both flags together give 0x40000001, and neither gives 0.
uint32_t CommitAction(bool second, bool third) {
    return (second ? 0x00000001u : 0u) | (third ? 0x40000000u : 0u);
}
} // namespace

// m_validFile must stay declared before m_write, whose initializer reads it. With an invalid file
// the write task gets empty bytes and is never appended.
CPantherSaveParameterBlock::CPantherSaveParameterBlock(IPacketInterface& port, const CMACAddress& host,
                                                       const CMACAddress& device,
                                                       const util::CSecureBytes& file, bool waitForReboot,
                                                       bool secondFlag, bool thirdFlag)
    : m_validFile(CheckNVM2File(file)),
      m_write(port, host, device, cSessionId, cNvmModule, 0, m_validFile ? file : util::CSecureBytes(),
              cWriteTimeLimit, cCommitTimeLimit, CommitAction(secondFlag, thirdFlag)),
      m_wait(port, host, device, cRebootTimeLimit) {
    if (!m_validFile) {
        AppendTask(&m_failure);
        return;
    }
    AppendTask(&m_write);
    if (waitForReboot)
        AppendTask(&m_wait);
}

} // namespace HomePlugAvTasks
