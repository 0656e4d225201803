/*
 * Turns the confirms for single slots into receive tone map entries. The base class asks for a
 * slot in one of two message formats, V1 or plain, and each format has its own confirm handler. A
 * handler drops answers from other adapters, logs the rest, lets TakeV1 or TakePlain judge them,
 * then fills an entry and appends it with the tone map count the adapter reported.
 */
#include "tasks/CThunderGetRxToneMaps.h"

#include "log/debug.h"
#include "tasks/CHomePlugAvDeviceTask.h"

namespace HomePlugAvTasks {

using namespace HomePlugAvMMEs;

CThunderGetRxToneMaps::CThunderGetRxToneMaps(IPacketInterface& port, const CMACAddress& host,
                                             const CMACAddress& device, const CMACAddress& peer)
    : TThunderToneMapReader(port, host, device, peer) {}

// The slot is read from the inherited m_slot at each call, so a request built here asks for the
// slot that is current at that moment.
void CThunderGetRxToneMaps::SendV1Request() {
    SendSlotRequest("RxToneMapV1",
                    ThunderRxToneMapCharacteristicsV1::CRequest(m_device, m_host, m_peer, m_slot));
}

void CThunderGetRxToneMaps::SendPlainRequest() {
    SendSlotRequest("RxToneMap", ThunderRxToneMapCharacteristics::CRequest(m_device, m_host, m_peer, m_slot));
}

void CThunderGetRxToneMaps::OnThunderRxToneMapCharacteristicsConfirm(
    const CMACAddress& adapter, const ThunderRxToneMapCharacteristics::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()))
        return;
    debug_outside("RX %s AV RxToneMap Cnf (Status %d, TmSlot %d, NumTms %d, GiLen %d, AvAgc %d)\n",
                  MacText(m_device).c_str(), confirm.GetStatus(), confirm.GetToneMapSlot(),
                  confirm.GetToneMapCount(), confirm.GetGuardIntervalLength(), confirm.GetAverageAGC());
    if (!TakePlain(confirm.GetStatus(), confirm.GetToneMapSlot()))
        return;
    ToneMapData entry = PlainEntry(confirm);
    // Guard interval and gain belong to the receive entry alone, so they are added here to what
    // the inherited helper filled in, before the entry is moved away.
    entry.guardIntervalLength = confirm.GetGuardIntervalLength();
    entry.averageAgcStream0 = confirm.GetAverageAGC();
    Append(std::move(entry), confirm.GetToneMapCount());
}

void CThunderGetRxToneMaps::OnThunderRxToneMapCharacteristicsV1Confirm(
    const CMACAddress& adapter, const ThunderRxToneMapCharacteristicsV1::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()))
        return;
    debug_outside("RX %s AV RxToneMapV1 Cnf (Status %d, TmSlot %d, NumTms %d, GiLen %d, AvAgc %d)\n",
                  MacText(m_device).c_str(), confirm.GetStatus(), confirm.GetToneMapSlot(),
                  confirm.GetToneMapCount(), confirm.GetGuardIntervalLength(), confirm.GetAverageAGC(0));
    if (!TakeV1(confirm.GetStatus(), confirm.GetToneMapSlot(), confirm.GetToneMapType()))
        return;
    ToneMapData entry = V1Entry(confirm);
    entry.guardIntervalLength = confirm.GetGuardIntervalLength();
    entry.averageAgcStream0 = confirm.GetAverageAGC(0);
    // Without MIMO the second stream's gain keeps its default of 0, which then means "not
    // reported" rather than a measured gain.
    if (IsMimoToneMap())
        entry.averageAgcStream1 = confirm.GetAverageAGC(1);
    Append(std::move(entry), confirm.GetToneMapCount());
}

} // namespace HomePlugAvTasks
