#pragma once

#include "platform/CUdpSockets.h"

#include <cstdint>

// Tells, tick by tick, whether the system dropped datagrams on a UDP socket because its
// receive queue was full: only such a tick must not count toward the ages of what the
// socket feeds, since answers may have been lost in it. The drop count alone cannot tell:
// it also counts each datagram whose UDP checksum fails when it is read, which any host of
// the LAN can send at will. So a tick is one of overflow when the count rose since the
// last tick and the queue was found near full at a look in that tick: before a read of the
// socket (when the queue holds most) or at the tick itself. Not thread-safe.
class CQueueOverflow {
public:
    // Takes the count as it stands: what the socket dropped before counts for nothing.
    void Start(platform::CUdpSockets& system, int fd);
    // Before a read of the socket: notes whether its queue is near full. Once it was found
    // so, the tick needs no further look.
    void BeforeRead(platform::CUdpSockets& system, int fd);
    // At a tick: the datagrams dropped since the last tick if the queue was found near full
    // in it, else 0 (nothing dropped, or dropped for another cause). The next tick starts.
    uint32_t AtTick(platform::CUdpSockets& system, int fd);

private:
    uint32_t m_drops = 0; // the count at the last tick
    bool m_full = false;  // the queue was found near full in this tick
};
