#pragma once

#include "mme/ThunderModuleOperations.h"

#include <cstdint>
#include <string>

namespace HomePlugAvTasks {

// Writes whole modules into a Thunder or Panther chip in one module-operation session.
// So far only the module value that the session start announces is defined here.
class CThunderModuleOperationWrite {
public:
    // One module of a write session.
    struct Module {
        uint16_t moduleId = 0;
        uint16_t moduleSubId = 0;
        std::basic_string<unsigned char> data;

        Module() = default;
        Module(uint16_t id, uint16_t subId, std::basic_string<unsigned char> bytes)
            : moduleId(id), moduleSubId(subId), data(std::move(bytes)) {}

        // The session-start descriptor: id, sub-id, length and the checksum over the whole
        // 32-bit words of the data (0 for no data).
        operator HomePlugAvMMEs::ThunderModuleOperationStartWriteSession::ModData() const;
    };
};

} // namespace HomePlugAvTasks
