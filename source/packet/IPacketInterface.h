#pragma once

#include "packet/CMACAddress.h"
#include "packet/IPacket.h"
#include "packet/IPacketFilter.h"
#include "packet/IPacketReceiver.h"

#include <cstdint>
#include <set>

// The raw Ethernet port over all selected wired adapters; an adapter is addressed by its
// own MAC address. Made by PacketInterfaceFactory(), freed only through Release.
//
// ReceivePackets, SendPacket, RefreshAdapters, SetPacketFilter and DroppedFrames belong to
// one thread; StopReceiving may be called from any thread.
class IPacketInterface {
public:
    // Sentinel for ReceivePackets: wait without a time limit.
    static constexpr unsigned long kWaitForever = static_cast<unsigned long>(-1);

    // The adapters found by the last refresh.
    virtual const std::set<CMACAddress>& GetAdapters() = 0;
    virtual bool RefreshAdapters() = 0;
    // False when the adapter has no open device, the packet is empty (refused and logged)
    // or the send failed.
    virtual bool SendPacket(const CMACAddress& adapter, const IPacket& packet) = 0;
    // Offers received frames to the receiver until one is accepted (true), the time runs
    // out or StopReceiving is called (false). 0 makes one pass without waiting.
    virtual bool ReceivePackets(IPacketReceiver& receiver, unsigned long milliseconds) = 0;
    // Wakes a waiting ReceivePackets; several calls before it looks collapse into one.
    virtual void StopReceiving() = 0;
    // Installs the filter's BPF form on every adapter; false when it has none.
    virtual bool SetPacketFilter(const IPacketFilter& filter) = 0;
    // The frames the kernel dropped on the adapter for want of room before they could be
    // read, since the port opened it: a count that never goes down while the adapter stays
    // listed (0 when the port cannot tell). A rise means answers may have been lost.
    virtual uint64_t DroppedFrames(const CMACAddress& /*adapter*/) { return 0; }
    // Destroys the object.
    virtual bool Release() = 0;
    virtual ~IPacketInterface() = default;
};

// Deleter for owners that hold an interface in a smart pointer.
struct PacketInterfaceReleaser {
    void operator()(IPacketInterface* packetInterface) const {
        if (packetInterface)
            packetInterface->Release();
    }
};
