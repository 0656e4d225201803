/*
 * Joins fragmented messages before the base dispatcher sees them. A frame that is not a fragment
 * goes straight to CDispatcher. A first fragment opens or restarts an entry in m_pending, and each
 * later one must carry the next number to extend it. Once the last number arrives, the entry
 * leaves the map and the joined frame goes through CDispatcher::Dispatch, so handlers get one
 * ordinary frame.
 */
#include "mme/HomePlugAvReassemblingDispatcher.h"

#include "log/debug.h"

#include <algorithm>

namespace HomePlugAvMMEs {

namespace {

const unsigned long cKeyLength = 18;
const unsigned long cPayloadOffset = 19;

bool IsFragment(const CMACAddress& adapter, const IPacket& packet) {
    // The size test stands before the reads of bytes 14 to 18; the subtractions of cPayloadOffset
    // further down also rely on it.
    return CMACHeader::IsValid(packet, adapter, cEtherTypeHomePlugAv) && packet.Size() >= 19 &&
           packet.Data()[14] == 1 && packet.Data()[17] != 0 && packet.Data()[18] != 0;
}

void LogFragment(const IPacket& packet) {
    const unsigned char* p = packet.Data();
    debug_outside("[mme] %s %s %d %04x %01x %01x ", CMACAddress(p).ToString("").c_str(),
                  CMACAddress(p + 6).ToString("").c_str(), p[14], static_cast<unsigned>(ReadLE16(packet, 15)),
                  static_cast<unsigned>(p[17]), static_cast<unsigned>(p[18]));
}

} // namespace

bool CReassemblingDispatcher::Dispatch(const CMACAddress& adapter, const IPacket& packet) {
    if (!IsFragment(adapter, packet))
        return CDispatcher::Dispatch(adapter, packet);
    LogFragment(packet);
    const Key key(packet.Data(), cKeyLength);
    const unsigned char fragment = packet.Data()[18];
    // The low half of the byte counts fragments from zero and the high half is the last number:
    // 0x20, 0x21, 0x22 make up a three-part message.
    if ((fragment & 0x0F) == 0 && (fragment & 0xF0) != 0)
        TakeFirst(packet, key, fragment);
    else
        TakeNext(adapter, packet, key, fragment);
    return true;
}

void CReassemblingDispatcher::TakeFirst(const IPacket& packet, const Key& key, unsigned char fragment) {
    debug_outside("first fragment\n");
    bool evicted = false;
    // A repeated first fragment empties the entry it finds, so the message starts over.
    Packet& entry = m_pending.Start(key, evicted);
    if (evicted)
        debug_outside("[mme] too many pending fragmented messages, dropping the oldest\n");
    const unsigned char* p = packet.Data();
    const unsigned long payload =
        std::min<unsigned long>(packet.Size() - cPayloadOffset, cMaxFrame - cPayloadOffset);
    entry.m_fragment = fragment;
    entry.m_frame.assign(p, 17);
    entry.m_frame.append(2, 0); // the rebuilt message is unfragmented
    entry.m_frame.append(p + cPayloadOffset, payload);
}

void CReassemblingDispatcher::TakeNext(const CMACAddress& adapter, const IPacket& packet, const Key& key,
                                       unsigned char fragment) {
    Packet* entry = m_pending.Find(key);
    if (entry == nullptr) {
        debug_outside("unknown non-first fragment, ignoring\n");
        return;
    }
    const uint64_t payload = packet.Size() - cPayloadOffset;
    // With 0x20 held only 0x21 fits; a repeated 0x21 after that fails the +1 test and discards the
    // whole message.
    const bool inSequence = (entry->m_fragment & 0xF0) == (fragment & 0xF0) &&
                            (fragment & 0x0F) == (entry->m_fragment & 0x0F) + 1 &&
                            entry->m_frame.size() + payload <= cMaxFrame;
    if (!inSequence) {
        debug_outside("unexpected fragment, flush pending fragments\n");
        m_pending.Erase(key);
        return;
    }
    debug_outside("next fragment\n");
    entry->m_fragment = fragment;
    entry->m_frame.append(packet.Data() + cPayloadOffset, payload);
    if ((fragment & 0x0F) == (fragment >> 4)) {
        // Taken out before dispatch, so the map no longer holds the message while handlers run;
        // `entry` dangles from here on.
        const Packet complete = m_pending.Take(key);
        CDispatcher::Dispatch(adapter, complete);
    }
}

} // namespace HomePlugAvMMEs
