#pragma once

#include "packet/IPacketInterface.h"
#include "platform/CFileDescriptor.h"
#include "platform/CRawEthernet.h"
#include "platform/CWakePipe.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The raw Ethernet port: one raw packet device per selected adapter, each with the
// current filter program and, where the kernel gives one, a receive ring, plus a
// self-pipe for StopReceiving, multiplexed in one receive loop. Reads fetch the queued
// frames of a device as records into its buffer; records not yet offered stay there for
// the next call.
//
// A frame sent on a device whose ring holds frames first takes them into the device's
// buffer (as far as it has room), so that the ring has room for the answer. Under a flood
// beyond what the host reads, the ring is full but for the moments after a read, and an
// adapter answers within a millisecond or two: without this, answers to what the service
// asks are lost far more often than the flood's own frames. The buffer holds one read and
// a quarter of a ring's worth of such frames; it is filled only under a flood.
class CPacketInterfaceBsd : public IPacketInterface {
public:
    // Adapters selected by interface name (empty: any) or by address (empty: any). Made
    // by the factory; tests pass their own operating-system layer.
    CPacketInterfaceBsd(std::shared_ptr<platform::CRawEthernet> os, std::set<std::string> names,
                        std::set<CMACAddress> addresses);
    ~CPacketInterfaceBsd() override;
    CPacketInterfaceBsd(const CPacketInterfaceBsd&) = delete;
    CPacketInterfaceBsd& operator=(const CPacketInterfaceBsd&) = delete;

    const std::set<CMACAddress>& GetAdapters() override { return m_adapters; }
    bool RefreshAdapters() override;
    bool SendPacket(const CMACAddress& adapter, const IPacket& packet) override;
    bool ReceivePackets(IPacketReceiver& receiver, unsigned long milliseconds) override;
    void StopReceiving() override;
    bool SetPacketFilter(const IPacketFilter& filter) override;
    uint64_t DroppedFrames(const CMACAddress& adapter) override;
    bool Release() override;

private:
    // What the kernel dropped on an adapter's socket, gathered here from every reading of its
    // statistics (each reading starts the kernel's count afresh).
    struct Drops {
        uint64_t total = 0;     // while the adapter is listed, across reopened sockets
        uint64_t logged = 0;    // of them, those a log line counted
        uint64_t reportDue = 0; // tick count before which no further line is written
    };
    struct Interface {
        std::string name;
        int index = 0;
        platform::CFileDescriptor fd;
        std::unique_ptr<platform::CPacketRing> ring; // unmapped before its socket closes
        long bytesInBuffer = 0;
        std::unique_ptr<unsigned char[]> buffer;
        std::size_t capacity = 0; // of the buffer
        std::size_t readPosition = 0;
        bool error = false;
        const platform::BpfInstruction* attachedProgram = nullptr;
    };
    using DeviceMap = std::map<CMACAddress, Interface>;

    void Initialize();
    void OpenDevice(Interface& device);
    static void CloseDevice(Interface& device);
    void AttachFilter();
    // Offers the buffered records in address order until a flag is set or none is left,
    // over the new device map when the receiver refreshes the adapters.
    void Deliver(IPacketReceiver& receiver, bool& accepted, bool& interrupted);
    // One pass over the map; true when a refresh replaced the map during the pass, or when
    // a device passed over got further records meanwhile.
    bool DeliverOnce(IPacketReceiver& receiver, bool& accepted, bool& interrupted);
    // Takes what the device's ring holds into its buffer, behind the records not yet
    // offered, as far as the buffer has room for a whole record.
    void MakeRoom(Interface& device);
    // Reads every device; true when any read produced bytes.
    bool ReadDevices();
    // Adds what the kernel dropped on the device since the last reading to its adapter's total.
    Drops& CollectDrops(const CMACAddress& adapter, Interface& device);
    // Logs what the kernel dropped since the last line, at most once per window: when a
    // ring reports loss or a reading found some.
    void ReportDrops(const CMACAddress& adapter, Interface& device);
    void Wait(unsigned long milliseconds);

    std::shared_ptr<platform::CRawEthernet> m_os;
    std::set<std::string> m_names;
    std::set<CMACAddress> m_addresses;
    std::set<CMACAddress> m_adapters;
    DeviceMap m_devices;
    std::map<CMACAddress, Drops> m_drops; // of the listed adapters, whether or not they have a device
    platform::CWakePipe m_wakeup;
    unsigned long m_programLength = 0;
    const platform::BpfInstruction* m_program = nullptr;
    unsigned long m_generation = 0;                   // counts refreshes, so delivery notices a changed map
    const unsigned char* m_bufferInUse = nullptr;     // holds the record being offered
    std::unique_ptr<unsigned char[]> m_retiredBuffer; // that buffer, if a refresh dropped its device
};
