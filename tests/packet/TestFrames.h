/*
 * Builds Ethernet frames in memory for tests and serves them through IPacket, either put together
 * from addresses, type and payload or taken over as finished bytes.
 */
#pragma once

#include "packet/CMACAddress.h"
#include "packet/IPacket.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace vxtest {

// An owned Ethernet frame for tests: header, then payload bytes.
class TestFrame : public IPacket {
public:
    TestFrame(const CMACAddress& destination, const CMACAddress& source, uint16_t type,
              std::vector<unsigned char> payload = {}) {
        m_bytes.resize(12);
        std::memcpy(m_bytes.data(), static_cast<const void*>(destination), 6);
        std::memcpy(m_bytes.data() + 6, static_cast<const void*>(source), 6);
        // The type is stored high byte first: 0x88E1 puts 0x88 at offset 12 and 0xE1 at 13, where
        // Type() reads them back.
        m_bytes.push_back(static_cast<unsigned char>(type >> 8));
        m_bytes.push_back(static_cast<unsigned char>(type));
        m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    }
    explicit TestFrame(std::vector<unsigned char> bytes) : m_bytes(std::move(bytes)) {}

    const unsigned char* Data() const override { return m_bytes.data(); }
    unsigned long Size() const override { return m_bytes.size(); }
    // Reads offsets 12 and 13, so the frame must hold at least 14 bytes.
    uint16_t Type() const { return static_cast<uint16_t>(m_bytes[12] << 8 | m_bytes[13]); }
    const std::vector<unsigned char>& Bytes() const { return m_bytes; }

private:
    std::vector<unsigned char> m_bytes;
};

} // namespace vxtest
