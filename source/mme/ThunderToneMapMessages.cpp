/*
 * Tests tone-map confirms, decodes them and fills in the matching requests. A version-1 MIMO
 * confirm is parsed anew on each access: ParseMimoTlvChain finds the three nodes,
 * GetMimoChainTonmap and GetMimoPrecodingMatrix check the counts inside a node, and the readers
 * ending in V1 turn a null node into 0 or an empty vector. Nothing is cached between calls, so the
 * getters may be used in any order.
 */
#include "mme/ThunderToneMapMessages.h"

#include "log/debug.h"

#include <cstdint>

namespace HomePlugAvMMEs {

namespace ThunderToneMapCharacteristicsCommon {

namespace {

const unsigned long cNodeHeader = 8;   // type and value length
const unsigned long cStreamFixed = 16; // value bytes before the carriers
const unsigned long cMatrixFixed = 12; // value bytes before the matrix elements
const unsigned long cAverageAgc = 7;   // value byte of a stream node
const unsigned long cGrouping = 7;     // value byte of the matrix node

// Built from single bytes because nodes may start at any address. The casts come before the
// shifts, as a byte of 128 or more shifted by 24 would not fit in an int.
uint32_t Read32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

const unsigned char* Value(const unsigned char* node) {
    return node + cNodeHeader;
}

// Widened to 64 bits so that sums with header sizes cannot wrap, even for a length near 2^32.
uint64_t ValueLength(const unsigned char* node) {
    return Read32(node + 4);
}

// The consistent stream node of a MIMO chain in a version-1 data area, or null.
const unsigned char* StreamNode(unsigned char type, const unsigned char* area, unsigned int stream) {
    if (type != cMimo || stream > 1)
        return nullptr;
    // The bound is the full 4800-byte area of the record, so `area` must point at an area of that
    // size.
    return GetMimoChainTonmap(area, cDataAreaV1, static_cast<int>(stream));
}

} // namespace

std::vector<Carrier> CarrierVector(const unsigned char* carriers, unsigned short count) {
    // For 5 carriers the end iterator is the high half of byte 2, so the walk stops after the low
    // half of that byte. The caller must have (count + 1) / 2 readable bytes.
    return std::vector<Carrier>(ModCarrierIter(carriers, 0), ModCarrierIter(carriers, count));
}

bool ParseMimoTlvChain(const unsigned char* data, unsigned long length, MimoTlvNodes* nodes) {
    if (length < 4)
        return false;
    uint64_t total = Read32(data);
    if (total > length - 4)
        return false;
    const unsigned char* p = data + 4;
    uint32_t i = 0;
    // At least 8 remaining bytes make the type and length fields readable, and the limit on i
    // keeps the writes within node[0] to node[2].
    while (total >= cNodeHeader && i <= 2) {
        const uint64_t type = Read32(p);
        const uint64_t valueLength = Read32(p + 4);
        // Subtracting from the remainder avoids an overflowing sum: with 40 bytes left, a value
        // length of 33 fails because only 32 follow the node header.
        if (valueLength > total - cNodeHeader || type != i)
            return false;
        // Nodes are stored as they are found, so after a false result some may already be set; use
        // them only when the parse succeeds.
        if (nodes != nullptr)
            nodes->node[i] = p;
        total -= valueLength + cNodeHeader;
        p += valueLength + cNodeHeader;
        ++i;
    }
    // Rejects both leftover bytes and a missing node. The smallest valid chain has three empty
    // nodes: its total runs 24, 16, 8, 0.
    return total == 0 && i == 3;
}

const unsigned char* GetMimoChainTonmap(const unsigned char* data, unsigned long length, int stream) {
    MimoTlvNodes nodes;
    if ((stream != 0 && stream != 1) || !ParseMimoTlvChain(data, length, &nodes))
        return nullptr;
    const unsigned char* node = nodes.node[stream];
    const uint64_t valueLength = ValueLength(node);
    if (valueLength < cStreamFixed) // too short to hold the counts: B + 16 > L whatever B says
        return nullptr;
    const uint64_t carriers = Read32(Value(node) + 8);
    const uint64_t bytes = Read32(Value(node) + 12);
    // The map must fit in the node and the carriers in the map: 5 carriers need 3 bytes, and those
    // need a value of at least 19.
    if (bytes + cStreamFixed > valueLength || (carriers + 1) / 2 > bytes)
        return nullptr;
    debug_outside("### returning MimoChainTonemap (%d, %d, %d)\n", stream, static_cast<int>(bytes),
                  static_cast<int>(carriers));
    return node;
}

const unsigned char* GetMimoPrecodingMatrix(const unsigned char* data, unsigned long length) {
    MimoTlvNodes nodes;
    if (!ParseMimoTlvChain(data, length, &nodes))
        return nullptr;
    const unsigned char* node = nodes.node[2];
    const uint64_t valueLength = ValueLength(node);
    if (valueLength < cMatrixFixed)
        return nullptr;
    const uint64_t elements = Read32(Value(node) + 8);
    if (elements + cMatrixFixed > valueLength)
        return nullptr;
    debug_outside("### returning MimoPrecodingMatrix (%d)\n", static_cast<int>(elements));
    return node;
}

std::vector<unsigned char> MimoPrecodingMatrixByType(unsigned int count, const unsigned char* elements,
                                                     ePreMtxType type) {
    std::vector<unsigned char> result;
    // Of 5 elements, psi takes positions 0, 2, 4 and theta 1, 3. The 64-bit position cannot wrap
    // when count is near the 32-bit limit.
    for (uint64_t position = type == eTheta ? 1 : 0; position < count; position += 2)
        result.push_back(elements[position]);
    return result;
}

unsigned short ActiveCarrierCountV1(unsigned char type, unsigned short active, const unsigned char* area,
                                    unsigned int stream) {
    // The cap keeps a single-stream read to 1440 of the 4800 area bytes, whatever the 16-bit field
    // says.
    if (type == cSingleStream && stream == 0)
        return static_cast<unsigned short>(std::min<unsigned long>(active, cMaxCarriersV1));
    const unsigned char* node = StreamNode(type, area, stream);
    // A consistent node holds at most 2 x 4800 carriers, so the count fits in 16 bits.
    return node == nullptr ? 0 : static_cast<unsigned short>(Read32(Value(node) + 8));
}

std::vector<Carrier> CarriersV1(unsigned char type, unsigned short active, const unsigned char* area,
                                unsigned int stream) {
    if (type == cSingleStream && stream == 0)
        return CarrierVector(area, ActiveCarrierCountV1(type, active, area, stream));
    const unsigned char* node = StreamNode(type, area, stream);
    if (node == nullptr)
        return std::vector<Carrier>();
    return CarrierVector(Value(node) + cStreamFixed, static_cast<unsigned short>(Read32(Value(node) + 8)));
}

unsigned char PrecodingGroupingV1(unsigned char type, const unsigned char* area) {
    // Only a MIMO area holds a chain; in a single-stream map the same bytes are packed carriers,
    // so they must not be parsed.
    const unsigned char* node = type == cMimo ? GetMimoPrecodingMatrix(area, cDataAreaV1) : nullptr;
    return node == nullptr ? 0 : Value(node)[cGrouping];
}

std::vector<unsigned char> PrecodingElementsV1(unsigned char type, const unsigned char* area,
                                               ePreMtxType which) {
    const unsigned char* node = type == cMimo ? GetMimoPrecodingMatrix(area, cDataAreaV1) : nullptr;
    if (node == nullptr)
        return std::vector<unsigned char>();
    return MimoPrecodingMatrixByType(Read32(Value(node) + 8), Value(node) + cMatrixFixed, which);
}

unsigned char StreamAverageAgcV1(const unsigned char* area, unsigned int stream) {
    // Assumes a MIMO area without checking, so callers have to test the map type first, as
    // GetAverageAGC does.
    const unsigned char* node = StreamNode(cMimo, area, stream);
    return node == nullptr ? 0 : Value(node)[cAverageAgc];
}

bool IsValidV1(const IPacket& packet, unsigned short mmtype, unsigned long areaOffset) {
    // The size test also makes the fixed reads at bytes 35 and 38 possible and keeps the later
    // subtraction from wrapping, as the offsets passed in are 44 and 48.
    if (!MmeV1VSHdr::IsValid(packet, mmtype, cIntellonOUI) || packet.Size() < areaOffset)
        return false;
    // Byte 35 is the type field of CnfHdrV1, and bytes 38 and 39 are its active-carrier count.
    switch (packet.Data()[35]) {
    case cSingleStream: {
        const uint64_t carriers = ReadLE16(packet, 38);
        return packet.Size() >= areaOffset + (carriers + 1) / 2;
    }
    case cMimo:
        // Checks the chain only, not the counts inside the nodes, so the readers can still meet a
        // null node in a confirm that passed.
        return ParseMimoTlvChain(packet.Data() + areaOffset, packet.Size() - areaOffset, nullptr);
    default:
        return false;
    }
}

} // namespace ThunderToneMapCharacteristicsCommon

using namespace ThunderToneMapCharacteristicsCommon;

namespace ThunderToneMapCharacteristics {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, const CMACAddress& peer,
                   unsigned char slot) {
    m_record.hdr = MmeVSHdr(destination, source, cRequestType, cIntellonOUI);
    SetPeer(peer, slot);
}

bool CConfirm::IsValid(const IPacket& packet) {
    return IsValidVendorFrame(packet, cConfirmType, sizeof(CnfData));
}

} // namespace ThunderToneMapCharacteristics

namespace ThunderRxToneMapCharacteristics {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, const CMACAddress& peer,
                   unsigned char slot) {
    m_record.hdr = MmeVSHdr(destination, source, cRequestType, cIntellonOUI);
    SetPeer(peer, slot);
}

bool CConfirm::IsValid(const IPacket& packet) {
    return IsValidVendorFrame(packet, cConfirmType, sizeof(CnfData));
}

} // namespace ThunderRxToneMapCharacteristics

namespace ThunderToneMapCharacteristicsV1 {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, const CMACAddress& peer,
                   unsigned char slot) {
    m_record.hdr = MmeV1VSHdr(destination, source, cRequestType, cIntellonOUI);
    SetPeer(peer, slot);
}

bool CConfirm::IsValid(const IPacket& packet) {
    return IsValidV1(packet, cConfirmType, cAreaOffset);
}

} // namespace ThunderToneMapCharacteristicsV1

namespace ThunderRxToneMapCharacteristicsV1 {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, const CMACAddress& peer,
                   unsigned char slot) {
    m_record.hdr = MmeV1VSHdr(destination, source, cRequestType, cIntellonOUI);
    SetPeer(peer, slot);
}

bool CConfirm::IsValid(const IPacket& packet) {
    // The offset is 48 here, not 44, because the guard interval and gain bytes sit between the
    // common part and the data.
    return IsValidV1(packet, cConfirmType, cAreaOffset);
}

unsigned char CConfirm::GetAverageAGC(unsigned int stream) const {
    // A single-stream gain is in the fixed part, a MIMO gain in the node of its stream. Any other
    // combination gives 0, which callers cannot tell from a stored 0.
    if (GetToneMapType() == cSingleStream && stream == 0)
        return m_record.averageAgc;
    return GetToneMapType() == cMimo ? StreamAverageAgcV1(m_record.data, stream) : 0;
}

} // namespace ThunderRxToneMapCharacteristicsV1

} // namespace HomePlugAvMMEs
