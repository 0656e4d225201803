/*
 * Drives the slot by slot reading of tone maps and settles which message format the device speaks.
 * Drumbeat sends the requests for the current slot; derived classes pass the answers to TakePlain
 * or TakeV1 and report an accepted one through SlotTaken, which moves on to the next slot.
 */
#include "tasks/CThunderToneMapTask.h"

#include "log/debug.h"
#include "mme/ThunderToneMapMessages.h"
#include "tasks/CHomePlugAvDeviceTask.h"

namespace HomePlugAvTasks {

namespace {
const unsigned long cInterval = 500;
const unsigned char cMaxSlot = 255;
} // namespace

CThunderToneMapTask::CThunderToneMapTask(IPacketInterface& port, const CMACAddress& host,
                                         const CMACAddress& device, const CMACAddress& peer)
    : m_port(port), m_host(host), m_device(device), m_peer(peer) {
    m_receiver.AddDispatcher(static_cast<HomePlugAvMMEs::CReassemblingDispatcher&>(*this));
    m_receiver.AddWaiter(static_cast<IPacketWaiter&>(*this));
}

unsigned long CThunderToneMapTask::Drumbeat() {
    // Counting comes before sending: beats one to three send requests, and the fourth raises the
    // count to 4, which completes the task with nothing sent.
    if (!Complete())
        ++m_attempts;
    if (Complete())
        return 0;
    // An undecided format passes both tests, so both requests go out in the same beat.
    if (m_format != ePlainOnly)
        SendV1Request();
    if (m_format == eUndecided || m_format == ePlainOnly)
        SendPlainRequest();
    return cInterval;
}

void CThunderToneMapTask::SendSlotRequest(const char* name, const IPacket& request) {
    debug("TX %s AV %s Req (Peer %s, TmSlot %d)\n", MacText(m_device).c_str(), name, MacText(m_peer).c_str(),
          m_slot);
    Send(request);
}

bool CThunderToneMapTask::TakePlain(unsigned char status, unsigned char slot) {
    if (Complete() || status != 0 || slot != m_slot || IsV1ToneMap())
        return false;
    // A plain answer for slot 0 leaves the choice open, so V1 is asked once more for slot 1.
    if (slot == 1 && m_format == eUndecided) {
        debug_outside("-> no V1 response detected, stop trying\n");
        m_format = ePlainOnly;
    }
    debug_outside("-> using non-V1 response for slot %d\n", m_slot);
    return true;
}

bool CThunderToneMapTask::TakeV1(unsigned char status, unsigned char slot, unsigned char type) {
    if (Complete())
        return false;
    // The test looks at the answer's slot, not at m_slot: a plain answer may already have moved
    // m_slot to 1 when the V1 answer for slot 0 arrives. Rewinding and clearing keep entries of
    // the two formats from mixing, and the same answer then passes the check below as slot 0.
    if (status == 0 && slot == 0 && m_format == eUndecided) {
        debug_outside("-> switching to V1\n");
        m_format =
            type == HomePlugAvMMEs::ThunderToneMapCharacteristicsCommon::cMimo ? eV1Mimo : eV1SingleStream;
        m_slot = 0;
        ClearToneMaps();
    }
    if (status != 0 || slot != m_slot || !IsV1ToneMap())
        return false;
    debug_outside("-> using V1 response for slot %d (%d)\n", m_slot, type);
    return true;
}

void CThunderToneMapTask::SlotTaken(unsigned char count) {
    m_attempts = 0;
    if (m_slot == cMaxSlot) {
        // The last slot number was taken and no count reaches beyond it: the slot would
        // wrap, and an adapter answering every slot would be asked forever.
        m_exhausted = true;
        return;
    }
    ++m_slot;
    // Slots count from 0: with a count of 3, taking slot 2 moves m_slot to 3 and finishes the
    // task.
    m_done = m_slot == count;
}

} // namespace HomePlugAvTasks
