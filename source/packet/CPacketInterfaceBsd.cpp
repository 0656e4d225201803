#include "packet/CPacketInterfaceBsd.h"

#include "log/debug.h"
#include "util/OsTime.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

static_assert(IPacketInterface::kWaitForever == platform::CRawEthernet::kWaitForever,
              "an unlimited receive is passed on as an unlimited wait");

namespace {

// What the kernel drops is logged at most once per window and interface, with the count.
constexpr uint64_t kDropReportWindowMs = 10000;

// The room of the largest record a read writes.
constexpr std::size_t kLargestRecord = platform::PacketRecord::WordAlign(
    platform::PacketRecord::kHeaderLength + platform::PacketRecord::kFrameRoom);

// Until a filter is installed every frame is delivered, whole.
const platform::BpfInstruction kCaptureAll[] = {{0x06, 0, 0, 0xFFFF}};

uint32_t Read32(const unsigned char* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

uint16_t Read16(const unsigned char* at) {
    uint16_t value;
    std::memcpy(&value, at, 2);
    return value;
}

} // namespace

CPacketInterfaceBsd::CPacketInterfaceBsd(std::shared_ptr<platform::CRawEthernet> os,
                                         std::set<std::string> names, std::set<CMACAddress> addresses)
    : m_os(std::move(os)), m_names(std::move(names)), m_addresses(std::move(addresses)) {
    Initialize();
}

CPacketInterfaceBsd::~CPacketInterfaceBsd() = default;

void CPacketInterfaceBsd::Initialize() {
    if (!m_wakeup.IsOpen())
        perror("[pktifc] pipe");
    m_program = kCaptureAll;
    m_programLength = 1;
    RefreshAdapters();
}

bool CPacketInterfaceBsd::Release() {
    delete this; // made by the factory; this is the only way to free it
    return true;
}

bool CPacketInterfaceBsd::RefreshAdapters() {
    ++m_generation;
    m_adapters.clear();
    DeviceMap fresh;
    std::vector<platform::LinkInterface> list;
    if (!m_os->ListInterfaces(list)) {
        perror("[pktifc] getifaddrs");
        list.clear();
    }
    // By name; a later entry of the same name replaces an earlier one.
    std::map<std::string, platform::LinkInterface> candidates;
    for (const platform::LinkInterface& entry : list)
        if (m_names.empty() || m_names.count(entry.name))
            candidates[entry.name] = entry;

    for (const auto& [name, entry] : candidates) {
        CMACAddress address(entry.address);
        // The first interface in name order wins an address.
        if (m_adapters.count(address) || (!m_addresses.empty() && !m_addresses.count(address)))
            continue;
        m_adapters.insert(address);
        auto old = m_devices.find(address);
        if (old != m_devices.end() && !old->second.error && old->second.name == name &&
            old->second.index == entry.index) {
            fresh.emplace(address, std::move(old->second)); // with its unread records
            m_devices.erase(old);
            continue;
        }
        // The bind would fail: no socket and receive ring are set up (and torn down again)
        // until the interface is up at a later refresh.
        if (!entry.up)
            continue;
        Interface& device = fresh[address];
        device.name = name;
        device.index = entry.index;
    }
    // A receiver refreshing from its handler still holds a record of the device it was
    // offered; that device's buffer outlives the refresh until the handler returns.
    for (auto& [address, device] : m_devices)
        if (device.buffer && device.buffer.get() == m_bufferInUse)
            m_retiredBuffer = std::move(device.buffer);
    m_devices.clear(); // closes the devices of vanished or changed adapters

    for (auto it = fresh.begin(); it != fresh.end();) {
        if (!it->second.fd.IsOpen())
            OpenDevice(it->second);
        // A device whose set-up failed anywhere is dropped; its adapter stays listed.
        if (it->second.buffer)
            ++it;
        else
            it = fresh.erase(it);
    }
    m_devices = std::move(fresh);
    for (auto it = m_drops.begin(); it != m_drops.end();)
        it = m_adapters.count(it->first) ? std::next(it) : m_drops.erase(it);
    AttachFilter();
    return true;
}

void CPacketInterfaceBsd::OpenDevice(Interface& device) {
    device.fd = m_os->OpenSocket();
    if (!device.fd.IsOpen()) {
        fprintf(stderr, "[pktifc] error: no bpf device available to handle %s\n", device.name.c_str());
        return;
    }
    // Before the bind, so that no frame is queued outside the ring.
    device.ring = m_os->MapRing(device.fd.Get());
    if (!device.ring)
        debug("[pktifc] no receive ring on %s (%s): reading frames through the socket\n", device.name.c_str(),
              strerror(errno));
    if (!m_os->Bind(device.fd.Get(), device.index)) {
        // An interface that is down is expected; it is tried again at the next refresh.
        if (errno != ENETDOWN)
            perror("[pktifc] ioctl BIOCSETIF");
        CloseDevice(device);
        return;
    }
    switch (m_os->SetNonBlocking(device.fd.Get())) {
    case platform::CRawEthernet::NonBlockingResult::GetFlagsFailed:
        perror("[pktifc] fcntl F_GETFL");
        CloseDevice(device);
        return;
    case platform::CRawEthernet::NonBlockingResult::SetFlagsFailed:
        perror("[pktifc] fcntl F_SETFL");
        CloseDevice(device);
        return;
    case platform::CRawEthernet::NonBlockingResult::Done:
        break;
    }
    // Room for one read and, under a flood, for a quarter of what the ring holds (MakeRoom):
    // the room that frees in the ring takes a flood at line rate a few milliseconds to fill,
    // longer than an adapter takes to answer. Pages that are never written cost no memory.
    device.capacity = platform::CRawEthernet::kBufferLength + (device.ring ? device.ring->Bytes() / 4 : 0);
    device.buffer.reset(new (std::nothrow) unsigned char[device.capacity]);
    if (!device.buffer) {
        errno = ENOMEM;
        perror("[pktifc] malloc");
        CloseDevice(device);
    }
}

void CPacketInterfaceBsd::CloseDevice(Interface& device) {
    device.ring.reset();
    device.fd.Reset();
}

void CPacketInterfaceBsd::AttachFilter() {
    for (auto& [address, device] : m_devices) {
        if (!m_os->AttachFilter(device.fd.Get(), m_program, static_cast<unsigned>(m_programLength))) {
            perror("[pktifc] ioctl BIOCSETF");
            continue;
        }
        // Frames queued before this program was in place may not pass it: drop them.
        if (device.attachedProgram != m_program) {
            if (device.ring)
                device.ring->Drain();
            else
                m_os->Drain(device.fd.Get());
            device.attachedProgram = m_program;
        }
    }
}

bool CPacketInterfaceBsd::SetPacketFilter(const IPacketFilter& filter) {
    std::unique_ptr<IPacketFilter, PacketFilterReleaser> representation(
        filter.GetFilterByType(IPacketFilterBpfInstructions::IdString));
    auto* bpf = dynamic_cast<IPacketFilterBpfInstructions*>(representation.get());
    if (!bpf)
        return false;
    unsigned long count = 0;
    const platform::BpfInstruction* program = bpf->GetBpfInstructions(&count);
    if (!program || count == 0)
        return false;
    m_program = program;
    m_programLength = count;
    AttachFilter();
    return true;
}

bool CPacketInterfaceBsd::SendPacket(const CMACAddress& adapter, const IPacket& packet) {
    // A request that could not be built has no bytes; padding would turn it into a frame
    // of zeros on the wire.
    if (packet.Size() == 0) {
        debug("[pktifc] error: refusing to send an empty frame on adapter %s\n",
              adapter.ToString(":").c_str());
        return false;
    }
    auto it = m_devices.find(adapter);
    if (it == m_devices.end())
        return false;
    MakeRoom(it->second);
    return m_os->Send(it->second.fd.Get(), packet.Data(), packet.Size()) >= 0;
}

void CPacketInterfaceBsd::MakeRoom(Interface& device) {
    if (!device.ring || !device.ring->Holding())
        return;
    std::size_t& position = device.readPosition;
    // A buffer whose records were all offered starts again, unless a handler still holds one.
    if (position == static_cast<std::size_t>(device.bytesInBuffer) && device.buffer.get() != m_bufferInUse) {
        position = 0;
        device.bytesInBuffer = 0;
    }
    const std::size_t used = static_cast<std::size_t>(device.bytesInBuffer);
    // A read into less room would cut a frame to fit.
    if (device.capacity - used < kLargestRecord)
        return;
    const long count = device.ring->Read(device.buffer.get() + used, device.capacity - used);
    if (count > 0)
        device.bytesInBuffer += count;
}

void CPacketInterfaceBsd::StopReceiving() {
    m_wakeup.Wake();
}

void CPacketInterfaceBsd::Deliver(IPacketReceiver& receiver, bool& accepted, bool& interrupted) {
    // A receiver may refresh the adapters from its handler. The new map keeps the devices
    // of unchanged adapters with their unread records, so delivery starts over on it
    // rather than reading again, which would overwrite those records.
    while (!accepted && !interrupted && DeliverOnce(receiver, accepted, interrupted)) {
    }
}

bool CPacketInterfaceBsd::DeliverOnce(IPacketReceiver& receiver, bool& accepted, bool& interrupted) {
    const unsigned long generation = m_generation;
    for (auto& [address, device] : m_devices) {
        while (!accepted && !interrupted &&
               device.readPosition < static_cast<std::size_t>(device.bytesInBuffer)) {
            std::size_t end = static_cast<std::size_t>(device.bytesInBuffer);
            const unsigned char* record = device.buffer.get() + device.readPosition;
            std::size_t left = end - device.readPosition;
            if (left < platform::PacketRecord::kHeaderLength) {
                device.readPosition = end;
                break;
            }
            uint32_t captured = Read32(record + platform::PacketRecord::kCaptureLengthOffset);
            uint16_t headerLength = Read16(record + platform::PacketRecord::kHeaderLengthOffset);
            if (uint64_t(headerLength) + captured > left) {
                device.readPosition = end; // a record that overruns the read: drop the rest
                break;
            }
            // Advance first: the receiver may send, stop or refresh; the record stays valid
            // until the next read of this device, and a refresh keeps its buffer alive.
            device.readPosition += platform::PacketRecord::WordAlign(headerLength + std::size_t(captured));
            InPacket packet(record + headerLength, captured);
            m_bufferInUse = device.buffer.get();
            accepted = receiver.PacketIndication(address, packet);
            m_bufferInUse = nullptr;
            m_retiredBuffer.reset();
            if (m_wakeup.Drain())
                interrupted = true;
            if (generation != m_generation)
                return true; // the map was replaced under this loop
        }
        if (accepted || interrupted)
            return false;
    }
    // A frame sent from a handler may have added records to a device passed over.
    for (const auto& [address, device] : m_devices)
        if (device.readPosition < static_cast<std::size_t>(device.bytesInBuffer))
            return true;
    return false;
}

bool CPacketInterfaceBsd::ReadDevices() {
    bool any = false;
    for (auto& [address, device] : m_devices) {
        device.readPosition = 0;
        unsigned char* const buffer = device.buffer.get();
        const std::size_t length = platform::CRawEthernet::kBufferLength;
        const long count =
            device.ring ? device.ring->Read(buffer, length) : m_os->Read(device.fd.Get(), buffer, length);
        const Drops& drops = m_drops[address];
        if ((device.ring && device.ring->Losing()) || drops.total > drops.logged)
            ReportDrops(address, device);
        if (count < 0) {
            device.bytesInBuffer = 0;
            device.error = errno != EAGAIN && errno != EWOULDBLOCK;
            if (device.error)
                perror("[pktifc] read");
            continue;
        }
        device.bytesInBuffer = count;
        any = any || count > 0;
    }
    return any;
}

CPacketInterfaceBsd::Drops& CPacketInterfaceBsd::CollectDrops(const CMACAddress& adapter, Interface& device) {
    Drops& drops = m_drops[adapter];
    drops.total += device.ring ? device.ring->TakeDropped() : m_os->TakeDropped(device.fd.Get());
    return drops;
}

void CPacketInterfaceBsd::ReportDrops(const CMACAddress& adapter, Interface& device) {
    const uint64_t now = util::osGetTickCount();
    Drops& drops = m_drops[adapter];
    if (now < drops.reportDue)
        return; // the kernel goes on counting until the next report
    drops.reportDue = now + kDropReportWindowMs;
    CollectDrops(adapter, device);
    if (drops.total > drops.logged)
        debug("[pktifc] %s: %llu frames dropped for want of room in the receive %s\n", device.name.c_str(),
              static_cast<unsigned long long>(drops.total - drops.logged), device.ring ? "ring" : "queue");
    drops.logged = drops.total;
}

uint64_t CPacketInterfaceBsd::DroppedFrames(const CMACAddress& adapter) {
    auto device = m_devices.find(adapter);
    if (device != m_devices.end())
        return CollectDrops(adapter, device->second).total;
    auto drops = m_drops.find(adapter);
    return drops == m_drops.end() ? 0 : drops->second.total;
}

void CPacketInterfaceBsd::Wait(unsigned long milliseconds) {
    std::vector<int> fds;
    for (const auto& [address, device] : m_devices)
        if (!device.error)
            fds.push_back(device.fd.Get());
    if (m_wakeup.IsOpen())
        fds.push_back(m_wakeup.ReadFd());
    else if (milliseconds > 100)
        milliseconds = 100; // nothing could wake us: look again now and then
    m_os->Wait(fds, milliseconds);
}

bool CPacketInterfaceBsd::ReceivePackets(IPacketReceiver& receiver, unsigned long milliseconds) {
    const bool unlimited = milliseconds == kWaitForever;
    const uint64_t start = unlimited ? 0 : util::osGetTickCount();
    uint64_t now = start;
    bool accepted = false;
    bool interrupted = false;
    do {
        Deliver(receiver, accepted, interrupted);
        if (accepted || interrupted)
            break;
        if (!ReadDevices()) {
            unsigned long elapsed = static_cast<unsigned long>(now - start);
            Wait(unlimited ? kWaitForever : (elapsed < milliseconds ? milliseconds - elapsed : 0));
            if (m_wakeup.Drain())
                interrupted = true;
        }
        if (!unlimited)
            now = util::osGetTickCount();
    } while (!accepted && !interrupted && (unlimited || now - start < milliseconds));
    return accepted;
}
