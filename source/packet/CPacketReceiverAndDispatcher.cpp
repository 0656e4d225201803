/*
 * Routes one received frame through the dispatchers, then polls the waiters.
 */
#include "packet/CPacketReceiverAndDispatcher.h"

bool CPacketReceiverAndDispatcher::PacketIndication(const CMACAddress& adapter, const IPacket& packet) {
    for (IPacketDispatcher* dispatcher : m_dispatchers)
        if (dispatcher->Dispatch(adapter, packet))
            break;
    // Reached even for an unclaimed frame, and only after dispatch, since a handler may have just
    // satisfied a waiter.
    for (const IPacketWaiter* waiter : m_waiters)
        if (waiter->WaitSatisfied())
            return true;
    return false;
}
