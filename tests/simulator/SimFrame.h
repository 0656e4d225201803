#pragma once

#include "SimBytes.h"

// Frame headers of the families the simulator speaks, built from their byte layouts.
namespace sim {

const uint16_t kEtherHpav = 0x88E1;
const uint16_t kEtherGigle = 0x8912;
const uint16_t kEtherGhn = 0x22E3;
const uint16_t kEtherHomePlug = 0x887B;
const uint16_t kEtherIPv4 = 0x0800;

extern const uint8_t kIntellonOui[3];
extern const uint8_t kGigleOui[3];

Bytes EthHeader(const CMACAddress& dst, const CMACAddress& src, uint16_t ethertype);
// Version 0 vendor header (20 bytes): MMV 0, MMTYPE, OUI.
Bytes HpavVsHeader(const CMACAddress& dst, const CMACAddress& src, uint16_t mmtype,
                   const uint8_t* oui = kIntellonOui);
// Version 1 header (19 bytes): MMV 1, MMTYPE, fragmentation bytes 0.
Bytes HpavV1Header(const CMACAddress& dst, const CMACAddress& src, uint16_t mmtype);
// Version 1 vendor header (22 bytes) under the given ethertype.
Bytes HpavV1VsHeader(const CMACAddress& dst, const CMACAddress& src, uint16_t mmtype, const uint8_t* oui,
                     uint16_t ethertype = kEtherHpav);
// Splits a version-1 message into fragments whose payload (from byte 19) is at most
// `payload` bytes each; a message that fits stays whole. `sequence` is not 0.
std::vector<Bytes> HpavFragments(const Bytes& message, size_t payload, uint8_t sequence);

} // namespace sim
