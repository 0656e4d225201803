/*
 * Sends a buffer to an adapter one chunk at a time, and moves forward only in the confirm handler.
 * A beat sends the chunk that starts at m_written, so until a matching confirm arrives the next
 * beat sends the same chunk again.
 */
#include "tasks/CThunderWriteModule.h"

#include "log/debug.h"

#include <algorithm>

namespace HomePlugAvTasks {

namespace {
const size_t cMaxChunk = HomePlugAvMMEs::ThunderWriteModuleData::cMaxData;
const uint64_t cMaxTries = 3;
const unsigned long cInterval = 500;
} // namespace

CThunderWriteModule::CThunderWriteModule(IPacketInterface& port, const CMACAddress& host,
                                         const CMACAddress& device, unsigned char module,
                                         const util::CSecureBytes& data, unsigned int offset)
    : CHomePlugAvDeviceTask(port, host, device), m_module(module), m_data(data), m_offset(offset) {}

bool CThunderWriteModule::Complete() {
    // An empty buffer is complete and successful at once, since 0 bytes written equal its size.
    return m_written == m_data.size() || m_tries > cMaxTries;
}

bool CThunderWriteModule::Successful() {
    return m_written == m_data.size();
}

unsigned long CThunderWriteModule::Beat() {
    // With chunks of 1024, 2500 bytes go out as 1024, 1024 and 452.
    const size_t size = std::min(cMaxChunk, m_data.size() - m_written);
    m_chunk = static_cast<unsigned short>(size);
    debug("TX %s AV WriteMod Req (Mod 0x%04x, Len %u, Offs %u)\n", MacText(m_device).c_str(), m_module,
          static_cast<unsigned>(m_chunk), m_offset);
    Send(HomePlugAvMMEs::ThunderWriteModuleData::CRequest(m_device, m_host, m_module, m_offset,
                                                          m_data.data() + m_written, size));
    return cInterval;
}

void CThunderWriteModule::OnThunderWriteModuleDataConfirm(
    const CMACAddress& adapter, const HomePlugAvMMEs::ThunderWriteModuleData::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()))
        return;
    debug_outside("RX %s AV WriteMod Cnf (Mod 0x%04x, Len %hu, Offs %u, Status %d)\n",
                  MacText(confirm.GetAddress()).c_str(), confirm.GetModuleID(), confirm.GetLength(),
                  confirm.GetOffset(), confirm.GetStatus());
    // The confirm must echo the chunk last sent; a repeated confirm of an earlier chunk fails the
    // offset test because m_offset has moved on. m_chunk is 0 until the first beat, so no confirm
    // counts before that.
    if (confirm.GetStatus() != 0 || confirm.GetModuleID() != m_module || confirm.GetLength() != m_chunk ||
        confirm.GetOffset() != m_offset || m_chunk == 0 || Complete())
        return;
    m_offset += m_chunk;
    m_written += m_chunk;
    // Tries are counted for each chunk, not for the whole buffer.
    m_tries = 0;
}

} // namespace HomePlugAvTasks
