/*
 * Reads a range of a device module chunk by chunk, with a single chunk pending at a time. Beat
 * sizes and sends the request for the current offset; the confirm handler appends a matching
 * answer and moves the offset on, so the next beat asks for the next chunk. A refused answer
 * changes nothing, and the same chunk is asked again. The parameter block reader reuses this loop
 * with a size it learns from the first chunk.
 */
#include "tasks/CThunderReadModule.h"

#include "log/debug.h"

#include <algorithm>

namespace HomePlugAvTasks {

namespace {
const uint64_t cQuickTries = 3; // tries of a chunk 500 ms apart, the rest 1500 ms apart
const uint64_t cMaxTries = 6;
} // namespace

CThunderReadModule::CThunderReadModule(IPacketInterface& port, const CMACAddress& host,
                                       const CMACAddress& device, unsigned char module, unsigned int size,
                                       unsigned int offset)
    : CHomePlugAvDeviceTask(port, host, device), m_module(module), m_size(size), m_offset(offset) {}

bool CThunderReadModule::Complete() {
    // A size of 0 makes the task complete and successful before any data has come.
    return m_received == ModuleSize() || m_tries > cMaxTries;
}

bool CThunderReadModule::Successful() {
    return m_received == ModuleSize();
}

unsigned long CThunderReadModule::Beat() {
    // The last chunk may be shorter: 2500 bytes are asked as 1024, 1024 and 452. The confirm
    // handler compares the answer with this stored length.
    m_chunk = static_cast<unsigned short>(std::min(cMaxChunk, ModuleSize() - m_received));
    debug_outside("TX %s AV ReadMod Req (Mod 0x%04x, Len %hu, Offs %u)\n", MacText(m_device).c_str(),
                  m_module, m_chunk, m_offset);
    Send(HomePlugAvMMEs::ThunderReadModuleData::CRequest(m_device, m_host, m_module, m_chunk, m_offset));
    return m_tries <= cQuickTries ? 500 : 1500;
}

void CThunderReadModule::OnThunderReadModuleDataConfirm(
    const CMACAddress& adapter, const HomePlugAvMMEs::ThunderReadModuleData::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()))
        return;
    debug_outside("RX %s AV ReadMod Cnf (Mod 0x%04x, Len %hu, Offs %u, Status %d)\n",
                  MacText(confirm.GetAddress()).c_str(), confirm.GetModuleID(), confirm.GetLength(),
                  confirm.GetOffset(), confirm.GetStatus());
    // The offset has already moved on when an accepted answer arrives a second time, so the
    // duplicate fails this check and is not appended again.
    if (confirm.GetStatus() != 0 || confirm.GetModuleID() != m_module || confirm.GetLength() != m_chunk ||
        confirm.GetOffset() != m_offset || !confirm.IsChecksumValid() || Complete())
        return;
    m_data.insert(m_data.end(), confirm.GetDataBytes(), confirm.GetDataBytes() + confirm.GetDataSize());
    m_offset += m_chunk;
    m_received += m_chunk;
    // Each chunk gets its own set of tries.
    m_tries = 0;
}

CThunderReadParameterBlock::CThunderReadParameterBlock(IPacketInterface& port, const CMACAddress& host,
                                                       const CMACAddress& device, unsigned int blockSize)
    : CThunderReadModule(port, host, device, 2, 0, 0), m_blockSize(blockSize) {}

unsigned int CThunderReadParameterBlock::KnownLength() {
    return m_blockSize != 0 || Received() >= cMaxChunk ? ModuleSize() : 0;
}

unsigned int CThunderReadParameterBlock::ModuleSize() {
    if (m_blockSize != 0)
        return m_blockSize;
    const util::CSecureBytes& data = GetModuleData();
    // Until the header is in, 1024 serves as a provisional size that makes the first request a
    // full chunk. It is not stored, so the real size can still replace it.
    if (Received() < cMaxChunk)
        return cMaxChunk;
    // The version has its high byte first, the header length its low byte first: bytes 01 03 give
    // version 0x0103, while bytes 00 40 give a length of 0x4000, or 16384.
    const unsigned int version = data[0] << 8 | data[1];
    const unsigned int headerLength = data[4] | data[5] << 8;
    // No branch gives less than the 1024 bytes already received, so the equality test in
    // Complete() can still be met. The fallback equals them exactly and ends the read after the
    // first chunk.
    if (version == 0x0100)
        m_blockSize = 13200;
    else if (version == 0x0103)
        m_blockSize = 6276;
    else if (version >= 0x0104 && headerLength >= cMaxChunk)
        m_blockSize = headerLength;
    else
        m_blockSize = cMaxChunk;
    return m_blockSize;
}

} // namespace HomePlugAvTasks
