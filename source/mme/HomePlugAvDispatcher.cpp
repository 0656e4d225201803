/*
 * Turns one raw frame into at most one typed handler call. Dispatch picks a table by ethertype,
 * RunChain walks it from the top, and each entry is a TrySlot instance that ties a record type to
 * a CDispatcher member. The tables are constant and nothing is remembered between frames, so the
 * outcome depends on the frame, the adapter address and the overrides alone. Table order is part
 * of the behaviour: moving an entry can change which handler receives a frame that two tests
 * accept.
 */
#include "mme/HomePlugAvDispatcher.h"

namespace HomePlugAvMMEs {

namespace {

using Slot = bool (*)(CDispatcher&, const CMACAddress&, const IPacket&);

// One slot of a chain: the record's test and, when it passes, the handler call with the
// record built on the stack.
template <class Record, void (CDispatcher::*Handler)(const CMACAddress&, const Record&)>
bool TrySlot(CDispatcher& dispatcher, const CMACAddress& adapter, const IPacket& packet) {
    // The test reads the raw packet and must come first: receive records are zero-filled beyond a
    // short frame, so a record built from a refused frame could hold fields that were never sent.
    if (!Record::IsValid(packet))
        return false;
    // The record lives until the handler returns. An override that needs the data later has to
    // copy it, not keep the reference.
    const Record record(packet);
    (dispatcher.*Handler)(adapter, record);
    // True means the frame was consumed, even when the handler is the empty default, so later
    // slots and OnUnknownMme are skipped.
    return true;
}

// VX_SLOT(GigleInfo, Confirm) gives &TrySlot<GigleInfo::CConfirm,
// &CDispatcher::OnGigleInfoConfirm>. Class and handler must both follow this naming or the table
// does not compile; the two entries whose handler names differ from the pattern are written out in
// full.
#define VX_SLOT(Message, Kind) &TrySlot<Message::C##Kind, &CDispatcher::On##Message##Kind>

// Tried in this order for ethertype 0x88E1; the first match wins.
const Slot cHomePlugAvChain[] = {
    VX_SLOT(BridgingInformation, Confirm),
    VX_SLOT(EncryptedPayload, RxIndication),
    VX_SLOT(EncryptedPayload, Response),
    VX_SLOT(ThunderStartPushButtonEnc, Confirm),
    VX_SLOT(ThunderGetVersion, Confirm),
    VX_SLOT(ThunderWriteMacMemory, Confirm),
    VX_SLOT(ThunderStartMAC, Confirm),
    VX_SLOT(ThunderGetNVMParams, Confirm),
    VX_SLOT(ThunderResetDevice, Confirm),
    VX_SLOT(ThunderWriteModuleData, Confirm),
    VX_SLOT(ThunderReadModuleData, Confirm),
    VX_SLOT(ThunderWriteModuleDataToNvram, Confirm),
    VX_SLOT(ThunderLinkStatistics, Confirm),
    VX_SLOT(ThunderNetworkInfo, Confirm),
    VX_SLOT(ThunderNetworkInfoV1, Confirm),
    VX_SLOT(ThunderFrameLoopback, Confirm),
    VX_SLOT(ThunderSetKey, Confirm),
    VX_SLOT(ThunderGetManufacturingString, Confirm),
    VX_SLOT(ThunderReadConfigurationBlock, Confirm),
    VX_SLOT(ThunderSetSDRAMConfig, Confirm),
    VX_SLOT(ThunderEmbeddedHostActionRequested, Indication),
    VX_SLOT(ThunderGetDeviceAttributes, Confirm),
    VX_SLOT(ThunderEthernetPhySettings, Confirm),
    VX_SLOT(ThunderToneMapCharacteristics, Confirm),
    VX_SLOT(ThunderToneMapCharacteristicsV1, Confirm),
    VX_SLOT(ThunderVsSlaveMembership, Confirm),
    VX_SLOT(ThunderResetToFactoryDefaults, Confirm),
    VX_SLOT(ThunderClassification, Confirm),
    VX_SLOT(ThunderWriteModuleDataToNvramPTS, Confirm),
    VX_SLOT(ThunderRxToneMapCharacteristics, Confirm),
    VX_SLOT(ThunderRxToneMapCharacteristicsV1, Confirm),
    &TrySlot<ThunderVsSlaveRegistrationStatus::CRxIndication,
             &CDispatcher::OnThunderVsSlaveRegistrationStatusIndication>,
    VX_SLOT(ThunderVsBandwidthLimiting, Confirm),
    VX_SLOT(ThunderModuleOperationRead, Confirm),
    VX_SLOT(ThunderModuleOperationStartWriteSession, Confirm),
    VX_SLOT(ThunderModuleOperationWriteModule, Confirm),
    VX_SLOT(ThunderModuleOperationCommitModules, Confirm),
    VX_SLOT(ThunderDiagnosticNetworkProbe, Confirm),
    VX_SLOT(ThunderPowerLineLinkStatus, Confirm),
    VX_SLOT(ThunderEnumerationIdTable, Confirm),
    VX_SLOT(ThunderGPIOStateChange, Confirm),
    VX_SLOT(ThunderGPIOStateChange, RxIndication),
    VX_SLOT(ThunderMultiportLinkStatus, Confirm),
    VX_SLOT(ThunderMdioCommand, Confirm),
    VX_SLOT(ThunderGetProperty, Confirm),
    VX_SLOT(ThunderAccessLevelControl, Confirm),
    VX_SLOT(ThunderGetWatchdogReport, Confirm),
    VX_SLOT(ThunderReadFirmware, Confirm),
    VX_SLOT(PantherWriteAndExecuteApplet, Confirm),
    VX_SLOT(PantherPibCustomization, Confirm),
    // The G.hn coexistence discovery request closes this chain.
    &TrySlot<GhnMMs::SpiritHpavCoexDiscover::CRequest, &CDispatcher::OnSpiritHpavCoexDiscoverRequest>,
};

// Tried in this order for ethertype 0x8912.
const Slot cGigleChain[] = {
    VX_SLOT(GigleAuthorize, Confirm),      VX_SLOT(GigleAuthorize, Indication),
    VX_SLOT(GigleDiscovery, Confirm),      VX_SLOT(GigleStaRestart, Confirm),
    VX_SLOT(GigleFactoryReset, Confirm),   VX_SLOT(GigleGetParam, Confirm),
    VX_SLOT(GigleGetDebug, Confirm),       VX_SLOT(GigleInfo, Confirm),
    VX_SLOT(GigleNetworkInfo, Confirm),    VX_SLOT(GigleNetworkStats, Confirm),
    VX_SLOT(GigleGetNewSta, Confirm),      VX_SLOT(GigleSetKey, Confirm),
    VX_SLOT(GigleSetParam, Confirm),       VX_SLOT(GigleHdrCfgParamSet, Confirm),
    VX_SLOT(GigleLinkStats, Confirm),      VX_SLOT(GigleGetToneInfo, Confirm),
    VX_SLOT(GigleChannelMonitor, Confirm), VX_SLOT(GigleChannelMonitor, Indication),
    VX_SLOT(GigleUpgrade, Confirm),        VX_SLOT(GigleError, Confirm),
    VX_SLOT(GigleUkeCmd, Confirm),
};

#undef VX_SLOT

// N is deduced from the table, so adding or removing a slot needs no change here. An unrecognised
// Gigle frame runs through all 21 tests before the fallback.
template <size_t N>
void RunChain(const Slot (&chain)[N], CDispatcher& dispatcher, const CMACAddress& adapter,
              const IPacket& packet) {
    for (Slot slot : chain)
        if (slot(dispatcher, adapter, packet))
            return;
    dispatcher.OnUnknownMme(adapter, packet);
}

} // namespace

// The ethertype selects the chain and the two chains never mix: a 0x88E1 frame that its own table
// refuses is reported as unknown, not offered to the Gigle table.
bool CDispatcher::Dispatch(const CMACAddress& adapter, const IPacket& packet) {
    if (CMACHeader::IsValid(packet, adapter, cEtherTypeHomePlugAv)) {
        RunChain(cHomePlugAvChain, *this, adapter, packet);
        return true;
    }
    if (CMACHeader::IsValid(packet, adapter, cEtherTypeGigle)) {
        RunChain(cGigleChain, *this, adapter, packet);
        return true;
    }
    // No handler has run at this point, OnUnknownMme included, so the caller can offer the frame
    // to another dispatcher.
    return false;
}

} // namespace HomePlugAvMMEs
