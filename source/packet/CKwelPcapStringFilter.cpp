/*
 * Accepts four ethertypes and, through the last term, every type/length value up to 0x0600.
 */
#include "packet/CKwelPcapStringFilter.h"

const std::string CKwelPcapStringFilter::IdString = PacketFilterIds::KwelFilter;
const char* const CKwelPcapStringFilter::Expression =
    "ether[12:2]=0x887b or ether[12:2]=0x88e1 or ether[12:2]=0x8912 or ether[12:2]=0x22e3 or "
    "ether[12:2]<=0x0600";
