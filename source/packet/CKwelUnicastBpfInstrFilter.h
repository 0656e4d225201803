#pragma once

#include "packet/TPacketFilter.h"

#include <string>

// The powerline management filter without frames to the broadcast address, as a BPF program.
class CKwelUnicastBpfInstrFilter : public TBpfInstrFilter<CKwelUnicastBpfInstrFilter> {
public:
    static const std::string IdString;
    static const platform::BpfInstruction Program[];
    static const unsigned long ProgramLength;
};
