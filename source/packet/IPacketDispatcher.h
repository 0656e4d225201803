#pragma once

#include "packet/CMACAddress.h"
#include "packet/IPacket.h"

// The decoder of one message family. True when the frame belongs to the family (its
// ethertype matched), whether or not a particular message was recognised.
class IPacketDispatcher {
public:
    virtual bool Dispatch(const CMACAddress& adapter, const IPacket& packet) = 0;

protected:
    ~IPacketDispatcher() = default;
};
