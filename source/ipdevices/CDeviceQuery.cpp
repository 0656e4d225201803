/*
 * Repeats one GET until it is answered with 200, within limits on tries and total time. The
 * constructor fixes the start time and each try gets what RemainingMs leaves, so several Get calls
 * on one object share a single time budget. The stop flag is kept by reference and must outlive
 * the query.
 */
#include "ipdevices/CDeviceQuery.h"

#include <algorithm>

DeviceGetFunction HttpDeviceGet() {
    return [](const DeviceGet& request, int& status, std::string& body) {
        return HttpRequest(request.address, request.port, "GET", request.target, request.host, "", "", status,
                           body, request.idleMs, request.cancel, request.deadlineMs, request.caps,
                           request.hostInterface);
    };
}

CDeviceQuery::CDeviceQuery(const Pace& pace, IpDeviceClock clock, DeviceGetFunction get,
                           const std::atomic<bool>& stop, PauseFunction pause)
    : m_Pace(pace), m_Clock(clock ? std::move(clock) : SystemIpDeviceClock()),
      m_Get(get ? std::move(get) : HttpDeviceGet()), m_Stop(stop), m_Pause(std::move(pause)),
      m_Start(m_Clock()) {}

unsigned long CDeviceQuery::RemainingMs() const {
    const uint64_t elapsed = m_Clock() - m_Start;
    // Compared before subtracting, since the unsigned difference would wrap: a deadline of 10000
    // with 10400 elapsed gives 0.
    return elapsed >= m_Pace.deadlineMs ? 0 : static_cast<unsigned long>(m_Pace.deadlineMs - elapsed);
}

bool CDeviceQuery::Get(DeviceGet request, std::string& body,
                       const std::function<void(int status, size_t bytes)>& afterAttempt) const {
    request.idleMs = m_Pace.idleMs;
    request.cancel = &m_Stop;
    for (int attempt = 1; attempt <= m_Pace.attempts && !m_Stop; ++attempt) {
        // A deadline of 0 would mean none to HttpRequest: a query whose time is up sends nothing.
        request.deadlineMs = RemainingMs();
        if (request.deadlineMs == 0)
            break;
        int status = 0;
        std::string answer;
        const bool ok = m_Get(request, status, answer);
        if (afterAttempt)
            afterAttempt(status, ok ? answer.size() : 0);
        if (ok && status == 200) {
            body = std::move(answer);
            return true;
        }
        if (attempt == m_Pace.attempts || m_Pace.pauseMs == 0 || m_Stop)
            continue;
        // The pause is cut to the time left: with pauseMs 1000 and 300 left it asks for 300, and
        // once those have passed the next pass sends nothing.
        const unsigned long pause = std::min(m_Pace.pauseMs, RemainingMs());
        if (pause > 0 && m_Pause && !m_Pause(pause))
            break;
    }
    return false;
}
