#pragma once

#include "SimBytes.h"
#include "packet/IPacket.h"
#include "packet/IPacketTask.h"

#include <cstdint>

// Small helpers of the diagnostic-task tests: frames handed to a task's receiver
// directly (on any host interface) and 64-bit counters.
namespace tasktest {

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

inline void Put64(sim::Bytes& b, size_t off, uint64_t v) {
    sim::Put32(b, off, static_cast<uint32_t>(v));
    sim::Put32(b, off + 4, static_cast<uint32_t>(v >> 32));
}

} // namespace tasktest
