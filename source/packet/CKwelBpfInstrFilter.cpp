#include "packet/CKwelBpfInstrFilter.h"

const std::string CKwelBpfInstrFilter::IdString = PacketFilterIds::KwelFilter;

// Jump offsets count from the next instruction.
const platform::BpfInstruction CKwelBpfInstrFilter::Program[] = {
    {0x28, 0, 0, 12},     // load the type/length half-word
    {0x15, 5, 0, 0x887B}, // HomePlug 1.0: accept
    {0x15, 4, 0, 0x88E1}, // HomePlug AV: accept
    {0x15, 3, 0, 0x8912}, // Gigle: accept
    {0x15, 2, 0, 0x22E3}, // G.hn LCMP: accept
    {0x25, 0, 1, 0x0600}, // above 0x0600: drop, else an 802.3 length frame: accept
    {0x06, 0, 0, 0},      // drop
    {0x06, 0, 0, 0xFFFF}, // accept the whole frame
};
const unsigned long CKwelBpfInstrFilter::ProgramLength = sizeof(Program) / sizeof(Program[0]);
