/*
 * Limits idle passes within a one-second window.
 */
#include "network/CWorkerPacing.h"

CWorkerPacing::Verdict CWorkerPacing::Pass(bool tookPacket) {
    if (tookPacket)
        return Verdict::Go;
    const uint64_t now = m_clock();
    if (!m_started || now - m_secondStart >= 1000) {
        m_started = true;
        m_secondStart = now;
        m_passes = 0;
    }
    if (m_passes > cMaxPassesPerSecond)
        return Verdict::Pause;
    // Idle pass 1001 gives PauseFirst; the check above then keeps the counter at 1001.
    return ++m_passes <= cMaxPassesPerSecond ? Verdict::Go : Verdict::PauseFirst;
}
