#pragma once

#include "packet/CPacketTaskSequence.h"
#include "tasks/CThunderCommitModules.h"
#include "tasks/CThunderWaitUntilReboot.h"
#include "tasks/CThunderWriteModule.h"

namespace HomePlugAvTasks {

// Saves a parameter block into a Thunder adapter: writes it into module 2, commits the
// module to non-volatile memory and, when asked, waits up to 40 s for the restart. The
// block is written exactly as given; callers that change a block fix its checksum.
class CThunderSaveParameterBlock : public CPacketTaskSequence<IPacketTask*> {
public:
    CThunderSaveParameterBlock(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                               const util::CSecureBytes& block, bool waitForReboot, bool secondFlag);

private:
    CThunderWriteModule m_write;
    CThunderCommitModules m_commit;
    CThunderWaitUntilReboot m_wait;
};

} // namespace HomePlugAvTasks
