#pragma once

#include "platform/BpfInstruction.h"
#include "platform/CFileDescriptor.h"
#include "platform/CPacketRing.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// One wired Ethernet interface of the host.
struct LinkInterface {
    std::string name;
    int index = 0;
    unsigned char address[6] = {};
    bool up = true; // a packet socket binds to it only when it is up
};

// The records that Read fills, in the layout of a BSD packet-filter read: each record is
// a header (captured length at byte 8, wire length at byte 12, header length at byte 16,
// 16 bits) followed by the captured frame at the header length; the next record starts
// at the header length plus the captured length, rounded up to a multiple of 4.
namespace PacketRecord {
constexpr std::size_t kCaptureLengthOffset = 8;
constexpr std::size_t kWireLengthOffset = 12;
constexpr std::size_t kHeaderLengthOffset = 16;
constexpr std::size_t kHeaderLength = 18;
// The most of a frame that a record holds (the largest Ethernet frame with a VLAN tag and
// room to spare); a longer frame is cut there and keeps its wire length.
constexpr std::size_t kFrameRoom = 1526;
constexpr std::size_t WordAlign(std::size_t n) {
    return (n + 3) & ~std::size_t(3);
}
// Writes one record at `record`, stamped with the time of the call or with the time given;
// returns the offset of the next one.
std::size_t Write(unsigned char* record, const unsigned char* frame, uint32_t captured, uint32_t wire);
std::size_t Write(unsigned char* record, const unsigned char* frame, uint32_t captured, uint32_t wire,
                  uint32_t seconds, uint32_t microseconds);
} // namespace PacketRecord

// The frames the kernel dropped on a raw packet socket, with or without a receive ring, for
// want of room since the last call or since the socket opened; 0 when it cannot tell. Each
// call starts the kernel's count afresh.
unsigned long TakeSocketDrops(int fd);

// The operating-system calls behind the raw Ethernet port: interface list, raw packet
// sockets bound to one interface with their receive rings, kernel filters and waiting (a
// CWakePipe among the descriptors interrupts a wait). The methods set errno when they
// fail. Tests derive from it to inject frames or failures.
class CRawEthernet {
public:
    static constexpr unsigned long kWaitForever = static_cast<unsigned long>(-1);
    // What Read may write per call.
    static constexpr std::size_t kBufferLength = 65536;

    virtual ~CRawEthernet() = default;

    // The process-wide instance that makes the real calls.
    static std::shared_ptr<CRawEthernet> System();

    // The wired Ethernet interfaces (6-byte hardware address; loopback and wireless left
    // out). False when the list cannot be read.
    virtual bool ListInterfaces(std::vector<LinkInterface>& interfaces);

    // A raw packet socket that receives nothing until it is bound.
    virtual CFileDescriptor OpenSocket();
    // A receive ring for a socket that is not bound yet, which then reads through the ring
    // rather than through Read and Drain; null (errno set) when the kernel refuses one.
    virtual std::unique_ptr<CPacketRing> MapRing(int fd);
    // Binds the socket to the interface and starts receiving every frame of it.
    virtual bool Bind(int fd, int index);
    enum class NonBlockingResult { Done, GetFlagsFailed, SetFlagsFailed };
    virtual NonBlockingResult SetNonBlocking(int fd);
    // Installs a classic BPF program on the socket.
    virtual bool AttachFilter(int fd, const BpfInstruction* program, unsigned count);
    // Discards the frames queued on a socket without a ring, at most one read's worth
    // (records of kBufferLength bytes), so that a flood cannot hold the caller.
    virtual void Drain(int fd);
    // Fills `buffer` with records of the frames queued on a socket without a ring, our own
    // outgoing frames left out; returns the bytes written, or -1 (EAGAIN when nothing is
    // queued).
    virtual long Read(int fd, unsigned char* buffer, std::size_t length);
    // Sends one complete frame, padded with zeros to the Ethernet minimum of 60 bytes.
    virtual long Send(int fd, const unsigned char* frame, std::size_t size);
    // The frames the kernel dropped on a socket without a ring for want of room in its
    // queue, since the last call (TakeSocketDrops).
    virtual unsigned long TakeDropped(int fd);

    // Waits until one of `fds` is readable or the time has passed. A failing wait sleeps
    // out its time (at most 100 ms when unlimited), so that callers never spin.
    virtual void Wait(const std::vector<int>& fds, unsigned long milliseconds);
};

} // namespace platform
