/*
 * Compares the socket's drop count from tick to tick and reports the rise when the queue was near
 * full; Start has to come first to set the count.
 */
#include "ipdevices/CQueueOverflow.h"

void CQueueOverflow::Start(platform::CUdpSockets& system, int fd) {
    platform::DropFigures figures;
    if (system.DropCount(fd, figures))
        m_drops = figures.drops;
    m_full = false;
}

void CQueueOverflow::BeforeRead(platform::CUdpSockets& system, int fd) {
    if (m_full)
        return;
    platform::DropFigures figures;
    m_full = system.DropCount(fd, figures) && figures.NearFull();
}

uint32_t CQueueOverflow::AtTick(platform::CUdpSockets& system, int fd) {
    platform::DropFigures figures;
    if (!system.DropCount(fd, figures)) {
        m_full = false;
        return 0;
    }
    // From 4294967295 to 2 the unsigned difference is 3.
    const uint32_t dropped = figures.drops - m_drops; // the count wraps
    const bool full = m_full || figures.NearFull();
    m_drops = figures.drops;
    m_full = false;
    return full ? dropped : 0;
}
