/*
 * Accepts three ethertypes, or UDP over IPv4 or IPv6 to destination port 15472.
 */
#include "packet/CKwelAndTarvoPcapStringFilter.h"

const std::string CKwelAndTarvoPcapStringFilter::IdString = PacketFilterIds::KwelAndTarvoFilter;
const char* const CKwelAndTarvoPcapStringFilter::Expression =
    "ether[12:2]=0x887b or ether[12:2]=0x88e1 or ether[12:2]=0x8912 or udp dst port 15472";
