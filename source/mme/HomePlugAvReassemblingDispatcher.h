#pragma once

#include "mme/HomePlugAvDispatcher.h"
#include "mme/TBoundedArrivalMap.h"

#include <string>

namespace HomePlugAvMMEs {

// A dispatcher that first joins fragmented version-1 messages into one unfragmented frame
// and then decodes that like any other. Pending messages are keyed by their first 18
// bytes (addresses, ethertype, version, type and message sequence). The table of pending
// messages and the size of a rebuilt frame are bounded.
class CReassemblingDispatcher : public CDispatcher {
public:
    typedef std::basic_string<unsigned char> Key;

    // A message being rebuilt.
    class Packet : public IPacket {
    public:
        Packet() = default;
        const unsigned char* Data() const override { return m_frame.data(); }
        unsigned long Size() const override { return m_frame.size(); }

        unsigned char m_fragment = 0; // fragmentation byte 2 of the last fragment taken in
        std::basic_string<unsigned char> m_frame;
    };

    static constexpr size_t cMaxPending = 16;
    static constexpr size_t cMaxFrame = 65536;

    CReassemblingDispatcher() = default;
    ~CReassemblingDispatcher() = default;

    // True for every fragment (also for dropped ones); other frames go to CDispatcher.
    bool Dispatch(const CMACAddress& adapter, const IPacket& packet) override;

    size_t PendingCount() const { return m_pending.Size(); }

private:
    void TakeFirst(const IPacket& packet, const Key& key, unsigned char fragment);
    void TakeNext(const CMACAddress& adapter, const IPacket& packet, const Key& key, unsigned char fragment);

    // Pending messages; a new one beyond the limit drops the one started longest ago.
    TBoundedArrivalMap<Key, Packet> m_pending{cMaxPending};
};

} // namespace HomePlugAvMMEs
