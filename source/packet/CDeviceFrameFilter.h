#pragma once

#include "packet/CMACAddress.h"
#include "packet/IPacketReceiver.h"

// Offers a receiver only the frames that arrived on one host interface from one device
// (by the frame's Ethernet source). A task that talks to one adapter puts it in front of
// its decoders: each of the other frames of the segment, however many, costs it one
// comparison.
class CDeviceFrameFilter : public IPacketReceiver {
public:
    CDeviceFrameFilter(const CMACAddress& host, const CMACAddress& device, IPacketReceiver& receiver)
        : m_host(host), m_device(device), m_receiver(receiver) {}

    // Whether the frame arrived on `host` from `device`.
    static bool FromDevice(const CMACAddress& adapter, const IPacket& packet, const CMACAddress& host,
                           const CMACAddress& device);

    bool PacketIndication(const CMACAddress& adapter, const IPacket& packet) override;

private:
    const CMACAddress m_host;
    const CMACAddress m_device;
    IPacketReceiver& m_receiver;
};
