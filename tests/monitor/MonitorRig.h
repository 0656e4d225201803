#pragma once

// A monitor beaten by the test on a fake packet interface. What the monitor sends is
// recorded; a NIC may have a simulator core behind it whose answers the rig hands to the
// monitor's receiver after every beat, so that whole exchanges run without a wire and
// without a clock.
#include "CSimulator.h"
#include "SimBytes.h"
#include "mme/MmeTestFrames.h"
#include "monitor/CKwelMonitor.h"
#include "support/FakeClock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace monitortest {

using Bytes = std::vector<unsigned char>;

const CMACAddress kNic1(0x02, 0x00, 0x00, 0x00, 0x00, 0x01);
const CMACAddress kNic2(0x02, 0x00, 0x00, 0x00, 0x00, 0x02);
const CMACAddress kLocalManagement(0x00, 0xB0, 0x52, 0x00, 0x00, 0x01);

// The service's built-in G.hn configuration-layer key as a simulator's "ghn-key" line takes it.
inline std::string BuiltInKeyHex() {
    const GhnTools::CfgLayerKey key = GhnTools::CfgLayerKey::vorlixDirtySecret();
    return sim::ToHex(Bytes(key.Bytes().begin(), key.Bytes().end()));
}

// Local adapters that head the simulated networks of several tests, in the simulator's
// configuration language and without their last line break: a test goes on with lines of
// the same adapter, then the other adapters of its network.
const char* const kLivingRoomThunder = R"(
adapter living
  family thunder
  mac 00:B0:52:10:00:01
  local
  firmware INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B
  device-id 1
  mft-hfid vorlix Flux 200 AV
  user-name Living room)";
const char* const kStudyGhn = R"(
adapter study
  family ghn
  mac 00:13:9D:00:00:01
  local
  manufacturer vorlix
  mft-hfid Flux 1200
  user-name Study)";

inline uint16_t MmType(const Bytes& frame) {
    return sim::Get16(frame, 15);
}
inline uint16_t EtherType(const Bytes& frame) {
    return sim::Get16Be(frame, 12);
}
inline CMACAddress Destination(const Bytes& frame) {
    return sim::GetMac(frame, 0);
}
inline uint64_t LE(const Bytes& frame, size_t offset, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | sim::Get8(frame, offset + i);
    return v;
}

struct SentFrame {
    CMACAddress nic;
    Bytes bytes;
};

// The packet interface: adapters the test sets, sends recorded and, where a simulator
// stands behind the NIC, answered into an inbox.
class FakePort : public IPacketInterface {
public:
    std::set<CMACAddress> adapters;
    std::vector<SentFrame> sent;
    std::vector<SentFrame> inbox;
    std::map<CMACAddress, std::unique_ptr<sim::CSimulator>> simulators;
    // Answers for which this is true are lost on the way back.
    std::function<bool(const CMACAddress& nic, const Bytes& answer)> drop;
    // The kernel's count of frames dropped per NIC, as DroppedFrames reports it.
    std::map<CMACAddress, uint64_t> kernelDrops;
    uint64_t now = 1000;

    // Loads a simulator configuration (adapters only) behind the NIC.
    void Simulate(const CMACAddress& nic, const std::string& adapterLines);

    const std::set<CMACAddress>& GetAdapters() override { return adapters; }
    bool RefreshAdapters() override { return true; }
    bool SendPacket(const CMACAddress& adapter, const IPacket& packet) override;
    bool ReceivePackets(IPacketReceiver&, unsigned long) override { return false; }
    void StopReceiving() override {}
    bool SetPacketFilter(const IPacketFilter&) override { return true; }
    uint64_t DroppedFrames(const CMACAddress& nic) override {
        auto found = kernelDrops.find(nic);
        return found == kernelDrops.end() ? 0 : found->second;
    }
    bool Release() override { return true; }
};

class CountingObserver : public IKwelMonitorObserver {
public:
    int calls = 0;
    bool stop = false;
    std::function<void()> during; // runs inside each call
    bool OnUpdate() override {
        ++calls;
        if (during)
            during();
        return stop;
    }
};

class MonitorRig {
public:
    explicit MonitorRig(CKwelMonitor::Mode mode, const std::set<CMACAddress>& nics = {kNic1},
                        const CKwelMonitor::Timings& timings = CKwelMonitor::Timings(250, 20),
                        const CMACAddress& ownMac = CMACAddress::Null(),
                        const CKwelMonitor::Limits& limits = CKwelMonitor::Limits(),
                        std::shared_ptr<CStationRanks> ranks = nullptr);

    // One beat (counted when it starts a period), then every answer the simulators owe (and the answers to
    // the requests those answers made the monitor send). Returns the beat's delay.
    unsigned long Beat();
    // Beats until `count` more period starts have run, then on until the queues are empty.
    void RunPeriods(int count);
    bool NextBeatStartsPeriod() const { return phase == 0; }
    void Deliver(const CMACAddress& nic, const IPacket& frame);
    void DeliverInbox();
    // What was sent since the last call.
    std::vector<SentFrame> TakeSent();
    // Sent frames of one message type (0 with `ethertype` other than HomePlug AV: all of it).
    static std::vector<SentFrame> Only(const std::vector<SentFrame>& frames, uint16_t mmtype,
                                       uint16_t ethertype = 0x88E1);
    const CKwelLocalDevice* Local(const CMACAddress& device) const;
    const CKwelRemoteDevice* Remote(const CMACAddress& local, const CMACAddress& remote) const;

    FakePort port;
    CountingObserver observer;
    // The registers of standing the monitor keeps: the test's, or the rig's own on the
    // port's time.
    std::shared_ptr<CStationRanks> ranks;
    // The time of the test's registers, when they have any: the beats advance it too.
    vxtest::FakeClock* standingTime = nullptr;
    CKwelMonitor::Timings timings;
    std::unique_ptr<CKwelMonitor> monitor;
    uint64_t phase = 0;
    int periods = 0; // period starts run so far
    // When set, every beat and every frame handed to the monitor is appended in the form
    // the fuzz harness replays (MonitorFuzzHarness.h).
    Bytes* transcript = nullptr;
};

// Confirms of the HomePlug AV catalogue, addressed to `nic` from `station`.
inline Bytes VersionConfirm(const CMACAddress& nic, const CMACAddress& station, unsigned char deviceId,
                            const std::string& version, unsigned char status = 0) {
    vxtest::MmeFrame frame(vxtest::MmeFrame::VS, 0xA001, 313, 0x88E1, nic, station);
    frame.Bytes(20, {status, deviceId, static_cast<unsigned char>(version.size())}).Text(23, version);
    if (deviceId == 32)
        frame.Set32(277, 0x001CFCFC); // the mark of Panther firmware
    return frame.Raw();
}

} // namespace monitortest
