#include "packet/CKwelUnicastBpfInstrFilter.h"

const std::string CKwelUnicastBpfInstrFilter::IdString = PacketFilterIds::KwelUnicastFilter;

const platform::BpfInstruction CKwelUnicastBpfInstrFilter::Program[] = {
    {0x28, 0, 0, 12},         // load the type/length half-word
    {0x15, 4, 0, 0x887B},     // HomePlug 1.0: check the destination
    {0x15, 3, 0, 0x88E1},     // HomePlug AV
    {0x15, 2, 0, 0x8912},     // Gigle
    {0x15, 1, 0, 0x22E3},     // G.hn LCMP
    {0x25, 4, 0, 0x0600},     // above 0x0600: drop
    {0x20, 0, 0, 0},          // destination bytes 0 to 3
    {0x15, 0, 3, 0xFFFFFFFF}, // not all ones: accept
    {0x28, 0, 0, 4},          // destination bytes 4 and 5
    {0x15, 0, 1, 0xFFFF},     // broadcast: drop, else accept
    {0x06, 0, 0, 0},          // drop
    {0x06, 0, 0, 0xFFFF},     // accept
};
const unsigned long CKwelUnicastBpfInstrFilter::ProgramLength = sizeof(Program) / sizeof(Program[0]);
