#include "tasks/CThunderGetRxToneMaps.h"

#include "daemon/debug.h"
#include "tasks/CHomePlugAvDeviceTask.h"

namespace HomePlugAvTasks {

using namespace HomePlugAvMMEs;

CThunderGetRxToneMaps::CThunderGetRxToneMaps(IPacketInterface& port, const CMACAddress& host,
                                             const CMACAddress& device, const CMACAddress& peer)
    : CThunderToneMapTask(port, host, device, peer) {}

void CThunderGetRxToneMaps::SendV1Request() {
    debug("TX %s AV RxToneMapV1 Req (Peer %s, TmSlot %d)\n", MacText(m_device).c_str(),
          MacText(m_peer).c_str(), m_slot);
    Send(ThunderRxToneMapCharacteristicsV1::CRequest(m_device, m_host, m_peer, m_slot));
}

void CThunderGetRxToneMaps::SendPlainRequest() {
    debug("TX %s AV RxToneMap Req (Peer %s, TmSlot %d)\n", MacText(m_device).c_str(), MacText(m_peer).c_str(),
          m_slot);
    Send(ThunderRxToneMapCharacteristics::CRequest(m_device, m_host, m_peer, m_slot));
}

void CThunderGetRxToneMaps::OnThunderRxToneMapCharacteristicsConfirm(
    const CMACAddress& adapter, const ThunderRxToneMapCharacteristics::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()))
        return;
    debug("RX %s AV RxToneMap Cnf (Status %d, TmSlot %d, NumTms %d, GiLen %d, AvAgc %d)\n",
          MacText(m_device).c_str(), confirm.GetStatus(), confirm.GetToneMapSlot(), confirm.GetToneMapCount(),
          confirm.GetGuardIntervalLength(), confirm.GetAverageAGC());
    if (!TakePlain(confirm.GetStatus(), confirm.GetToneMapSlot()))
        return;
    ToneMapData entry;
    entry.carriersStream0 = confirm.GetCarriers();
    entry.guardIntervalLength = confirm.GetGuardIntervalLength();
    entry.averageAgcStream0 = confirm.GetAverageAGC();
    m_toneMaps.push_back(std::move(entry));
    SlotTaken(confirm.GetToneMapCount());
}

void CThunderGetRxToneMaps::OnThunderRxToneMapCharacteristicsV1Confirm(
    const CMACAddress& adapter, const ThunderRxToneMapCharacteristicsV1::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()))
        return;
    debug("RX %s AV RxToneMapV1 Cnf (Status %d, TmSlot %d, NumTms %d, GiLen %d, AvAgc %d)\n",
          MacText(m_device).c_str(), confirm.GetStatus(), confirm.GetToneMapSlot(), confirm.GetToneMapCount(),
          confirm.GetGuardIntervalLength(), confirm.GetAverageAGC(0));
    if (!TakeV1(confirm.GetStatus(), confirm.GetToneMapSlot(), confirm.GetToneMapType()))
        return;
    ToneMapData entry;
    entry.carriersStream0 = confirm.GetCarriers(0);
    entry.guardIntervalLength = confirm.GetGuardIntervalLength();
    entry.averageAgcStream0 = confirm.GetAverageAGC(0);
    if (IsMimoToneMap()) {
        entry.carriersStream1 = confirm.GetCarriers(1);
        entry.averageAgcStream1 = confirm.GetAverageAGC(1);
        entry.precodingMatrixGrouping = confirm.GetPrecodingMatrixGrouping();
        entry.precodingMatrixPsi = confirm.GetPrecodingMatrixPsi();
        entry.precodingMatrixTheta = confirm.GetPrecodingMatrixTheta();
    }
    m_toneMaps.push_back(std::move(entry));
    SlotTaken(confirm.GetToneMapCount());
}

} // namespace HomePlugAvTasks
