#pragma once

// Replays a conversation into a running monitor: the input is a mode byte, then records
// of a 16-bit little-endian length and that many bytes of a frame received on the host
// NIC; an empty record beats the monitor instead (the NIC is known from the first beat). The committed seeds
// are conversations of the monitor with the adapter simulator, so a fuzzer that changes their bytes works on
// frames that pass the headers and find the scan state their answers need.
#include "monitor/CKwelMonitor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

namespace monitorfuzz {

inline CMACAddress Host() {
    return CMACAddress(0x02, 0x00, 0x00, 0x00, 0x00, 0x01);
}

// Mode bits that the mode byte switches on; every family is always heard.
const CKwelMonitor::Mode cFamilies = CKwelMonitor::eHomePlug10 | CKwelMonitor::eTurbo | CKwelMonitor::eTarvo |
                                     CKwelMonitor::eThunder | CKwelMonitor::eGigle | CKwelMonitor::eSpirit;
const CKwelMonitor::Mode cVariants =
    CKwelMonitor::eStopWhenComplete | CKwelMonitor::eRescanEachPeriod | CKwelMonitor::eDeferUpdates;
// Beats at most per input, so that no input runs long.
const unsigned cMaxBeats = 4000;

// One host NIC; what the monitor sends is dropped.
class NullPort : public IPacketInterface {
public:
    const std::set<CMACAddress>& GetAdapters() override { return m_adapters; }
    bool RefreshAdapters() override { return true; }
    bool SendPacket(const CMACAddress&, const IPacket& packet) override {
        sent += packet.Size();
        return true;
    }
    bool ReceivePackets(IPacketReceiver&, unsigned long) override { return false; }
    void StopReceiving() override {}
    bool SetPacketFilter(const IPacketFilter&) override { return true; }
    bool Release() override { return true; }
    unsigned long sent = 0;

private:
    std::set<CMACAddress> m_adapters{Host()};
};

class CountingObserver : public IKwelMonitorObserver {
public:
    bool OnUpdate() override {
        ++calls;
        return false;
    }
    unsigned long calls = 0;
};

// An owned copy, so that reads past the frame are caught.
class Frame : public IPacket {
public:
    Frame(const uint8_t* data, size_t size) : m_bytes(data, data + size) {}
    const unsigned char* Data() const override { return m_bytes.data(); }
    unsigned long Size() const override { return m_bytes.size(); }

private:
    std::vector<unsigned char> m_bytes;
};

// What must hold whatever the frames said: remote lists in strictly ascending MAC order,
// no device listed twice on one NIC, and no table beyond its cap (one NIC: local devices
// of every chip family).
inline void CheckTables(const CKwelMonitor& monitor) {
    const CKwelMonitor::Limits& limits = monitor.GetLimits();
    std::set<std::pair<CMACAddress, CMACAddress>> audio;
    for (const CKwelAudioDevice& device : monitor.GetAudioDevices())
        if (!audio.insert({device.GetNICAddress(), device.GetAddress()}).second)
            std::abort();
    if (audio.size() > limits.audioDevices)
        std::abort();
    std::set<std::pair<CMACAddress, CMACAddress>> seen;
    for (const CKwelLocalDevice& local : monitor.GetLocalDevices()) {
        if (!seen.insert({local.GetNICAddress(), local.GetAddress()}).second)
            std::abort();
        if (local.GetRemoteDevices().size() > limits.remotes ||
            local.GetBridgedAddresses().size() > limits.bridged)
            std::abort();
        const CKwelRemoteDevice* previous = nullptr;
        for (const CKwelRemoteDevice& remote : local.GetRemoteDevices()) {
            if (previous && !(previous->GetAddress() < remote.GetAddress()))
                std::abort();
            if (remote.GetRemoteRates().size() > limits.stationRates)
                std::abort();
            previous = &remote;
        }
    }
    if (seen.size() > CKwelMonitor::cFamilies * limits.locals)
        std::abort();
}

// Replays the input; `inspect` sees the monitor at the end.
template <class Inspect>
void Replay(const uint8_t* data, size_t size, Inspect&& inspect) {
    if (size == 0)
        return;
    NullPort port;
    CountingObserver observer;
    CKwelMonitor monitor(port, observer, cFamilies | (data[0] & cVariants), CKwelMonitor::Timings(250, 20),
                         CMACAddress::Null(), CKwelMonitor::PasswordMap());
    unsigned beats = 0;
    for (size_t offset = 1; offset + 2 <= size;) {
        const size_t length = std::min<size_t>(data[offset] | data[offset + 1] << 8, size - offset - 2);
        offset += 2;
        if (length == 0) {
            if (++beats > cMaxBeats)
                break;
            monitor.Drumbeat();
        } else {
            monitor.GetReceiver().PacketIndication(Host(), Frame(data + offset, length));
        }
        offset += length;
        CheckTables(monitor);
    }
    inspect(monitor);
}

} // namespace monitorfuzz
