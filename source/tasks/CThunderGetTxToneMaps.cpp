#include "tasks/CThunderGetTxToneMaps.h"

#include "daemon/debug.h"
#include "tasks/CHomePlugAvDeviceTask.h"

namespace HomePlugAvTasks {

using namespace HomePlugAvMMEs;

CThunderGetTxToneMaps::CThunderGetTxToneMaps(IPacketInterface& port, const CMACAddress& host,
                                             const CMACAddress& device, const CMACAddress& peer)
    : CThunderToneMapTask(port, host, device, peer) {}

void CThunderGetTxToneMaps::SendV1Request() {
    debug("TX %s AV ToneMapV1 Req (Peer %s, TmSlot %d)\n", MacText(m_device).c_str(), MacText(m_peer).c_str(),
          m_slot);
    Send(ThunderToneMapCharacteristicsV1::CRequest(m_device, m_host, m_peer, m_slot));
}

void CThunderGetTxToneMaps::SendPlainRequest() {
    debug("TX %s AV ToneMap Req (Peer %s, TmSlot %d)\n", MacText(m_device).c_str(), MacText(m_peer).c_str(),
          m_slot);
    Send(ThunderToneMapCharacteristics::CRequest(m_device, m_host, m_peer, m_slot));
}

void CThunderGetTxToneMaps::OnThunderToneMapCharacteristicsConfirm(
    const CMACAddress& adapter, const ThunderToneMapCharacteristics::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()))
        return;
    debug("RX %s AV ToneMap Cnf (Status %d, TmSlot %d, NumTms %d)\n", MacText(m_device).c_str(),
          confirm.GetStatus(), confirm.GetToneMapSlot(), confirm.GetToneMapCount());
    if (!TakePlain(confirm.GetStatus(), confirm.GetToneMapSlot()))
        return;
    ToneMapData entry;
    entry.carriersStream0 = confirm.GetCarriers();
    m_toneMaps.push_back(std::move(entry));
    SlotTaken(confirm.GetToneMapCount());
}

void CThunderGetTxToneMaps::OnThunderToneMapCharacteristicsV1Confirm(
    const CMACAddress& adapter, const ThunderToneMapCharacteristicsV1::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()))
        return;
    debug("RX %s AV ToneMapV1 Cnf (Status %d, TmSlot %d, NumTms %d)\n", MacText(m_device).c_str(),
          confirm.GetStatus(), confirm.GetToneMapSlot(), confirm.GetToneMapCount());
    if (!TakeV1(confirm.GetStatus(), confirm.GetToneMapSlot(), confirm.GetToneMapType()))
        return;
    ToneMapData entry;
    entry.carriersStream0 = confirm.GetCarriers(0);
    if (IsMimoToneMap()) {
        entry.carriersStream1 = confirm.GetCarriers(1);
        entry.precodingMatrixGrouping = confirm.GetPrecodingMatrixGrouping();
        entry.precodingMatrixPsi = confirm.GetPrecodingMatrixPsi();
        entry.precodingMatrixTheta = confirm.GetPrecodingMatrixTheta();
    }
    m_toneMaps.push_back(std::move(entry));
    SlotTaken(confirm.GetToneMapCount());
}

} // namespace HomePlugAvTasks
