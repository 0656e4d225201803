/*
 * Joins the segments of an LCMP message and hands the result to the base dispatcher, which also
 * gets unsegmented and foreign frames unchanged. A first segment opens an entry in m_pending, and
 * later ones are appended only in exact order. A gap, a repeat, a changed last index or too much
 * payload drops the whole entry.
 */
#include "mme/GhnReassemblingDispatcher.h"

#include "log/debug.h"

#include <algorithm>

namespace GhnMMs {
namespace {

// Clears what differs between segments of one message: the length in byte 14 and the low half of
// byte 15, and the segment indexes in byte 18. The packet must hold a full header.
CReassemblingDispatcher::Key KeyOf(const IPacket& packet) {
    CReassemblingDispatcher::Key key;
    std::copy(packet.Data(), packet.Data() + key.size(), key.begin());
    key[14] = 0;
    key[15] &= 0xF0;
    key[18] = 0;
    return key;
}

// Writes the gathered payload length into the stored header.
void SetCompleteLength(std::vector<unsigned char>& bytes, size_t length) {
    // The length is spread over three places: 23872, or 0x5D40, puts 0x40 in byte 14, 0xD in the
    // low half of byte 15 and 0x50 in byte 18.
    bytes[14] = static_cast<unsigned char>(length & 0xFF);
    bytes[15] = static_cast<unsigned char>((bytes[15] & 0xF0) | (length >> 8 & 0x0F));
    bytes[18] = static_cast<unsigned char>((length >> 12 & 0x0F) << 4);
}

} // namespace

bool CReassemblingDispatcher::Dispatch(const CMACAddress& adapter, const IPacket& packet) {
    // A zero byte 18 means index 0 of last 0, a message in one piece. The size tests come first,
    // so the header and the payload can be read below.
    if (!CMACHeader::IsValid(packet, adapter, cEtherTypeLcmp) || packet.Size() < sizeof(MMH) ||
        packet.Size() < MMH::SegmentLen(packet) + sizeof(MMH) || packet.Data()[18] == 0)
        return CDispatcher::Dispatch(adapter, packet);

    const unsigned char* p = packet.Data();
    unsigned index = p[18] >> 4;
    unsigned last = p[18] & 0x0F;
    unsigned length = MMH::SegmentLen(packet);
    debug_outside("[mmh] %s %s %04x %04x %01x %01x ", CMACAddress(p).ToString("").c_str(),
                  CMACAddress(p + 6).ToString("").c_str(), static_cast<unsigned>(MMH::Opcode(packet)),
                  static_cast<unsigned>(p[19] | p[20] << 8), index, last);

    Key key = KeyOf(packet);
    if (index == 0 && last != 0) {
        debug_outside("first segment %u bytes total\n", length);
        bool evicted = false;
        Packet& entry = m_pending.Start(key, evicted);
        if (evicted)
            debug_outside("[mmh] too many pending segmented messages, dropping the oldest\n");
        entry.lastSegmentIndex = static_cast<unsigned char>(last);
        entry.bytes.assign(p, p + sizeof(MMH) + length);
        return true;
    }

    Packet* entry = m_pending.Find(key);
    if (entry == nullptr) {
        debug_outside("unknown non-first segment, ignoring\n");
        return true;
    }
    // After segment 1 of 3, only segment 2 is accepted.
    if (last != entry->lastSegmentIndex || index != entry->lastIndexReceived + 1u) {
        debug_outside("unexpected segment, flush pending segments\n");
        m_pending.Erase(key);
        return true;
    }
    // Counts payload without the stored header, and is tested before the insert so that an entry
    // cannot outgrow the limit.
    size_t gathered = entry->bytes.size() - sizeof(MMH) + length;
    if (gathered > cMaxPayload) {
        debug_outside("message too long, flush pending segments\n");
        m_pending.Erase(key);
        return true;
    }
    entry->bytes.insert(entry->bytes.end(), p + sizeof(MMH), p + sizeof(MMH) + length);
    entry->lastIndexReceived = static_cast<unsigned char>(index);
    debug_outside("next segment %u bytes total\n", static_cast<unsigned>(gathered));
    if (index == last) {
        Packet complete = m_pending.Take(key);
        SetCompleteLength(complete.bytes, gathered);
        // Calls the base class by name: above 4095 bytes the length makes byte 18 nonzero, and
        // this method would take the joined message for a segment.
        CDispatcher::Dispatch(adapter, complete);
    }
    return true;
}

} // namespace GhnMMs
