#pragma once

#include "mme/GhnDispatcher.h"
#include "mme/TBoundedArrivalMap.h"

#include <array>
#include <vector>

namespace GhnMMs {

// A G.hn dispatcher that first joins segmented LCMP messages: segments that share the
// header (addresses, opcode, sequence number) are gathered in order and the whole message
// is then decoded like an unsegmented one.
class CReassemblingDispatcher : public CDispatcher {
public:
    // Pending messages at a time; a new message beyond this drops the one started longest ago.
    static constexpr size_t cMaxPending = 16;
    // Payload a message may gather: what the confirm record holds.
    static constexpr size_t cMaxPayload = sizeof(LCMP::CnfData) - sizeof(MMH);

    CReassemblingDispatcher() = default;
    ~CReassemblingDispatcher() = default;

    bool Dispatch(const CMACAddress& adapter, const IPacket& packet) override;

    size_t PendingCount() const { return m_pending.Size(); }

    typedef std::array<unsigned char, sizeof(MMH)> Key;

    class Packet : public IPacket {
    public:
        const unsigned char* Data() const override { return bytes.data(); }
        unsigned long Size() const override { return bytes.size(); }

        unsigned char lastIndexReceived = 0;
        unsigned char lastSegmentIndex = 0;
        std::vector<unsigned char> bytes; // the first header, then the payloads in order
    };

private:
    TBoundedArrivalMap<Key, Packet> m_pending{cMaxPending};
};

} // namespace GhnMMs
