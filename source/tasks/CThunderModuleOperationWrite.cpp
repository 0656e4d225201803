/*
 * Drives a write session through its states: start, write, commit, done. Beat sends the request
 * that belongs to the current state, and repeats it until a matching confirm arrives or Complete
 * finds the tries used up. The confirm handlers alone move the session on, each acting just in its
 * own state, and WriteFrom picks the next module to write or switches to the commit. State, module
 * index, offset and chunk size are shared by all of them, so a request and the check of its answer
 * rely on the same values.
 */
#include "tasks/CThunderModuleOperationWrite.h"

#include "log/debug.h"
#include "mme/HomePlugTools.h"

#include <algorithm>

namespace HomePlugAvTasks {

namespace {
const uint64_t cMaxStartTries = 3;
const unsigned long cStartInterval = 500;
const size_t cMaxChunk = HomePlugAvMMEs::ThunderModuleOperations::cMaxChunk;
} // namespace

CThunderModuleOperationWrite::Module::operator HomePlugAvMMEs::ThunderModuleOperationStartWriteSession::
    ModData() const {
    // The division drops an incomplete last word: 10 bytes of data give a checksum over 2 words,
    // while the length sent is still 10.
    const uint32_t checksum = data.empty() ? 0 : HomePlugTools::Checksum(data.data(), data.size() / 4);
    return HomePlugAvMMEs::ThunderModuleOperationStartWriteSession::ModData(
        moduleId, moduleSubId, static_cast<uint32_t>(data.size()), checksum);
}

CThunderModuleOperationWrite::CThunderModuleOperationWrite(IPacketInterface& port, const CMACAddress& host,
                                                           const CMACAddress& device, uint32_t sessionId,
                                                           uint16_t module, uint16_t subModule,
                                                           const util::CSecureBytes& data,
                                                           uint64_t writeTimeLimit, uint64_t commitTimeLimit,
                                                           uint32_t commitAction)
    : CHomePlugAvDeviceTask(port, host, device), m_sessionId(sessionId),
      m_commitAction(commitAction), m_modules{Module(module, subModule, data)},
      m_writeTimeLimit(writeTimeLimit), m_commitTimeLimit(commitTimeLimit) {}

bool CThunderModuleOperationWrite::Complete() {
    switch (m_state) {
    case eStartSession:
        // The count is compared with "greater than", so three tries are allowed and the fourth
        // count ends the phase.
        return m_tries > cMaxStartTries;
    case eWriteModules:
        return m_writeTimeLimit != 0 && m_tries > m_writeTimeLimit / m_writeInterval;
    case eCommit:
        // A commit limit of 3000 gives 3000 / 1000 = 3 tries; a limit of 0 lets the commit repeat
        // without end.
        return m_commitTimeLimit != 0 && m_tries > m_commitTimeLimit / m_commitInterval;
    default:
        // The done state lands here, so a finished session counts as complete whatever its try
        // count.
        return true;
    }
}

unsigned long CThunderModuleOperationWrite::Beat() {
    const std::string device = MacText(m_device);
    const int count = static_cast<int>(m_modules.size());
    switch (m_state) {
    case eStartSession:
        debug("TX %s AV ModOpStartWrite Req (Session 0x%08x, %d Modules)\n", device.c_str(), m_sessionId,
              count);
        Send(HomePlugAvMMEs::ThunderModuleOperationStartWriteSession::CRequest(
            m_device, m_host, m_sessionId, m_modules.begin(), m_modules.end()));
        return cStartInterval;
    case eWriteModules: {
        const Module& module = m_modules[m_moduleIndex];
        // The subtraction cannot wrap, because in this state the offset is below the size of the
        // current module: WriteFrom skips empty modules, and the confirm handler leaves a module
        // once its end is reached.
        const size_t size = std::min(cMaxChunk, module.data.size() - m_offset);
        // Remembered so that the confirm can be held against the length really requested.
        m_chunk = static_cast<uint16_t>(size);
        debug("TX %s AV ModOpWriteMod Req (Session 0x%08x, Mod %d/0x%04x/0x%04x, Len %u, Offs %u)\n",
              device.c_str(), m_sessionId, m_moduleIndex, module.moduleId, module.moduleSubId,
              static_cast<unsigned>(m_chunk), m_offset);
        Send(HomePlugAvMMEs::ThunderModuleOperationWriteModule::CRequest(
            m_device, m_host, m_sessionId, m_moduleIndex, module.moduleId, module.moduleSubId, m_offset,
            module.data.data() + m_offset, size));
        return static_cast<unsigned long>(m_writeInterval);
    }
    case eCommit:
        debug("TX %s AV ModOpCommitMods Req (Session 0x%08x, CommitAction 0x%08x, %d Modules)\n",
              device.c_str(), m_sessionId, m_commitAction, count);
        Send(HomePlugAvMMEs::ThunderModuleOperationCommitModules::CRequest(m_device, m_host, m_sessionId,
                                                                           m_commitAction));
        return static_cast<unsigned long>(m_commitInterval);
    default:
        return 0;
    }
}

void CThunderModuleOperationWrite::WriteFrom(size_t index) {
    // An empty module would give a chunk of 0 bytes, which the confirm handler refuses, so the
    // session would never get past it.
    while (index < m_modules.size() && m_modules[index].data.empty())
        ++index;
    m_moduleIndex = static_cast<uint8_t>(index);
    m_offset = 0;
    // If no module has data, the session goes from start straight to commit.
    m_state = index < m_modules.size() ? eWriteModules : eCommit;
    m_tries = 0;
}

void CThunderModuleOperationWrite::OnThunderModuleOperationStartWriteSessionConfirm(
    const CMACAddress& adapter,
    const HomePlugAvMMEs::ThunderModuleOperationStartWriteSession::CConfirm& confirm) {
    if (m_state != eStartSession || !FromDevice(adapter, confirm.GetAddress()))
        return;
    debug_outside("RX %s AV ModOpStartWrite Cnf (Session 0x%08x, Status %d)\n",
                  MacText(confirm.GetAddress()).c_str(), confirm.GetSessionID(), confirm.GetStatus());
    // The adapter must report one status per announced module; the single statuses are not looked
    // at here.
    if (confirm.GetStatus() != 0 || confirm.GetSessionID() != m_sessionId ||
        confirm.GetModulesStatus().size() != m_modules.size() || Complete())
        return;
    WriteFrom(0);
}

void CThunderModuleOperationWrite::OnThunderModuleOperationWriteModuleConfirm(
    const CMACAddress& adapter, const HomePlugAvMMEs::ThunderModuleOperationWriteModule::CConfirm& confirm) {
    if (m_state != eWriteModules || !FromDevice(adapter, confirm.GetAddress()))
        return;
    debug_outside(
        "RX %s AV ModOpWriteMod Cnf (Session 0x%08x, Status %d, Mod %d/0x%04x/0x%04x, Len %u, Offs %u)\n",
        MacText(confirm.GetAddress()).c_str(), confirm.GetSessionID(), confirm.GetStatus(),
        confirm.GetModuleIdx(), confirm.GetModuleID(), confirm.GetModuleSubID(),
        static_cast<unsigned>(confirm.GetLength()), confirm.GetOffset());
    const Module& module = m_modules[m_moduleIndex];
    // Every field of the request has to come back unchanged. A late duplicate for the chunk at
    // offset 0 is ignored once the offset has moved to 1400, so no part of the data is skipped.
    if (confirm.GetStatus() != 0 || confirm.GetSessionID() != m_sessionId ||
        confirm.GetModuleIdx() != m_moduleIndex || confirm.GetModuleID() != module.moduleId ||
        confirm.GetModuleSubID() != module.moduleSubId || confirm.GetLength() != m_chunk ||
        confirm.GetOffset() != m_offset || m_chunk == 0 || Complete())
        return;
    // A module of 3000 bytes is written at offsets 0, 1400 and 2800, the last time with 200 bytes;
    // the offset then reaches 3000 and the next module follows.
    m_offset += m_chunk;
    if (m_offset >= module.data.size())
        WriteFrom(m_moduleIndex + size_t(1));
    else
        m_tries = 0;
}

void CThunderModuleOperationWrite::OnThunderModuleOperationCommitModulesConfirm(
    const CMACAddress& adapter,
    const HomePlugAvMMEs::ThunderModuleOperationCommitModules::CConfirm& confirm) {
    if (m_state != eCommit || !FromDevice(adapter, confirm.GetAddress()))
        return;
    debug_outside("RX %s AV ModOpCommitMods Cnf (Session 0x%08x, Status %d)\n",
                  MacText(confirm.GetAddress()).c_str(), confirm.GetSessionID(), confirm.GetStatus());
    if (confirm.GetStatus() != 0 || confirm.GetSessionID() != m_sessionId || Complete())
        return;
    // This is the one place where the session becomes successful; an answer with another status
    // leaves the commit to be repeated.
    m_state = eDone;
    m_tries = 0;
}

} // namespace HomePlugAvTasks
