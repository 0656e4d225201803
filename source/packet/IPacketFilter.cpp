/*
 * Defines the text ids that name filters and the representations requested through
 * GetFilterByType.
 */
#include "packet/IPacketFilter.h"

namespace PacketFilterIds {
const char* const PcapString = "_vorlix_Filter_PcapString_";
const char* const BpfInstructions = "_vorlix_Filter_BpfInstructions_";
const char* const KwelFilter = "_vorlix_kWEL_Packet_Filter_";
const char* const KwelUnicastFilter = "_vorlix_kWEL_Unicast_Packet_Filter_";
const char* const KwelAndTarvoFilter = "_vorlix_kWEL_and_Tarvo_Packet_Filter_";
} // namespace PacketFilterIds

// Initialized dynamically, so another file's static initializer may run before it is constructed;
// the pointers above are constant-initialized.
const std::string IPacketFilterPcapString::IdString = PacketFilterIds::PcapString;
const std::string IPacketFilterBpfInstructions::IdString = PacketFilterIds::BpfInstructions;
