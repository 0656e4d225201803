/*
 * Joins a module write, a commit and an optional wait for the restart into one task sequence that
 * runs over its own members.
 */
#include "tasks/CThunderSaveParameterBlock.h"

namespace HomePlugAvTasks {

namespace {
const unsigned char cParameterBlockModule = 2;
const unsigned char cCommitOption = 1;
const unsigned long cRebootTimeLimit = 40000;
} // namespace

CThunderSaveParameterBlock::CThunderSaveParameterBlock(IPacketInterface& port, const CMACAddress& host,
                                                       const CMACAddress& device,
                                                       const util::CSecureBytes& block, bool waitForReboot,
                                                       bool secondFlag)
    : m_write(port, host, device, cParameterBlockModule, block, 0),
      m_commit(port, host, device, cParameterBlockModule, secondFlag, cCommitOption),
      m_wait(port, host, device, cRebootTimeLimit) {
    // The commit must follow the write, whose data it makes permanent. The steps are handed over
    // by address, so this object must stay in place while the sequence runs.
    AppendTask(&m_write);
    AppendTask(&m_commit);
    if (waitForReboot)
        AppendTask(&m_wait);
}

} // namespace HomePlugAvTasks
