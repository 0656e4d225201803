/*
 * Collects transmit tone maps slot by slot, in the V1 or the plain message format as the base
 * class asks. Both confirm handlers take the same path: source check, log line, acceptance by the
 * inherited Take method, then an entry appended with the adapter's tone map count. The inherited
 * helpers fill the whole entry, as no transmit field needs adding here.
 */
#include "tasks/CThunderGetTxToneMaps.h"

#include "log/debug.h"
#include "tasks/CHomePlugAvDeviceTask.h"

namespace HomePlugAvTasks {

using namespace HomePlugAvMMEs;

CThunderGetTxToneMaps::CThunderGetTxToneMaps(IPacketInterface& port, const CMACAddress& host,
                                             const CMACAddress& device, const CMACAddress& peer)
    : TThunderToneMapReader(port, host, device, peer) {}

void CThunderGetTxToneMaps::SendV1Request() {
    SendSlotRequest("ToneMapV1", ThunderToneMapCharacteristicsV1::CRequest(m_device, m_host, m_peer, m_slot));
}

void CThunderGetTxToneMaps::SendPlainRequest() {
    SendSlotRequest("ToneMap", ThunderToneMapCharacteristics::CRequest(m_device, m_host, m_peer, m_slot));
}

void CThunderGetTxToneMaps::OnThunderToneMapCharacteristicsConfirm(
    const CMACAddress& adapter, const ThunderToneMapCharacteristics::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()))
        return;
    debug_outside("RX %s AV ToneMap Cnf (Status %d, TmSlot %d, NumTms %d)\n", MacText(m_device).c_str(),
                  confirm.GetStatus(), confirm.GetToneMapSlot(), confirm.GetToneMapCount());
    // The count in the confirm goes along with the entry, since the adapter, not this class, tells
    // how many tone maps there are.
    if (TakePlain(confirm.GetStatus(), confirm.GetToneMapSlot()))
        Append(PlainEntry(confirm), confirm.GetToneMapCount());
}

void CThunderGetTxToneMaps::OnThunderToneMapCharacteristicsV1Confirm(
    const CMACAddress& adapter, const ThunderToneMapCharacteristicsV1::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()))
        return;
    debug_outside("RX %s AV ToneMapV1 Cnf (Status %d, TmSlot %d, NumTms %d)\n", MacText(m_device).c_str(),
                  confirm.GetStatus(), confirm.GetToneMapSlot(), confirm.GetToneMapCount());
    // The V1 check is also given the tone map type, which the plain check above does without.
    if (TakeV1(confirm.GetStatus(), confirm.GetToneMapSlot(), confirm.GetToneMapType()))
        Append(V1Entry(confirm), confirm.GetToneMapCount());
}

} // namespace HomePlugAvTasks
