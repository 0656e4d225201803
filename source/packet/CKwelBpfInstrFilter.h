#pragma once

#include "packet/TPacketFilter.h"

#include <string>

// The powerline management filter as a BPF program: HomePlug 1.0, HomePlug AV, Gigle and G.hn LCMP frames,
// and every 802.3 length frame (type/length up to 0x0600).
class CKwelBpfInstrFilter : public TBpfInstrFilter<CKwelBpfInstrFilter> {
public:
    static const std::string IdString;
    static const platform::BpfInstruction Program[];
    static const unsigned long ProgramLength;
};
