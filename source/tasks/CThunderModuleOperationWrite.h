#pragma once

#include "mme/ThunderModuleOperations.h"
#include "tasks/CHomePlugAvDeviceTask.h"
#include "util/CSecureBytes.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace HomePlugAvTasks {

// Writes whole modules into a Thunder or Panther chip in one module-operation session:
// start the session (up to three requests 500 ms apart), write every module with data in
// chunks of at most 1400 bytes (500 ms apart, up to write time limit / 500 requests per
// chunk, 0: no limit), commit (1000 ms apart, up to commit time limit / 1000 requests).
// Every accepted answer starts the count of its phase or chunk afresh.
class CThunderModuleOperationWrite : public CHomePlugAvDeviceTask {
public:
    // One module of a write session.
    struct Module {
        uint16_t moduleId = 0;
        uint16_t moduleSubId = 0;
        util::CSecureBytes data;

        Module() = default;
        Module(uint16_t id, uint16_t subId, util::CSecureBytes bytes)
            : moduleId(id), moduleSubId(subId), data(std::move(bytes)) {}

        // The session-start descriptor: id, sub-id, length and the checksum over the whole
        // 32-bit words of the data (0 for no data).
        operator HomePlugAvMMEs::ThunderModuleOperationStartWriteSession::ModData() const;
    };

    CThunderModuleOperationWrite(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                                 uint32_t sessionId, uint16_t module, uint16_t subModule,
                                 const util::CSecureBytes& data, uint64_t writeTimeLimit,
                                 uint64_t commitTimeLimit, uint32_t commitAction);

    bool Complete() override;
    bool Successful() override { return m_state == eDone; }

private:
    enum eState : uint32_t { eStartSession = 0, eWriteModules = 1, eCommit = 2, eDone = 3 };

    unsigned long Beat() override;
    void OnThunderModuleOperationStartWriteSessionConfirm(
        const CMACAddress& adapter,
        const HomePlugAvMMEs::ThunderModuleOperationStartWriteSession::CConfirm& confirm) override;
    void OnThunderModuleOperationWriteModuleConfirm(
        const CMACAddress& adapter,
        const HomePlugAvMMEs::ThunderModuleOperationWriteModule::CConfirm& confirm) override;
    void OnThunderModuleOperationCommitModulesConfirm(
        const CMACAddress& adapter,
        const HomePlugAvMMEs::ThunderModuleOperationCommitModules::CConfirm& confirm) override;
    // Moves the module index to the first module with data from `index` on; commits when
    // none is left.
    void WriteFrom(size_t index);

    const uint32_t m_sessionId;
    const uint32_t m_commitAction;
    std::vector<Module> m_modules;
    eState m_state = eStartSession;
    uint8_t m_moduleIndex = 0;
    uint32_t m_offset = 0; // within the current module
    uint16_t m_chunk = 0;
    const uint64_t m_writeTimeLimit;
    const uint64_t m_writeInterval = 500;
    const uint64_t m_commitTimeLimit;
    const uint64_t m_commitInterval = 1000;
};

} // namespace HomePlugAvTasks
