#pragma once

#include "packet/TPacketFilter.h"

#include <string>

// The powerline management filter as a pcap expression.
class CKwelPcapStringFilter : public TPcapStringFilter<CKwelPcapStringFilter> {
public:
    static const std::string IdString;
    static const char* const Expression;
};
