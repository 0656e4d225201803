#pragma once

#include "tasks/CHomePlugAvDeviceTask.h"
#include "util/CSecureBytes.h"

#include <cstddef>
#include <utility>

namespace HomePlugAvTasks {

// Reads a byte range of one module of a Thunder adapter in chunks of at most 1024 bytes.
// A chunk is asked up to six times (500 ms apart for the first three, then 1500 ms
// apart); an answer counts only with status 0, the chunk's module, length and offset and
// a valid data checksum.
class CThunderReadModule : public CHomePlugAvDeviceTask {
public:
    // The longest chunk one request asks.
    static constexpr unsigned int cMaxChunk = 1024;

    CThunderReadModule(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                       unsigned char module, unsigned int size, unsigned int offset);

    bool Complete() override;
    bool Successful() override;

    // The bytes accepted so far: the whole range once successful.
    const util::CSecureBytes& GetModuleData() const { return m_data; }
    // Hands the bytes over to the caller; the task holds none afterwards.
    util::CSecureBytes TakeModuleData() { return std::move(m_data); }
    // Makes room for `bytes` bytes of data at once, so that the buffer does not grow past it.
    void ReserveData(size_t bytes) { m_data.reserve(bytes); }
    // How many bytes are to be read.
    virtual unsigned int ModuleSize() { return m_size; }

protected:
    unsigned long Beat() override;
    void
    OnThunderReadModuleDataConfirm(const CMACAddress& adapter,
                                   const HomePlugAvMMEs::ThunderReadModuleData::CConfirm& confirm) override;
    unsigned int Received() const { return m_received; }

private:
    const unsigned char m_module;
    util::CSecureBytes m_data;
    const unsigned int m_size;
    unsigned int m_offset;
    unsigned int m_received = 0;
    unsigned short m_chunk = 0;
};

// Reads the whole parameter block (module 2); its length comes from the block's own
// header unless the creator gives it.
class CThunderReadParameterBlock : public CThunderReadModule {
public:
    CThunderReadParameterBlock(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                               unsigned int blockSize = 0);

    const util::CSecureBytes& GetParameterBlock() const { return GetModuleData(); }
    unsigned int ModuleSize() override;
    // The block's length once the creator gave it or its header (in the first chunk) has
    // been read, else 0.
    unsigned int KnownLength();

private:
    unsigned int m_blockSize;
};

} // namespace HomePlugAvTasks
