#pragma once

#include "tasks/TSetDeviceName.h"

namespace HomePlugAvTasks {

// Renames a Thunder adapter: reads its parameter block, puts the name into the 64-byte
// user name field, fixes the block checksum and saves the block (with the restart wait
// when the flag is set). A block whose size is not the one its length field gives is not
// written, and the task fails.
class CThunderSetDeviceName : public TSetDeviceName<CThunderReadParameterBlock> {
public:
    using TSetDeviceName::TSetDeviceName;
};

} // namespace HomePlugAvTasks
