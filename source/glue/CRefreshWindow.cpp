/*
 * Decides from one stored run time and one held flag whether a refresh runs now or waits for the
 * window's end.
 */
#include "glue/CRefreshWindow.h"

#include <utility>

CRefreshWindow::CRefreshWindow(uint64_t windowMs, Clock clock)
    : m_window(windowMs), m_clock(std::move(clock)) {}

bool CRefreshWindow::Ask() {
    const uint64_t now = m_clock();
    if (WindowOpen(now)) {
        m_held = true;
        return false;
    }
    m_lastRun = now;
    return true;
}

void CRefreshWindow::Ran() {
    m_lastRun = m_clock();
    m_held = false;
}

std::optional<uint64_t> CRefreshWindow::HeldUntil() const {
    if (!m_held)
        return std::nullopt;
    // m_lastRun has a value here: Ask sets m_held only while a window is open, and nothing empties
    // m_lastRun afterwards.
    return *m_lastRun + m_window;
}

bool CRefreshWindow::TakeDue() {
    const uint64_t now = m_clock();
    if (!m_held || WindowOpen(now))
        return false;
    m_held = false;
    m_lastRun = now;
    return true;
}

bool CRefreshWindow::WindowOpen(uint64_t now) const {
    return m_lastRun && now - *m_lastRun < m_window;
}
