#pragma once

#include "tasks/TSetKeyViaPib.h"

namespace HomePlugAvTasks {

// Changes the network membership key of a Panther adapter through its parameter block:
// reads the NVM chain file, puts the key and the network identifier derived from it into
// the parameter block (image 1), fixes the chain's lengths and checksums and saves the
// file (no restart wait). A file of another shape (not exactly two images, image 1 not of
// type 15 or shorter than 255 bytes) is neither changed nor saved, and the task fails.
// The time limit is not used.
class CPantherSetKeyViaPib : public TSetKeyViaPib<CPantherReadParameterBlock> {
public:
    using TSetKeyViaPib::TSetKeyViaPib;
};

} // namespace HomePlugAvTasks
