#pragma once

#include "tasks/TSetDeviceName.h"

namespace HomePlugAvTasks {

// Renames a Panther adapter: reads its NVM chain file, puts the name into the 64-byte
// user name field of the parameter block (image 1), fixes the chain's lengths and
// checksums and saves the file (with the restart wait when the flag is set). A file of
// another shape is not written, and the task fails.
class CPantherSetDeviceName : public TSetDeviceName<CPantherReadParameterBlock> {
public:
    using TSetDeviceName::TSetDeviceName;
};

} // namespace HomePlugAvTasks
