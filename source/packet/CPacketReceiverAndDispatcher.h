#pragma once

#include "packet/IPacketDispatcher.h"
#include "packet/IPacketReceiver.h"
#include "packet/IPacketWaiter.h"

#include <vector>

// The standard receiver: offers each frame to its dispatchers until one claims it, then
// asks its waiters whether the owner should run. Registered objects are not owned and
// must outlive the receiver.
class CPacketReceiverAndDispatcher : public IPacketReceiver {
public:
    CPacketReceiverAndDispatcher() = default;
    CPacketReceiverAndDispatcher(const CPacketReceiverAndDispatcher&) = delete;
    CPacketReceiverAndDispatcher& operator=(const CPacketReceiverAndDispatcher&) = delete;

    void AddDispatcher(IPacketDispatcher& dispatcher) { m_dispatchers.push_back(&dispatcher); }
    void AddWaiter(IPacketWaiter& waiter) { m_waiters.push_back(&waiter); }

    bool PacketIndication(const CMACAddress& adapter, const IPacket& packet) override;

private:
    std::vector<IPacketDispatcher*> m_dispatchers;
    std::vector<IPacketWaiter*> m_waiters;
};
