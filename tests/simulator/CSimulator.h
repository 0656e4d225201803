#pragma once

#include "SimAdapter.h"

#include <memory>
#include <string>
#include <vector>

namespace sim {

// The simulated powerline: every configured adapter, the answers they owe and the
// timers (delayed answers, restarts, G.hn announcements). It knows no sockets: frames
// come in through Receive and leave through TakeDue, with times in milliseconds of one
// monotonic clock chosen by the caller.
class CSimulator {
public:
    // Replaces every adapter by those of the configuration text. On an error nothing
    // changes and the message names the line.
    bool Load(const std::string& text, std::string& error);
    // Runs control lines: configuration lines after "adapter NAME" (which selects or
    // creates an adapter), "remove NAME" and "show NAME". Each line is applied in turn;
    // the reply is "ok" or the first error, with the output of "show" before it.
    std::string Control(const std::string& text);

    void Receive(const Bytes& frame, uint64_t now);
    // Frames that are due at `now`, in the order they were queued.
    std::vector<Bytes> TakeDue(uint64_t now);
    // Milliseconds until something is due (answers, restarts, announcements); -1: none.
    long NextDue(uint64_t now) const;

    const std::string& Interface() const { return m_interface; }
    const std::string& ControlPath() const { return m_controlPath; }
    CSimAdapter* Find(const std::string& name);
    const std::vector<std::unique_ptr<CSimAdapter>>& Adapters() const { return m_adapters; }

    // The powerline network as the adapters see it.
    bool SameNetwork(const CSimAdapter& a, const CSimAdapter& b) const;
    // A remote adapter answers only while some local adapter shares its network.
    bool Reachable(const CSimAdapter& a) const;
    std::vector<Station> StationsOf(const CSimAdapter& a) const;
    const CSimAdapter& CcoOf(const CSimAdapter& a) const;
    uint8_t TeiOf(const CSimAdapter& a) const;
    const CSimAdapter* FindByMac(const CMACAddress& mac) const;
    CSimAdapter* FindByDak(const Bytes& dak);

private:
    struct Pending {
        uint64_t due;
        Bytes frame;
    };
    void Tick(uint64_t now);
    bool Addressed(const CSimAdapter& a, const CMACAddress& dst) const;

    std::string m_interface;
    std::string m_controlPath;
    std::vector<std::unique_ptr<CSimAdapter>> m_adapters;
    std::vector<Pending> m_pending;
};

} // namespace sim
