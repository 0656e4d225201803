#pragma once

#include <cstdint>
#include <functional>

// Keeps the network worker from spinning. The scheduler answers 0 both when nothing is
// pending and when a task is due at once; the worker tells the two apart and waits for a
// packet or cIdleWaitMs in the first case. And should the worker ever make more than
// cMaxPassesPerSecond idle passes (passes that took no packet) within one second of its
// clock, every further idle pass of that second pauses cPauseMs (the first such pass is
// logged). A pass that took a packet did work the segment asked for: pausing it would only
// let the frames that follow, a real adapter's answers among them, overflow the socket.
class CWorkerPacing {
public:
    static const unsigned long cIdleWaitMs = 250;
    static const int cMaxPassesPerSecond = 1000;
    static const uint32_t cPauseMs = 10;

    explicit CWorkerPacing(std::function<uint64_t()> clock) : m_clock(std::move(clock)) {}

    // How long the worker may wait for packets after a scheduler beat that returned
    // `next`: `next` itself while tasks are pending (0: at once), cIdleWaitMs otherwise.
    static unsigned long Wait(bool tasksPending, unsigned long next) {
        return tasksPending ? next : cIdleWaitMs;
    }

    enum class Verdict {
        Go,
        Pause,
        PauseFirst, // the first pause of this second: worth a log line
    };
    // Counts one pass; `tookPacket` when its wait ended with a packet taken.
    Verdict Pass(bool tookPacket);

private:
    std::function<uint64_t()> m_clock;
    uint64_t m_secondStart = 0;
    bool m_started = false;
    int m_passes = 0;
};
