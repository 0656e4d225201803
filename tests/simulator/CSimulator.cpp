/*
 * Keeps a list of simulated adapters and turns incoming Ethernet frames into the answers those
 * adapters owe. Load or Control fills the list; Receive offers a frame to each adapter that is
 * addressed, awake and reachable, and puts the answers of the protocol code into one queue with a
 * due time. Tick ends restarts and queues announcements, and it runs first in both Receive and
 * TakeDue, so time moves only when the caller passes it in. A caller sleeps for NextDue and then
 * collects with TakeDue.
 */
#include "CSimulator.h"

#include "SimFrame.h"
#include "SimGhn.h"
#include "SimGigle.h"
#include "SimHomePlug.h"
#include "SimHpav.h"
#include "SimTarvo.h"

#include <sstream>

namespace sim {

namespace {

// Not the address of one adapter: Addressed lets local HomePlug AV adapters answer to it beside
// their own.
const CMACAddress kLocalManagement(0x00, 0xB0, 0x52, 0x00, 0x00, 0x01);

// Splits a line into its first word and the rest, without blanks around either: "adapter  Den "
// gives "adapter" and "Den". An empty line or one that starts with # gives an empty key, which
// both callers skip. A # further on stays part of the value.
void SplitLine(const std::string& raw, std::string& key, std::string& value) {
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') {
        key.clear();
        value.clear();
        return;
    }
    size_t space = line.find_first_of(" \t", start);
    key = line.substr(start, space == std::string::npos ? std::string::npos : space - start);
    value.clear();
    if (space != std::string::npos) {
        size_t v = line.find_first_not_of(" \t", space);
        if (v != std::string::npos)
            value = line.substr(v);
    }
}

// Adapters of these families can share a network with each other, as SameNetwork compares their
// NMKs and not their families.
bool IsHpavNetworkFamily(Family f) {
    return f == Family::Thunder || f == Family::Panther || f == Family::Gigle;
}

// A local G.hn adapter with an announcement interval announces itself while it is up.
bool Announces(const CSimAdapter& a, uint64_t now) {
    return a.family == Family::Ghn && a.local && a.coexMs && !a.silent && !a.Rebooting(now);
}

} // namespace

// Everything is parsed into locals and moved to the members at the end, so that a failure on the
// last line still leaves the running adapters as they were.
bool CSimulator::Load(const std::string& text, std::string& error) {
    std::istringstream in(text);
    std::string line;
    std::string iface;
    std::string control;
    std::vector<std::unique_ptr<CSimAdapter>> adapters;
    CSimAdapter* current = nullptr;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string key, value;
        SplitLine(line, key, value);
        if (key.empty())
            continue;
        std::string message;
        if (key == "interface") {
            iface = value;
        } else if (key == "control") {
            control = value;
        } else if (key == "adapter") {
            if (value.empty()) {
                message = "adapter needs a name";
            } else {
                // A repeated name is still appended below, but the message makes the load fail and
                // the local list goes with it.
                for (auto& a : adapters)
                    if (a->name == value)
                        message = "adapter " + value + " twice";
                adapters.push_back(std::make_unique<CSimAdapter>(value));
                current = adapters.back().get();
            }
        } else if (!current) {
            message = "key " + key + " outside an adapter block";
        } else {
            current->Apply(key, value, message);
        }
        if (!message.empty()) {
            error = "line " + std::to_string(number) + ": " + message;
            return false;
        }
    }
    for (auto& a : adapters) {
        if (!a->Finish(error))
            return false;
    }
    if (iface.empty()) {
        error = "no interface given";
        return false;
    }
    m_interface = iface;
    m_controlPath = control;
    m_adapters = std::move(adapters);
    // Answers still queued from the replaced adapters must not go out under the new configuration.
    m_pending.clear();
    return true;
}

// Works on the live adapters, unlike Load: what the lines before a failing one changed stays
// changed.
std::string CSimulator::Control(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::string output;
    CSimAdapter* current = nullptr;
    while (std::getline(in, line)) {
        std::string key, value;
        SplitLine(line, key, value);
        if (key.empty())
            continue;
        std::string error;
        if (key == "adapter") {
            // An unknown name creates an adapter; an empty one only clears the selection.
            current = Find(value);
            if (!current && !value.empty()) {
                m_adapters.push_back(std::make_unique<CSimAdapter>(value));
                current = m_adapters.back().get();
            }
        } else if (key == "remove") {
            CSimAdapter* a = Find(value);
            if (!a)
                return output + "error: no adapter " + value + "\n";
            // The selection would otherwise point to the adapter freed below.
            if (a == current)
                current = nullptr;
            for (auto it = m_adapters.begin(); it != m_adapters.end(); ++it)
                if (it->get() == a) {
                    m_adapters.erase(it);
                    break;
                }
        } else if (key == "show") {
            CSimAdapter* a = Find(value);
            if (!a)
                return output + "error: no adapter " + value + "\n";
            output += a->Show();
        } else if (!current) {
            return output + "error: no adapter selected for " + key + "\n";
        } else if (!current->Apply(key, value, error)) {
            return output + "error: " + error + "\n";
        }
    }
    // Adapters made by this script are built now; one without an address is dropped.
    std::string error;
    for (auto it = m_adapters.begin(); it != m_adapters.end();) {
        if (!(*it)->mac) {
            error = "adapter " + (*it)->name + " has no mac";
            // erase returns the element after the removed one, hence no ++it on this path.
            it = m_adapters.erase(it);
            continue;
        }
        (*it)->Finish(error);
        ++it;
    }
    if (!error.empty())
        return output + "error: " + error + "\n";
    return output + "ok\n";
}

// The pointer survives additions to the list, which holds its adapters by unique_ptr, but not a
// "remove" of the adapter or a new Load.
CSimAdapter* CSimulator::Find(const std::string& name) {
    for (auto& a : m_adapters)
        if (a->name == name)
            return a.get();
    return nullptr;
}

const CSimAdapter* CSimulator::FindByMac(const CMACAddress& mac) const {
    for (auto& a : m_adapters)
        if (a->mac == mac)
            return a.get();
    return nullptr;
}

// Adapters without a security ID are passed over before any key is compared, so none of them can
// match.
CSimAdapter* CSimulator::FindByDak(const Bytes& dak) {
    for (auto& a : m_adapters)
        if (!a->securityId.empty() && a->Dak() == dak)
            return a.get();
    return nullptr;
}

// Adapters share a network only within one of three groups: Thunder, Panther and Gigle by NMK,
// HomePlug and Turbo by network, G.hn by network. Across groups the answer is false, and so it is
// for two Tarvo devices.
bool CSimulator::SameNetwork(const CSimAdapter& a, const CSimAdapter& b) const {
    if (IsHpavNetworkFamily(a.family) && IsHpavNetworkFamily(b.family))
        return a.Nmk() == b.Nmk();
    bool aOld = a.family == Family::HomePlug || a.family == Family::Turbo;
    bool bOld = b.family == Family::HomePlug || b.family == Family::Turbo;
    if (aOld && bOld)
        return a.network == b.network;
    if (a.family == Family::Ghn && b.family == Family::Ghn)
        return a.network == b.network;
    return false;
}

// Tarvo devices need the exception: SameNetwork never joins them to a local adapter.
bool CSimulator::Reachable(const CSimAdapter& a) const {
    if (a.local || a.family == Family::Tarvo)
        return true;
    for (auto& other : m_adapters)
        if (other.get() != &a && other->local && SameNetwork(a, *other))
            return true;
    return false;
}

// The adapter's own configured stations come first and win; other adapters of its network are
// added only if their address is not listed yet.
std::vector<Station> CSimulator::StationsOf(const CSimAdapter& a) const {
    std::vector<Station> list = a.stations;
    for (auto& other : m_adapters) {
        if (other.get() == &a || !SameNetwork(a, *other))
            continue;
        bool listed = false;
        for (auto& s : list)
            listed = listed || s.mac == other->mac;
        if (listed)
            continue;
        Station s;
        s.mac = other->mac;
        s.tx = a.defaultTx;
        s.rx = a.defaultRx;
        for (auto& back : other->stations)
            if (back.mac == a.mac) {
                // The other end describes the same link from its side, so its receive rate is our
                // transmit rate. The two halves of the coupling byte change places as well: 0x12
                // becomes 0x21.
                s.tx = back.rx;
                s.rx = back.tx;
                s.coupling = static_cast<uint8_t>(((back.coupling & 0x0F) << 4) | (back.coupling >> 4));
            }
        list.push_back(s);
    }
    return list;
}

// Takes the first adapter of the network marked cco, even if a local one stands before it; failing
// that the first local one, and failing that the adapter itself.
const CSimAdapter& CSimulator::CcoOf(const CSimAdapter& a) const {
    const CSimAdapter* firstLocal = nullptr;
    for (auto& other : m_adapters) {
        if (other.get() != &a && !SameNetwork(a, *other))
            continue;
        if (other->cco)
            return *other;
        if (other->local && !firstLocal)
            firstLocal = other.get();
    }
    return firstLocal ? *firstLocal : a;
}

// A tei of 0 means none is configured: the adapter then gets its place among its network's
// adapters in list order. With one member and one stranger before it, that is 2. Removing an
// earlier member shifts it.
uint8_t CSimulator::TeiOf(const CSimAdapter& a) const {
    if (a.tei)
        return a.tei;
    uint8_t n = 1;
    for (auto& other : m_adapters) {
        if (other.get() == &a)
            return n;
        if (SameNetwork(a, *other))
            ++n;
    }
    return n;
}

bool CSimulator::Addressed(const CSimAdapter& a, const CMACAddress& dst) const {
    if (dst == a.mac || dst.IsBroadcast())
        return true;
    return dst == kLocalManagement && a.local && a.IsHpav();
}

void CSimulator::Receive(const Bytes& frame, uint64_t now) {
    Tick(now);
    // An Ethernet header is 14 bytes: two addresses of 6 and the type at offset 12.
    if (frame.size() < 14)
        return;
    CMACAddress dst = GetMac(frame, 0);
    uint16_t ethertype = Get16Be(frame, 12);
    for (auto& ptr : m_adapters) {
        CSimAdapter& a = *ptr;
        if (a.silent || a.Rebooting(now) || !a.mac || !Addressed(a, dst) || !Reachable(a))
            continue;
        std::vector<Bytes> answers;
        // The ethertype and the adapter's family must fit together; otherwise the adapter stays
        // silent.
        if (ethertype == kEtherHpav && a.IsHpav())
            CSimHpav::Answer(*this, a, frame, now, answers);
        else if (ethertype == kEtherGigle && a.family == Family::Gigle)
            CSimGigle::Answer(*this, a, frame, now, answers);
        else if (ethertype == kEtherGhn && a.family == Family::Ghn)
            CSimGhn::Answer(*this, a, frame, now, answers);
        else if (ethertype == kEtherHomePlug && (a.family == Family::HomePlug || a.family == Family::Turbo))
            CSimHomePlug::Answer(*this, a, frame, now, answers);
        else if (ethertype == kEtherIPv4 && a.family == Family::Tarvo)
            CSimTarvo::Answer(a, frame, answers);
        for (auto& answer : answers)
            m_pending.push_back(Pending{now + a.delayMs, answer});
    }
}

void CSimulator::Tick(uint64_t now) {
    for (auto& a : m_adapters) {
        if (a->rebootPending && now >= a->rebootUntil)
            a->FinishReboot();
        if (Announces(*a, now) && now >= a->nextCoex) {
            m_pending.push_back(Pending{now, CSimGhn::CoexAnnouncement(*a)});
            // Counts from now and not from the time that was missed: with an interval of 1000 and
            // a first Tick at 3500, one announcement is queued and the next is due at 4500,
            // instead of a burst.
            a->nextCoex = now + a->coexMs;
        }
    }
}

// Goes through the whole queue, so an answer with a long delay does not hold back later ones that
// are already due.
std::vector<Bytes> CSimulator::TakeDue(uint64_t now) {
    Tick(now);
    std::vector<Bytes> due;
    std::vector<Pending> later;
    for (auto& p : m_pending) {
        if (p.due <= now)
            due.push_back(std::move(p.frame));
        else
            later.push_back(std::move(p));
    }
    m_pending = std::move(later);
    return due;
}

// Takes the nearest of all times. At 100, with an answer due at 150 and a restart ending at 120,
// it gives 20; something overdue gives 0.
long CSimulator::NextDue(uint64_t now) const {
    long wait = -1;
    auto consider = [&](uint64_t at) {
        long w = at > now ? static_cast<long>(at - now) : 0;
        if (wait < 0 || w < wait)
            wait = w;
    };
    for (auto& p : m_pending)
        consider(p.due);
    for (auto& a : m_adapters) {
        if (a->rebootPending)
            consider(a->rebootUntil);
        // While restarting, the end of the restart is what is due next.
        if (Announces(*a, now))
            consider(a->nextCoex);
    }
    return wait;
}

} // namespace sim
