#pragma once

#include "monitor/CKwelDevice.h"
#include "tasks/PibOptions.h"
#include "util/CSecureBytes.h"

#include <string>

// What the device tree shows of an adapter's cached parameter block: the state of its
// network membership key and its options. Decoding is the costly part (a Panther block is
// a whole NVM chain file), so it is done once per block, not for every record showing it.
struct CPibView {
    // "default" for the key of the default password, "secure" for any other key,
    // "unknown" when the block holds none.
    std::string passwordState = "unknown";
    // The options the block shows (PibOptions::Get).
    PibOptions::OptionMap options;

    static CPibView Decode(CKwelDevice::teType type, const std::string& firmware,
                           const util::CSecureBytes& block);
};
