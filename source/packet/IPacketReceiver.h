#pragma once

#include "packet/CMACAddress.h"
#include "packet/IPacket.h"

// Whoever is offered received frames. `adapter` is the host adapter the frame arrived
// on. True means the frame was of interest and the owner should run now.
class IPacketReceiver {
public:
    virtual bool PacketIndication(const CMACAddress& adapter, const IPacket& packet) = 0;

protected:
    ~IPacketReceiver() = default;
};
