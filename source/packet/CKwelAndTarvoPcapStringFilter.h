#pragma once

#include "packet/TPacketFilter.h"

#include <string>

// HomePlug frames plus the streaming-device discovery, as a pcap expression.
class CKwelAndTarvoPcapStringFilter : public TPcapStringFilter<CKwelAndTarvoPcapStringFilter> {
public:
    static const std::string IdString;
    static const char* const Expression;
};
