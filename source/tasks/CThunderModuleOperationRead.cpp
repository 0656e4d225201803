/*
 * Reads a module piece by piece, with one request outstanding at a time. Beat asks for the chunk
 * at the current offset, and the confirm handler appends the accepted bytes and moves the offset,
 * so the next Beat asks for the following chunk or, without an answer, for the same one again. The
 * read ends when the received count equals the total, which is either given or learned from a
 * short answer.
 */
#include "tasks/CThunderModuleOperationRead.h"

#include "log/debug.h"

#include <algorithm>

namespace HomePlugAvTasks {

namespace {
const unsigned int cMaxChunk = HomePlugAvMMEs::ThunderModuleOperations::cMaxChunk;
const unsigned int cKeptBack = 4;
} // namespace

CThunderModuleOperationRead::CThunderModuleOperationRead(IPacketInterface& port, const CMACAddress& host,
                                                         const CMACAddress& device, bool fromNvm,
                                                         unsigned short module, unsigned short subModule,
                                                         unsigned int total, unsigned int offset,
                                                         unsigned long timeLimit)
    : CHomePlugAvDeviceTask(port, host, device), m_fromNvm(fromNvm), m_module(module), m_subModule(subModule),
      m_total(total), m_totalKnown(total != 0), m_offset(offset), m_timeLimit(timeLimit) {}

bool CThunderModuleOperationRead::Complete() {
    // A limit of 1500 allows 1500 / 500 = 3 tries, so the task gives up once the count for a chunk
    // reaches 4.
    return Successful() || m_tooLong || (m_timeLimit != 0 && m_tries > m_timeLimit / m_interval);
}

bool CThunderModuleOperationRead::Successful() {
    return m_totalKnown && m_received == m_total;
}

unsigned long CThunderModuleOperationRead::Beat() {
    // With a known total of 3000 the chunks are 1400, 1400 and 200 bytes; with an unknown one the
    // full size is requested each time.
    m_chunk =
        static_cast<unsigned short>(m_totalKnown ? std::min(cMaxChunk, m_total - m_received) : cMaxChunk);
    debug_outside("TX %s AV ModOpRead Req (Mod 0x%04x/0x%04x, Len %u, Offs %u)\n", MacText(m_device).c_str(),
                  m_module, m_subModule, static_cast<unsigned>(m_chunk), m_offset);
    Send(HomePlugAvMMEs::ThunderModuleOperationRead::CRequest(m_device, m_host, m_fromNvm, m_module,
                                                              m_subModule, m_chunk, m_offset));
    return static_cast<unsigned long>(m_interval);
}

bool CThunderModuleOperationRead::Accepts(
    const HomePlugAvMMEs::ThunderModuleOperationRead::CConfirm& confirm) const {
    // The offset must match exactly, so a repeated answer to an earlier chunk is not appended
    // twice. A chunk of 0 means that no data has been requested yet.
    return confirm.GetStatus() == 0 && confirm.IsFromNvm() == m_fromNvm &&
           confirm.GetModuleID() == m_module && confirm.GetModuleSubID() == m_subModule &&
           confirm.GetLength() <= m_chunk && confirm.GetOffset() == m_offset && m_chunk != 0;
}

void CThunderModuleOperationRead::OnThunderModuleOperationReadConfirm(
    const CMACAddress& adapter, const HomePlugAvMMEs::ThunderModuleOperationRead::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()))
        return;
    debug_outside("RX %s AV ModOpRead Cnf (Mod 0x%04x/0x%04x, Len %u, Offs %u, Status %d)\n",
                  MacText(confirm.GetAddress()).c_str(), confirm.GetModuleID(), confirm.GetModuleSubID(),
                  static_cast<unsigned>(confirm.GetLength()), confirm.GetOffset(), confirm.GetStatus());
    if (!Accepts(confirm) || Complete())
        return;
    const unsigned int length = confirm.GetLength();
    const bool full = length == m_chunk;
    // A module of exactly 1400 bytes shows why: the first answer is full and 1396 bytes are kept,
    // then the request at offset 1396 returns 4 bytes. That answer is short, so the total becomes
    // 1400.
    const unsigned int kept = !m_totalKnown && full ? length - cKeptBack : length;
    // Checked before the bytes are added, so a read of unknown length does not store more than the
    // limit.
    if (!m_totalKnown && static_cast<uint64_t>(m_received) + kept > cMaxUnknownLength) {
        debug_outside("RX %s AV ModOpRead: module 0x%04x/0x%04x longer than %u bytes, giving up\n",
                      MacText(m_device).c_str(), m_module, m_subModule, cMaxUnknownLength);
        m_tooLong = true;
        return;
    }
    m_data.insert(m_data.end(), confirm.GetDataBytes(), confirm.GetDataBytes() + kept);
    m_offset += kept;
    m_received += kept;
    // A short answer marks the end of the module even if a larger total was given, and KnownLength
    // then reports the length really read.
    if (!full) {
        m_total = m_received;
        m_totalKnown = true;
    }
    // The try limit applies to each chunk, not to the whole read.
    m_tries = 0;
}

CPantherReadParameterBlock::CPantherReadParameterBlock(IPacketInterface& port, const CMACAddress& host,
                                                       const CMACAddress& device)
    : CThunderModuleOperationRead(port, host, device, false, 0x7002, 0, 0, 0, 1500) {}

} // namespace HomePlugAvTasks
