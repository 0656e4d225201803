#pragma once

#include "tasks/CHomePlugAvDeviceTask.h"
#include "util/CSecureBytes.h"

namespace HomePlugAvTasks {

// Writes bytes into a module of a Thunder adapter's memory in chunks of at most 1024
// bytes, each sent up to three times 500 ms apart until the adapter confirms it.
class CThunderWriteModule : public CHomePlugAvDeviceTask {
public:
    CThunderWriteModule(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                        unsigned char module, const util::CSecureBytes& data, unsigned int offset);

    bool Complete() override;
    bool Successful() override;

private:
    unsigned long Beat() override;
    void
    OnThunderWriteModuleDataConfirm(const CMACAddress& adapter,
                                    const HomePlugAvMMEs::ThunderWriteModuleData::CConfirm& confirm) override;

    const unsigned char m_module;
    const util::CSecureBytes m_data;
    unsigned int m_offset;
    unsigned int m_written = 0;
    unsigned short m_chunk = 0;
};

} // namespace HomePlugAvTasks
