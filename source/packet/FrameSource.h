#pragma once

#include "packet/CMACAddress.h"
#include "packet/IPacket.h"

// Where the frames come from that a receiver takes: any frame, or only frames that
// arrived on one host interface from one device (by the frame's Ethernet source).
struct FrameSource {
    static FrameSource Any() { return FrameSource{}; }
    static FrameSource From(const CMACAddress& host, const CMACAddress& device) {
        return FrameSource{false, host, device};
    }

    bool Takes(const CMACAddress& adapter, const IPacket& packet) const {
        const unsigned long cSourceOffset = 6; // of the Ethernet header
        return any || (adapter == host && packet.Size() >= cSourceOffset + 6 &&
                       CMACAddress(packet.Data() + cSourceOffset) == device);
    }

    bool any = true;
    CMACAddress host = CMACAddress::Null();
    CMACAddress device = CMACAddress::Null();
};
