#pragma once

#include "tasks/TSetKeyViaPib.h"

namespace HomePlugAvTasks {

// Changes the network membership key of a Thunder adapter through its parameter block:
// reads the block, puts the key and the network identifier derived from it into it,
// fixes the block checksum and saves the block (no restart wait). A block whose size is
// not the one its length field gives is neither changed nor saved, and the task fails.
// The time limit is not used.
class CThunderSetKeyViaPib : public TSetKeyViaPib<CThunderReadParameterBlock> {
public:
    using TSetKeyViaPib::TSetKeyViaPib;
};

} // namespace HomePlugAvTasks
