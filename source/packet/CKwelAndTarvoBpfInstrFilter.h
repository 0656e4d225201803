#pragma once

#include "packet/TPacketFilter.h"

#include <string>

// HomePlug 1.0, HomePlug AV and Gigle frames plus IPv4 UDP datagrams to port 15472 (streaming-device
// discovery), as a BPF program. It does not look at the IP fragment offset and passes no IPv6.
class CKwelAndTarvoBpfInstrFilter : public TBpfInstrFilter<CKwelAndTarvoBpfInstrFilter> {
public:
    static const std::string IdString;
    static const platform::BpfInstruction Program[];
    static const unsigned long ProgramLength;
};
