#pragma once

#include "tasks/CHomePlugAvDeviceTask.h"
#include "util/CSecureBytes.h"

#include <cstddef>
#include <utility>

namespace HomePlugAvTasks {

// Reads a module (identifier and sub-identifier) of a Panther adapter with module
// operations, in chunks of at most 1400 bytes, 500 ms between requests, up to time limit /
// 500 requests per chunk (0: no limit). With an unknown length every full answer keeps
// back its last four bytes, which the next request reads again, so the answer that ends
// the module is never empty unless the module is; such a read gives up beyond 1 MiB.
class CThunderModuleOperationRead : public CHomePlugAvDeviceTask {
public:
    // The longest module a read of unknown length takes.
    static constexpr unsigned int cMaxUnknownLength = 1u << 20;

    // A total of 0 means that the length is not known.
    CThunderModuleOperationRead(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                                bool fromNvm, unsigned short module, unsigned short subModule,
                                unsigned int total, unsigned int offset, unsigned long timeLimit);

    bool Complete() override;
    bool Successful() override;

    const util::CSecureBytes& GetModuleData() const { return m_data; }
    // Hands the bytes over to the caller; the task holds none afterwards.
    util::CSecureBytes TakeModuleData() { return std::move(m_data); }
    // Makes room for `bytes` bytes of data at once, so that the buffer does not grow past it.
    void ReserveData(size_t bytes) { m_data.reserve(bytes); }
    // The module's length once known (given, or read to its end), else 0.
    unsigned int KnownLength() const { return m_totalKnown ? m_total : 0; }

private:
    unsigned long Beat() override;
    void OnThunderModuleOperationReadConfirm(
        const CMACAddress& adapter,
        const HomePlugAvMMEs::ThunderModuleOperationRead::CConfirm& confirm) override;
    bool Accepts(const HomePlugAvMMEs::ThunderModuleOperationRead::CConfirm& confirm) const;

    const bool m_fromNvm;
    const unsigned short m_module;
    const unsigned short m_subModule;
    unsigned short m_chunk = 0;
    unsigned int m_total;
    bool m_totalKnown; // kept apart from the total: a module may be empty
    unsigned int m_offset;
    unsigned int m_received = 0;
    util::CSecureBytes m_data;
    const uint64_t m_timeLimit;
    const uint64_t m_interval = 500;
    bool m_tooLong = false;
};

// Reads the NVM chain file of a Panther adapter (module 0x7002, sub-module 0, from
// memory), whose image of type 15 is the parameter block.
class CPantherReadParameterBlock : public CThunderModuleOperationRead {
public:
    CPantherReadParameterBlock(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device);

    const util::CSecureBytes& GetParameterBlock() const { return GetModuleData(); }
};

} // namespace HomePlugAvTasks
