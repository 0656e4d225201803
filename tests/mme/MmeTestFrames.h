/*
 * Builds raw Ethernet frames in a growable byte buffer, and reads sent packets back as bytes or
 * little-endian numbers. The constructor writes the addresses, the EtherType, the version byte,
 * the message type and, where asked, an OUI. The setters then write at absolute frame offsets and
 * return the same frame, so that calls can be chained. A write past the end grows the frame with
 * zeros, so a test that needs an exact short length must cut it after its last write.
 */
#pragma once

#include "packet/CMACAddress.h"
#include "packet/IPacket.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vxtest {

const CMACAddress kHost(0x02, 0x00, 0x00, 0x00, 0x00, 0x01);
const CMACAddress kDevice(0x00, 0xB0, 0x52, 0x11, 0x22, 0x33);
const CMACAddress kOther(0x02, 0x00, 0x00, 0x00, 0x00, 0x99);

// A received management frame built byte by byte for tests.
class MmeFrame : public IPacket {
public:
    enum Header { V0, V1, VS, V1VS };

    // The buffer starts with at least 17 bytes, so that the fixed writes up to the message type
    // fit even when a shorter frame is asked for.
    MmeFrame(Header header, uint16_t mmtype, size_t size, uint16_t ethertype = 0x88E1,
             const CMACAddress& destination = kHost, const CMACAddress& source = kDevice)
        : m_bytes(std::max<size_t>(size, 17), 0) {
        Put(0, destination);
        Put(6, source);
        m_bytes[12] = static_cast<unsigned char>(ethertype >> 8);
        m_bytes[13] = static_cast<unsigned char>(ethertype);
        m_bytes[14] = header == V1 || header == V1VS ? 1 : 0;
        Set16(15, mmtype);
        if (header == VS)
            Bytes(17, {0x00, 0xB0, 0x52});
        // With version 1 the OUI sits two bytes later than in a version 0 frame; bytes 17 and 18
        // stay zero.
        if (header == V1VS)
            Bytes(19, {0x00, 0xB0, 0x52});
        // Takes back what the header writes added: a VS frame of size 18 grew to 20 for its OUI
        // and ends at 18 again.
        m_bytes.resize(size);
    }
    explicit MmeFrame(std::vector<unsigned char> bytes) : m_bytes(std::move(bytes)) {}

    const unsigned char* Data() const override { return m_bytes.data(); }
    unsigned long Size() const override { return m_bytes.size(); }

    MmeFrame& Bytes(size_t offset, std::initializer_list<unsigned char> values) {
        Grow(offset + values.size());
        for (unsigned char v : values)
            m_bytes[offset++] = v;
        return *this;
    }
    MmeFrame& Put(size_t offset, const CMACAddress& address) {
        Grow(offset + 6);
        for (int i = 0; i < 6; ++i)
            m_bytes[offset + i] = address[i];
        return *this;
    }
    MmeFrame& Text(size_t offset, const std::string& text) {
        Grow(offset + text.size());
        for (char c : text)
            m_bytes[offset++] = static_cast<unsigned char>(c);
        return *this;
    }
    MmeFrame& Set16(size_t offset, uint64_t v) { return SetLE(offset, v, 2); }
    MmeFrame& Set32(size_t offset, uint64_t v) { return SetLE(offset, v, 4); }
    MmeFrame& Set64(size_t offset, uint64_t v) { return SetLE(offset, v, 8); }
    MmeFrame& Resize(size_t size) {
        m_bytes.resize(size);
        return *this;
    }
    // Leaves this frame as it is. The subtraction is unsigned, so `by` must not exceed the size.
    MmeFrame Shorter(size_t by = 1) const {
        MmeFrame copy(*this);
        copy.m_bytes.resize(m_bytes.size() - by);
        return copy;
    }
    std::vector<unsigned char>& Raw() { return m_bytes; }

private:
    void Grow(size_t size) {
        if (m_bytes.size() < size)
            m_bytes.resize(size);
    }
    MmeFrame& SetLE(size_t offset, uint64_t v, int n) {
        Grow(offset + n);
        // Low byte first: 0x1234 with n = 2 is stored as 34 12.
        for (int i = 0; i < n; ++i, v >>= 8)
            m_bytes[offset + i] = static_cast<unsigned char>(v);
        return *this;
    }

    std::vector<unsigned char> m_bytes;
};

// The bytes of a sent record.
inline std::vector<unsigned char> Wire(const IPacket& packet) {
    return std::vector<unsigned char>(packet.Data(), packet.Data() + packet.Size());
}

inline uint64_t LE(const IPacket& packet, size_t offset, int n) {
    uint64_t v = 0;
    // Starts at the highest byte, so 34 12 gives 0x12 and then 0x1234. The caller must make sure
    // that offset + n lies within the packet.
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | packet.Data()[offset + i];
    return v;
}

} // namespace vxtest
