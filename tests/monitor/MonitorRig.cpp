/*
 * Drives a monitor by hand on a fake port, with time that moves only when a beat advances it. A
 * beat lets the monitor send through the port, which records the frame and queues what a simulator
 * answers in the inbox. The beat then advances the time and feeds the inbox to the monitor's
 * receiver. The lookups at the end read the resulting devices for the tests.
 */
#include "MonitorRig.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace monitortest {

void FakePort::Simulate(const CMACAddress& nic, const std::string& adapterLines) {
    auto simulator = std::make_unique<sim::CSimulator>();
    std::string error;
    // A failed load returns here, so the NIC keeps whatever simulator it had before.
    ASSERT_TRUE(simulator->Load("interface sim\n" + adapterLines, error)) << error;
    simulators[nic] = std::move(simulator);
}

bool FakePort::SendPacket(const CMACAddress& adapter, const IPacket& packet) {
    Bytes bytes(packet.Data(), packet.Data() + packet.Size());
    // Recorded before any lookup, so a send that returns false is listed too.
    sent.push_back(SentFrame{adapter, bytes});
    auto simulator = simulators.find(adapter);
    if (simulator == simulators.end())
        return adapters.count(adapter) != 0;
    simulator->second->Receive(bytes, now);
    for (Bytes& answer : simulator->second->TakeDue(now))
        if (!drop || !drop(adapter, answer))
            inbox.push_back(SentFrame{adapter, std::move(answer)});
    return true;
}

MonitorRig::MonitorRig(CKwelMonitor::Mode mode, const std::set<CMACAddress>& nics,
                       const CKwelMonitor::Timings& timings, const CMACAddress& ownMac,
                       const CKwelMonitor::Limits& limits, std::shared_ptr<CStationRanks> ranks)
    : ranks(ranks ? std::move(ranks)
                  : std::make_shared<CStationRanks>(
                        limits.Ranks(), std::make_shared<util::CStandingClock>([this] { return port.now; }))),
      timings(timings) {
    port.adapters = nics;
    // The parameter `ranks` may have been moved from above, so the member is passed.
    monitor = std::make_unique<CKwelMonitor>(port, observer, mode, timings, ownMac,
                                             CKwelMonitor::PasswordMap(), limits, this->ranks);
}

unsigned long MonitorRig::Beat() {
    // Counted before the drumbeat, so callbacks that run during it already see the new period's
    // number.
    if (NextBeatStartsPeriod())
        ++periods;
    // A zero length marks a beat in the transcript.
    if (transcript)
        transcript->insert(transcript->end(), {0, 0});
    const unsigned long delay = monitor->Drumbeat();
    phase = (phase + delay) % timings.period;
    port.now += delay;
    if (standingTime)
        standingTime->Advance(delay);
    DeliverInbox();
    return delay;
}

void MonitorRig::RunPeriods(int count) {
    // Called mid-period, this first finishes that period uncounted: after one beat, a count of 1
    // ends with `periods` at 2.
    for (int started = 0; started < count;) {
        if (NextBeatStartsPeriod())
            ++started;
        Beat();
    }
    while (!NextBeatStartsPeriod())
        Beat();
}

void MonitorRig::Deliver(const CMACAddress& nic, const IPacket& frame) {
    if (transcript) {
        // The length goes in two bytes, low one first: 300 becomes 2C 01. Longer frames are cut in
        // the transcript only.
        const unsigned long size = std::min<unsigned long>(frame.Size(), 0xFFFF);
        transcript->push_back(static_cast<unsigned char>(size));
        transcript->push_back(static_cast<unsigned char>(size >> 8));
        transcript->insert(transcript->end(), frame.Data(), frame.Data() + size);
    }
    monitor->GetReceiver().PacketIndication(nic, frame);
}

void MonitorRig::DeliverInbox() {
    // Answers may make the monitor send at once, and those answers join the inbox.
    while (!port.inbox.empty()) {
        // Taken out before delivery, because the monitor's reply may grow the inbox and invalidate
        // references into it.
        SentFrame next = std::move(port.inbox.front());
        port.inbox.erase(port.inbox.begin());
        Deliver(next.nic, vxtest::MmeFrame(next.bytes));
    }
}

std::vector<SentFrame> MonitorRig::TakeSent() {
    std::vector<SentFrame> sent;
    sent.swap(port.sent);
    return sent;
}

std::vector<SentFrame> MonitorRig::Only(const std::vector<SentFrame>& frames, uint16_t mmtype,
                                        uint16_t ethertype) {
    std::vector<SentFrame> matching;
    for (const SentFrame& frame : frames)
        if (EtherType(frame.bytes) == ethertype && (ethertype != 0x88E1 || MmType(frame.bytes) == mmtype))
            matching.push_back(frame);
    return matching;
}

const CKwelLocalDevice* MonitorRig::Local(const CMACAddress& device) const {
    for (const CKwelLocalDevice& local : monitor->GetLocalDevices())
        if (local.GetAddress() == device)
            return &local;
    return nullptr;
}

const CKwelRemoteDevice* MonitorRig::Remote(const CMACAddress& local, const CMACAddress& remote) const {
    const CKwelLocalDevice* device = Local(local);
    if (!device)
        return nullptr;
    auto it = device->FindRemoteDevice(remote);
    // Null means either that the local device is unknown or that it has no such remote.
    return it == device->GetRemoteDevices().end() ? nullptr : &*it;
}

} // namespace monitortest
