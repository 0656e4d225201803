/*
 * The parentheses make "not broadcast" apply to every alternative; multicast frames other than
 * broadcast can still pass.
 */
#include "packet/CKwelUnicastPcapStringFilter.h"

const std::string CKwelUnicastPcapStringFilter::IdString = PacketFilterIds::KwelUnicastFilter;
const char* const CKwelUnicastPcapStringFilter::Expression =
    "not broadcast and (ether[12:2]=0x887b or ether[12:2]=0x88e1 or ether[12:2]=0x8912 or ether[12:2]=0x22e3 "
    "or ether[12:2]<=0x0600)";
