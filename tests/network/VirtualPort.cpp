/*
 * Stands in for a packet port by passing frames to simulated adapters in memory, on a clock of its
 * own. SendPacket gives a frame to the simulator of its adapter, CollectDue moves answers whose
 * time has come into m_inbox, and ReceivePackets delivers them. In Running mode a waiting receiver
 * moves the clock itself; in the other modes only Advance does. One mutex guards this shared
 * state, and m_wake wakes the receiver.
 */
#include "VirtualPort.h"

#include <chrono>
#include <stdexcept>

namespace nettest {

namespace {

// Bounds the record of waits; beyond it the oldest entries are dropped.
const size_t cKeptWaits = 100000;

class NullFilter : public IPacketFilter {
public:
    IPacketFilter* GetFilterByType(const std::string&) const override { return nullptr; }
    // The filter deletes itself, so it must come from new, as in CreatePacketFilter, and must not
    // be used afterwards.
    bool Release() override {
        delete this;
        return true;
    }
};

} // namespace

void CVirtualPort::Simulate(const CMACAddress& nic, const std::string& adapters) {
    auto simulator = std::make_unique<sim::CSimulator>();
    std::string error;
    // Loading happens before anything is stored, so a rejected configuration throws and leaves the
    // port as it was.
    if (!simulator->Load("interface sim\n" + adapters, error))
        throw std::invalid_argument("simulator configuration: " + error);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_adapters.insert(nic);
    m_simulators[nic] = std::move(simulator);
}

std::string CVirtualPort::Control(const CMACAddress& nic, const std::string& lines) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Throws std::out_of_range for an address that was never given to Simulate.
    return m_simulators.at(nic)->Control(lines);
}

void CVirtualPort::SetMode(Mode mode) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The mode is read when a wait begins, so a wait already under way ends by the rules of the
    // old mode.
    m_mode = mode;
    m_wake.notify_all();
}

void CVirtualPort::Advance(uint64_t ms) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock.Advance(ms);
    // Frames that fall due here are not delivered by the receive call that the stop ends; they
    // stay in the inbox for the next one.
    CollectDue();
    m_stop = true; // the worker looks at its tasks again
    m_wake.notify_all();
}

uint64_t CVirtualPort::Receives() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_receives;
}

std::vector<unsigned long> CVirtualPort::Waits() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::vector<unsigned long>(m_waits.begin(), m_waits.end());
}

int CVirtualPort::Refreshes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_refreshes;
}

bool CVirtualPort::RefreshAdapters() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_refreshes;
    return true;
}

IPacketFilter* CVirtualPort::CreatePacketFilter(const std::string&) {
    return new NullFilter;
}

bool CVirtualPort::SendPacket(const CMACAddress& adapter, const IPacket& packet) {
    if (m_throwOnSend)
        throw std::runtime_error("send broke");
    std::lock_guard<std::mutex> lock(m_mutex);
    auto simulator = m_simulators.find(adapter);
    if (simulator == m_simulators.end())
        return false;
    simulator->second->Receive(sim::Bytes(packet.Data(), packet.Data() + packet.Size()), m_clock.Now());
    CollectDue();
    m_wake.notify_all();
    return true;
}

void CVirtualPort::StopReceiving() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    m_wake.notify_all();
}

// The caller must hold m_mutex.
void CVirtualPort::CollectDue() {
    for (auto& simulator : m_simulators)
        for (sim::Bytes& frame : simulator.second->TakeDue(m_clock.Now()))
            m_inbox.push_back(Frame{simulator.first, std::move(frame)});
}

// Gives the shortest time until an answer, or -1 when none is pending: 30, -1 and 12 give 12. The
// caller must hold m_mutex.
long CVirtualPort::NextDue() const {
    long next = -1;
    for (const auto& simulator : m_simulators) {
        const long due = simulator.second->NextDue(m_clock.Now());
        if (due >= 0 && (next < 0 || due < next))
            next = due;
    }
    return next;
}

// Returns true for a frame or a stop, and takes the virtual time used off milliseconds, so the
// caller can go on with the rest.
bool CVirtualPort::WaitForFrames(std::unique_lock<std::mutex>& lock, unsigned long& milliseconds) {
    auto ready = [this] { return m_stop || !m_inbox.empty(); };
    switch (m_mode) {
    case Mode::Spinning:
        return ready();
    // Waits up to 20 ms of real time while the clock stands still, which keeps a polling thread
    // from spinning.
    case Mode::Stopped:
        return m_wake.wait_for(lock, std::chrono::milliseconds(20), ready);
    case Mode::Running:
        break;
    }
    // A breath of real time, so that other threads get their turn, then the clock runs to
    // the end of the wait or to the next answer of a simulator.
    for (;;) {
        if (m_wake.wait_for(lock, std::chrono::milliseconds(1), ready))
            return true;
        unsigned long step = milliseconds;
        const long due = NextDue();
        if (due >= 0 && static_cast<unsigned long>(due) < step)
            step = static_cast<unsigned long>(due);
        // With 100 ms left and an answer due in 30, the clock moves 30, 70 remain and the frame is
        // collected. With nothing due it moves the full 100 and the wait ends.
        m_clock.Advance(step);
        milliseconds -= step;
        CollectDue();
        if (ready())
            return true;
        if (milliseconds == 0)
            return false;
    }
}

bool CVirtualPort::ReceivePackets(IPacketReceiver& receiver, unsigned long milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_receives;
    m_waits.push_back(milliseconds);
    if (m_waits.size() > cKeptWaits)
        m_waits.pop_front();
    for (;;) {
        if (m_inbox.empty() && !m_stop && (milliseconds == 0 || !WaitForFrames(lock, milliseconds)))
            return false;
        // A stop wins over waiting frames and is used up by one call.
        if (m_stop) {
            m_stop = false;
            return false;
        }
        // Frames go to the receiver without the port's lock: it takes the layer lock,
        // which senders hold while they take the port's.
        std::deque<Frame> frames;
        // Swapping leaves an empty inbox, where frames arriving during delivery gather for the
        // next round.
        frames.swap(m_inbox);
        lock.unlock();
        bool accepted = false;
        // The |= does not short-circuit, so each frame of the batch is delivered even after one
        // was accepted.
        for (const Frame& frame : frames)
            accepted |=
                receiver.PacketIndication(frame.nic, InPacket(frame.bytes.data(), frame.bytes.size()));
        lock.lock();
        // If no frame was accepted, the loop waits on with the time that remains; a zero wait
        // makes one pass only.
        if (accepted || milliseconds == 0)
            return accepted;
    }
}

} // namespace nettest
