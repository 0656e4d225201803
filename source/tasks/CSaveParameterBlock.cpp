/*
 * Hands the block and both flags to the selector, which picks the save task by device type; the
 * Thunder and Panther tasks therefore take the same arguments.
 */
#include "tasks/CSaveParameterBlock.h"

namespace HomePlugAvTasks {

CSaveParameterBlock::CSaveParameterBlock(IPacketInterface& port, const CMACAddress& host,
                                         const CKwelDevice& device, const util::CSecureBytes& block,
                                         bool waitForReboot, bool secondFlag)
    : CSaveParameterBlockSelector(device.GetType(), Details::ref(port), host, device.GetAddress(), block,
                                  waitForReboot, secondFlag) {}

} // namespace HomePlugAvTasks
