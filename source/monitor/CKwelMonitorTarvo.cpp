// Streaming audio devices: each Hello becomes a device value of the NIC it arrived on.
#include "log/debug.h"
#include "mme/TarvoMessages.h"
#include "monitor/CKwelMonitor.h"
#include "monitor/MonitorLog.h"
#include "monitor/MonitorScan.h"

#include <algorithm>
#include <cstring>

using KwelMonitorDetail::LogMac;
using KwelMonitorDetail::LogSource;

namespace {

const unsigned short cDefaultHttpPort = 80;
const char cAudioTable[] = "audio devices";

std::string Dotted(uint32_t address) {
    unsigned char octets[4];
    std::memcpy(octets, &address, sizeof octets); // in frame order
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) +
           "." + std::to_string(octets[3]);
}

// A path that can stand in a URL as it is: from "/" on, without blanks or control characters.
bool UsablePath(const std::string& path) {
    return !path.empty() && path[0] == '/' && std::none_of(path.begin(), path.end(), [](char c) {
        // Without the cast, a signed char from 0x80 up would be negative and pass as a control
        // character.
        const unsigned char u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F;
    });
}

// The stream a server offers; empty for a device that serves none, and for a file name
// that makes no usable URL.
std::string StreamUrl(const Tarvo::CHello& hello, const std::string& dotted) {
    const std::string file = hello.GetStreamingFileName();
    if (!hello.IsServer() || !UsablePath(file))
        return std::string();
    const unsigned short port = hello.GetStreamingPort();
    const bool defaultPort = port == cDefaultHttpPort || port == 0; // 0 is no port: the default
    return "http://" + dotted + (defaultPort ? std::string() : ":" + std::to_string(port)) + file;
}

} // namespace

// Builds the device value afresh from each Hello, then updates the listed device or admits a new
// one. A Hello on a NIC without an adapter is dropped.
void CKwelMonitor::OnTarvoHello(const CMACAddress& nic, const Tarvo::CHello& hello) {
    Adapter* adapter = FindAdapter(nic);
    if (!adapter)
        return;
    const CMACAddress station = hello.GetAddress();
    debug_outside_from(LogSource(nic), "[kwel] RX Tarvo Hello %s\n", LogMac(station).c_str());
    const std::string dotted = Dotted(hello.GetIpAddress());
    const CKwelAudioDevice device(nic, station, hello.GetIpAddress(),
                                  hello.IsServer() ? CKwelAudioDevice::eTypeServer
                                                   : CKwelAudioDevice::eTypeClient,
                                  hello.GetChannel(), "http://" + dotted + "/", StreamUrl(hello, dotted));
    // Each index entry keeps the device's position in m_audioDevices, so a known station is
    // updated in place without searching the list.
    auto& index = adapter->second.audioDevices;
    auto entry = index.find(station);
    if (entry != index.end()) {
        entry->second.unseen = 0;
        // A Hello that repeats the same values only resets the unseen count and does not mark the
        // list as changed.
        if (*entry->second.device != device) {
            m_changed = true;
            *entry->second.device = device;
        }
    } else {
        // Room is made before the insertion point is looked up, because displacing a device erases
        // an element that the position could refer to.
        if (!RoomForAudioDevice(*adapter, station))
            return;
        m_changed = true;
        debug("[kwel] ++ audio device found: %s\n", LogMac(station).c_str());
        const auto position = KwelMonitorDetail::InsertionPoint(m_audioDevices, nic, station);
        index.emplace(station, AudioDevice{0, m_audioDevices.insert(position, device)});
        adapter->second.audioStandings.Admit(station, adapter->second.ageClock);
        adapter->second.audioStandings.Publish(station, Ms(m_timings.audioVanish));
    }
    // New and known stations both get here; a refused newcomer has already returned and is not
    // heard.
    adapter->second.audioStandings.Hear(station, adapter->second.ageClock, Ms(m_timings.audioVanish));
    NotifyObserver(false);
}

// Runs before the insertion, so a table at its limit either loses one device or refuses the
// newcomer. With a limit of 2 and two devices listed, a third gets in only if GivingWay names a
// victim.
bool CKwelMonitor::RoomForAudioDevice(Adapter& adapter, const CMACAddress& device) {
    NetwAdapter& nic = adapter.second;
    if (nic.audioDevices.size() < m_limits.audioDevices)
        return true;
    const auto victim = GivingWay(adapter, nic.audioStandings, device, cAudioTable, device);
    if (!victim)
        return false;
    debug("[kwel] -- audio device displaced: %s\n", LogMac(*victim).c_str());
    EraseAudioDevice(adapter, *victim);
    return true;
}

// Takes the device out of the published list, the index and the standings together. It leaves
// m_changed alone; on displacement OnTarvoHello sets it when it adds the newcomer.
void CKwelMonitor::EraseAudioDevice(Adapter& adapter, const CMACAddress& device) {
    NetwAdapter& nic = adapter.second;
    auto gone = nic.audioDevices.find(device);
    if (gone != nic.audioDevices.end()) {
        // The list element goes first, since its position is known only from the index entry
        // erased next.
        m_audioDevices.erase(gone->second.device);
        nic.audioDevices.erase(gone);
    }
    nic.audioStandings.Erase(device);
}
