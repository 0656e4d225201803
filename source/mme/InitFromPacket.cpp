/*
 * Copies a frame into a fixed-size record, cleared first so that no stale bytes remain.
 */
#include "mme/InitFromPacket.h"

#include <algorithm>
#include <cstring>

void InitFromPacket(void* record, unsigned long size, const IPacket& packet) {
    std::memset(record, 0, size);
    const unsigned long n = std::min(packet.Size(), size);
    if (n > 0 && packet.Data() != nullptr)
        std::memcpy(record, packet.Data(), n);
}
