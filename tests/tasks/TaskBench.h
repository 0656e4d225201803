#pragma once

#include "CSimulator.h"
#include "SimBytes.h"
#include "SimFrame.h"
#include "TaskDevices.h"
#include "packet/CPacketTaskScheduler.h"
#include "packet/IPacketInterface.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "util/OsTime.h"

#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

// A bench for device tasks on a fake clock: the task runs in a real scheduler, its
// requests go to a recording port, and the answers come from a simulated adapter
// (the simulator core, fed in-process), optionally tampered with, or from a script.
namespace tasktest {

using sim::Bytes;

const CMACAddress kHost(0x02, 0x00, 0x00, 0x00, 0x00, 0x01);

// A byte string as a received frame.
class BytesPacket : public IPacket {
public:
    explicit BytesPacket(const sim::Bytes& bytes) : m_bytes(bytes) {}
    const unsigned char* Data() const override { return m_bytes.data(); }
    unsigned long Size() const override { return m_bytes.size(); }

private:
    const sim::Bytes& m_bytes;
};

// Offers a frame that arrived on `adapter` to the task; true when it asks for a beat.
inline bool Indicate(IPacketTask& task, const CMACAddress& adapter, const sim::Bytes& frame) {
    return task.GetReceiver().PacketIndication(adapter, BytesPacket(frame));
}

// A Gigle confirm or indication from kGigle to the host whose status byte is at 23.
inline Bytes GigleConfirm(uint16_t mmtype, uint8_t status) {
    Bytes f = sim::HpavV1VsHeader(kHost, kGigle, mmtype, sim::kGigleOui, sim::kEtherGigle);
    f.resize(60, 0);
    sim::Put8(f, 22, 1);
    sim::Put8(f, 23, status);
    return f;
}

// The scheduler's clock, read from a fake clock.
struct FakeCounter {
    const vxtest::FakeClock* clock;
    unsigned long operator()() const { return static_cast<unsigned long>(clock->Now()); }
};

// One frame sent by the task: when (ms after the start) and what.
struct Sent {
    uint64_t at;
    Bytes frame;
    uint16_t Type() const { return sim::Get16(frame, 15); }
};

class CTaskBench : public IPacketInterface {
public:
    CTaskBench() : m_scheduler(FakeCounter{&clock}) {}

    // Loads the simulated adapters (configuration text of the simulator).
    void LoadSim(const std::string& config) {
        std::string error;
        ASSERT_TRUE(sim.Load("interface bench0\n" + config, error)) << error;
        m_useSim = true;
    }
    // Runs the task until it is complete or `limit` ms have passed; returns the time (ms
    // after the start) at which it was found complete, or limit + 1.
    uint64_t Run(IPacketTask& task, uint64_t limit = 600000) {
        m_start = clock.Now();
        m_scheduler.AddTask(&task);
        for (int pass = 0; pass < 1000000; ++pass) {
            unsigned long wait = m_scheduler.Drumbeat();
            if (task.Complete()) {
                m_scheduler.StopTask(&task);
                return Elapsed();
            }
            if (Deliver())
                continue;
            uint64_t next = clock.Now() + wait;
            long simWait = m_useSim ? sim.NextDue(clock.Now()) : -1;
            if (simWait >= 0)
                next = std::min<uint64_t>(next, clock.Now() + simWait);
            for (auto& reply : m_script)
                next = std::min(next, reply.due);
            if (next - m_start > limit)
                break;
            if (realPauseMs > 0)
                util::osSleep(realPauseMs);
            clock.Set(std::max(next, clock.Now()));
        }
        m_scheduler.StopTask(&task);
        return limit + 1;
    }

    // Runs a task beside the one given to Run, until Stop (which must come while the task
    // still lives).
    void Add(IPacketTask& task) { m_scheduler.AddTask(&task); }
    void Stop(IPacketTask& task) { m_scheduler.StopTask(&task); }

    // The send times of the frames of one MMTYPE.
    std::vector<uint64_t> Times(uint16_t mmtype) const {
        std::vector<uint64_t> times;
        for (auto& s : sent)
            if (s.Type() == mmtype)
                times.push_back(s.at);
        return times;
    }
    std::vector<Sent> Frames(uint16_t mmtype) const {
        std::vector<Sent> frames;
        for (auto& s : sent)
            if (s.Type() == mmtype)
                frames.push_back(s);
        return frames;
    }

    // When set, the port refuses every frame, as a failing socket does: nothing is sent.
    bool refuseSends = false;

    // IPacketInterface: every frame is recorded and handed to the simulator and the script.
    const std::set<CMACAddress>& GetAdapters() override { return m_adapters; }
    bool RefreshAdapters() override { return true; }
    bool SendPacket(const CMACAddress& adapter, const IPacket& packet) override {
        EXPECT_EQ(m_adapters.count(adapter), 1u);
        if (refuseSends)
            return false;
        Bytes frame(packet.Data(), packet.Data() + packet.Size());
        sent.push_back(Sent{Elapsed(), frame});
        if (m_useSim)
            sim.Receive(frame, clock.Now());
        if (script)
            for (auto& reply : script(frame))
                m_script.push_back(Reply{clock.Now() + reply.delay, reply.frame});
        return true;
    }
    bool ReceivePackets(IPacketReceiver&, unsigned long) override { return false; }
    // The host interfaces the port reports and sends on (kHost alone by default); answers
    // reach the task on kHost only.
    void SetAdapters(const std::set<CMACAddress>& adapters) { m_adapters = adapters; }
    void StopReceiving() override {}
    bool SetPacketFilter(const IPacketFilter&) override { return true; }
    bool Release() override { return true; }

    struct Answer {
        Bytes frame;
        uint64_t delay = 0;
    };
    vxtest::CLogCapture log; // what the tasks log while the bench exists
    // Real time let pass at every step of the fake clock, for tasks that wait for threads
    // of their own.
    unsigned realPauseMs = 0;
    vxtest::FakeClock clock;
    sim::CSimulator sim;
    std::vector<Sent> sent;
    // Answers of a scripted device, given each sent frame.
    std::function<std::vector<Answer>(const Bytes& request)> script;
    // Sees every answer before the task does; false drops it.
    std::function<bool(Bytes& answer)> tamper;

private:
    struct Reply {
        uint64_t due;
        Bytes frame;
    };

    uint64_t Elapsed() const { return clock.Now() - m_start; }

    // Offers the answers due now; true when one of them asks for a beat at once.
    bool Deliver() {
        std::vector<Bytes> due;
        if (m_useSim)
            due = sim.TakeDue(clock.Now());
        for (auto it = m_script.begin(); it != m_script.end();) {
            if (it->due <= clock.Now()) {
                due.push_back(it->frame);
                it = m_script.erase(it);
            } else {
                ++it;
            }
        }
        bool woke = false;
        for (Bytes& frame : due) {
            if (sim::GetMac(frame, 0) != kHost || (tamper && !tamper(frame)))
                continue;
            woke = m_scheduler.PacketIndication(kHost, BytesPacket(frame)) || woke;
        }
        return woke;
    }

    std::set<CMACAddress> m_adapters{kHost};
    CPacketTaskScheduler<FakeCounter> m_scheduler;
    bool m_useSim = false;
    uint64_t m_start = 0;
    std::vector<Reply> m_script;
};

// The offsets at which a tasks asks from a list of sent frames (little-endian 32 bits).
inline std::vector<uint32_t> Offsets(const std::vector<Sent>& frames, size_t at) {
    std::vector<uint32_t> offsets;
    for (auto& s : frames)
        offsets.push_back(sim::Get32(s.frame, at));
    return offsets;
}

} // namespace tasktest
