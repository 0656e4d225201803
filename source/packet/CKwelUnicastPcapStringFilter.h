#pragma once

#include "packet/TPacketFilter.h"

#include <string>

// The powerline management filter without broadcast frames, as a pcap expression.
class CKwelUnicastPcapStringFilter : public TPcapStringFilter<CKwelUnicastPcapStringFilter> {
public:
    static const std::string IdString;
    static const char* const Expression;
};
