#pragma once

#include "packet/CPacketTaskSequence.h"
#include "packet/TPacketTaskFailure.h"
#include "tasks/CThunderModuleOperationWrite.h"
#include "tasks/CThunderWaitUntilReboot.h"

namespace HomePlugAvTasks {

// Saves an NVM chain file into a Panther adapter (module 0x7002, sub-module 0) in one
// write session and, when asked, waits up to 40 s for the restart. A file that is not a
// valid chain is never sent: the save then fails at its first beat.
class CPantherSaveParameterBlock : public CPacketTaskSequence<IPacketTask*> {
public:
    // The session identifier that every save uses.
    static constexpr uint32_t cSessionId = 0x56584E31;

    // The second flag adds commit action 0x00000001, the third 0x40000000.
    CPantherSaveParameterBlock(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                               const util::CSecureBytes& file, bool waitForReboot, bool secondFlag,
                               bool thirdFlag = false);

private:
    const bool m_validFile; // checked once, before the write task takes the file
    TPacketTaskFailure<IPacketTask> m_failure;
    CThunderModuleOperationWrite m_write;
    CThunderWaitUntilReboot m_wait;
};

} // namespace HomePlugAvTasks
