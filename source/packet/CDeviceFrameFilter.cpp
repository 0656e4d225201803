/*
 * Passes a frame to the receiver only if it came in on the host adapter and carries the device's
 * source address; otherwise the answer is false.
 */
#include "packet/CDeviceFrameFilter.h"

namespace {

const unsigned long cSourceOffset = 6; // of the Ethernet header

} // namespace

bool CDeviceFrameFilter::FromDevice(const CMACAddress& adapter, const IPacket& packet,
                                    const CMACAddress& host, const CMACAddress& device) {
    // The source address ends at byte 12, so the size is checked before it is read.
    return adapter == host && packet.Size() >= cSourceOffset + 6 &&
           CMACAddress(packet.Data() + cSourceOffset) == device;
}

bool CDeviceFrameFilter::PacketIndication(const CMACAddress& adapter, const IPacket& packet) {
    return FromDevice(adapter, packet, m_host, m_device) && m_receiver.PacketIndication(adapter, packet);
}
