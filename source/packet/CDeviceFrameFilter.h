#pragma once

#include "packet/FrameSource.h"
#include "packet/IPacketReceiver.h"

// Offers a receiver only the frames that arrived on one host interface from one device.
// A task that talks to one adapter puts it in front of its decoders: each of the other
// frames of the segment, however many, costs it one comparison.
class CDeviceFrameFilter : public IPacketReceiver {
public:
    CDeviceFrameFilter(const CMACAddress& host, const CMACAddress& device, IPacketReceiver& receiver)
        : m_source(FrameSource::From(host, device)), m_receiver(receiver) {}

    bool PacketIndication(const CMACAddress& adapter, const IPacket& packet) override {
        return m_source.Takes(adapter, packet) && m_receiver.PacketIndication(adapter, packet);
    }

private:
    const FrameSource m_source;
    IPacketReceiver& m_receiver;
};
