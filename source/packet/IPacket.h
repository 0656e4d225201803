#pragma once

#include <cstddef>

// One raw Ethernet frame, starting at the destination address of its Ethernet header.
// Every request record of the frame catalogues is an IPacket and is sent unchanged.
class IPacket {
public:
    virtual const unsigned char* Data() const = 0;
    virtual unsigned long Size() const = 0;
    virtual ~IPacket() = default;
};

// A non-owning view of one received frame, valid only during the receive call.
class InPacket : public IPacket {
public:
    InPacket(const unsigned char* data, unsigned long size) : m_data(data), m_size(size) {}
    const unsigned char* Data() const override { return m_data; }
    unsigned long Size() const override { return m_size; }

private:
    const unsigned char* m_data;
    unsigned long m_size;
};
