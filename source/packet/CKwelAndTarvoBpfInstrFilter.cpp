#include "packet/CKwelAndTarvoBpfInstrFilter.h"

const std::string CKwelAndTarvoBpfInstrFilter::IdString = PacketFilterIds::KwelAndTarvoFilter;

const platform::BpfInstruction CKwelAndTarvoBpfInstrFilter::Program[] = {
    {0x28, 0, 0, 12},     // load the ethertype
    {0x15, 8, 0, 0x887B}, // HomePlug 1.0: accept
    {0x15, 7, 0, 0x88E1}, // HomePlug AV: accept
    {0x15, 6, 0, 0x8912}, // Gigle: accept
    {0x15, 0, 6, 0x0800}, // not IPv4: drop
    {0x30, 0, 0, 23},     // IP protocol
    {0x15, 0, 4, 17},     // not UDP: drop
    {0xB1, 0, 0, 14},     // index = IP header length
    {0x48, 0, 0, 16},     // UDP destination port
    {0x15, 0, 1, 15472},  // streaming-device discovery: accept, else drop
    {0x06, 0, 0, 0xFFFF}, // accept
    {0x06, 0, 0, 0},      // drop
};
const unsigned long CKwelAndTarvoBpfInstrFilter::ProgramLength = sizeof(Program) / sizeof(Program[0]);
