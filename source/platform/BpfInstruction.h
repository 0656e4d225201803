#pragma once

#include <cstdint>

namespace platform {

// One classic BPF instruction, laid out as the kernel expects it (16-bit opcode, jump
// offsets if true and if false, 32-bit constant).
struct BpfInstruction {
    uint16_t code;
    uint8_t jt;
    uint8_t jf;
    uint32_t k;
};

static_assert(sizeof(BpfInstruction) == 8, "a classic BPF instruction is 8 bytes");

} // namespace platform
