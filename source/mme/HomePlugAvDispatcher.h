/*
 * Declares the receiving interface for two families of management frames: a client derives from
 * the class, overrides the handlers it cares about and feeds packets to Dispatch. Each handler is
 * bound to one record type by a slot in the tables of the implementation, and is called
 * synchronously from within Dispatch. Handlers are declared in the order in which their tests run,
 * but the tables alone decide that order. A new message needs a record with IsValid and a
 * constructor from a packet, a virtual handler here and a slot there; without the slot the handler
 * is never called.
 */
#pragma once

#include "mme/GhnHpavCoexDiscover.h"
#include "mme/GigleMessages.h"
#include "mme/HomePlugAvStandardMessages.h"
#include "mme/ThunderDeviceMessages.h"
#include "mme/ThunderDiagnosticMessages.h"
#include "mme/ThunderModuleOperations.h"
#include "mme/ThunderNetworkMessages.h"
#include "mme/ThunderToneMapMessages.h"
#include "packet/IPacketDispatcher.h"

namespace HomePlugAvMMEs {

// Decoder of HomePlug AV (0x88E1) and Gigle (0x8912) management frames addressed to the
// host adapter or to a group address. The validity tests of the catalogue are tried in a
// fixed order; the first that accepts the frame gets its record built on the stack and
// handed to the virtual handler named after the message. Handlers do nothing by default.
class CDispatcher : public IPacketDispatcher {
public:
    // The class declares no data members, so nothing carries over from one frame to the next.
    // State that spans frames, such as an outstanding request, belongs in the derived class.
    CDispatcher() = default;
    ~CDispatcher() = default; // not virtual: owners hold dispatchers as bases or members

    // True for every frame of either ethertype addressed to `adapter` or a group address,
    // whether or not a message was recognised.
    bool Dispatch(const CMACAddress& adapter, const IPacket& packet) override;

    // An override must repeat both parameter types exactly. Mark it `override`: with a slightly
    // different signature it would be a separate function, and the chain would go on calling this
    // empty body.
    virtual void OnBridgingInformationConfirm(const CMACAddress&, const BridgingInformation::CConfirm&) {}
    // Two handlers share the EncryptedPayload namespace and differ by record type. This one is
    // tested first, so a frame that passed both tests would arrive here and not at the Response
    // handler.
    virtual void OnEncryptedPayloadRxIndication(const CMACAddress&, const EncryptedPayload::CRxIndication&) {}
    virtual void OnEncryptedPayloadResponse(const CMACAddress&, const EncryptedPayload::CResponse&) {}
    // The address argument is the one given to Dispatch, that is the host adapter the frame came
    // in on, not the device that sent it.
    virtual void OnThunderStartPushButtonEncConfirm(const CMACAddress&,
                                                    const ThunderStartPushButtonEnc::CConfirm&) {}
    // Fifth in its chain: the frame has been refused by four tests before it gets here.
    virtual void OnThunderGetVersionConfirm(const CMACAddress&, const ThunderGetVersion::CConfirm&) {}
    virtual void OnThunderWriteMacMemoryConfirm(const CMACAddress&, const ThunderWriteMacMemory::CConfirm&) {}
    // Confirms are not matched with requests. An override that waits for a particular answer has
    // to check for itself that the frame belongs to its own request and device.
    virtual void OnThunderStartMACConfirm(const CMACAddress&, const ThunderStartMAC::CConfirm&) {}
    virtual void OnThunderGetNVMParamsConfirm(const CMACAddress&, const ThunderGetNVMParams::CConfirm&) {}
    virtual void OnThunderResetDeviceConfirm(const CMACAddress&, const ThunderResetDevice::CConfirm&) {}
    virtual void OnThunderWriteModuleDataConfirm(const CMACAddress&,
                                                 const ThunderWriteModuleData::CConfirm&) {}
    virtual void OnThunderReadModuleDataConfirm(const CMACAddress&, const ThunderReadModuleData::CConfirm&) {}
    // Separate from the PTS handler further down, which has its own record and is tested much
    // later (slot 29 against slot 12). A frame accepted here never reaches that one.
    virtual void OnThunderWriteModuleDataToNvramConfirm(const CMACAddress&,
                                                        const ThunderWriteModuleDataToNvram::CConfirm&) {}
    virtual void OnThunderLinkStatisticsConfirm(const CMACAddress&, const ThunderLinkStatistics::CConfirm&) {}
    virtual void OnThunderNetworkInfoConfirm(const CMACAddress&, const ThunderNetworkInfo::CConfirm&) {}
    // V1 is a message of its own, with its own record type. One frame leads to this handler or to
    // OnThunderNetworkInfoConfirm, never to both, so a client interested in both messages
    // overrides both.
    virtual void OnThunderNetworkInfoV1Confirm(const CMACAddress&, const ThunderNetworkInfoV1::CConfirm&) {}
    virtual void OnThunderFrameLoopbackConfirm(const CMACAddress&, const ThunderFrameLoopback::CConfirm&) {}
    virtual void OnThunderSetKeyConfirm(const CMACAddress&, const ThunderSetKey::CConfirm&) {}
    virtual void OnThunderGetManufacturingStringConfirm(const CMACAddress&,
                                                        const ThunderGetManufacturingString::CConfirm&) {}
    virtual void OnThunderReadConfigurationBlockConfirm(const CMACAddress&,
                                                        const ThunderReadConfigurationBlock::CConfirm&) {}
    virtual void OnThunderSetSDRAMConfigConfirm(const CMACAddress&, const ThunderSetSDRAMConfig::CConfirm&) {}
    // The slot macro builds this name from the kind `Indication` and the class CIndication;
    // elsewhere the kind is RxIndication, and the two spellings are not interchangeable.
    virtual void
    OnThunderEmbeddedHostActionRequestedIndication(const CMACAddress&,
                                                   const ThunderEmbeddedHostActionRequested::CIndication&) {}
    virtual void OnThunderGetDeviceAttributesConfirm(const CMACAddress&,
                                                     const ThunderGetDeviceAttributes::CConfirm&) {}
    virtual void OnThunderEthernetPhySettingsConfirm(const CMACAddress&,
                                                     const ThunderEthernetPhySettings::CConfirm&) {}
    virtual void OnThunderToneMapCharacteristicsConfirm(const CMACAddress&,
                                                        const ThunderToneMapCharacteristics::CConfirm&) {}
    // Tested directly after the handler above, so it sees only frames that the test without V1
    // refused.
    virtual void OnThunderToneMapCharacteristicsV1Confirm(const CMACAddress&,
                                                          const ThunderToneMapCharacteristicsV1::CConfirm&) {}
    virtual void OnThunderVsSlaveMembershipConfirm(const CMACAddress&,
                                                   const ThunderVsSlaveMembership::CConfirm&) {}
    virtual void OnThunderResetToFactoryDefaultsConfirm(const CMACAddress&,
                                                        const ThunderResetToFactoryDefaults::CConfirm&) {}
    virtual void OnThunderClassificationConfirm(const CMACAddress&, const ThunderClassification::CConfirm&) {}
    // Reached only after the test of OnThunderWriteModuleDataToNvramConfirm has refused the frame.
    virtual void
    OnThunderWriteModuleDataToNvramPTSConfirm(const CMACAddress&,
                                              const ThunderWriteModuleDataToNvramPTS::CConfirm&) {}
    virtual void OnThunderRxToneMapCharacteristicsConfirm(const CMACAddress&,
                                                          const ThunderRxToneMapCharacteristics::CConfirm&) {}
    // The receive-side pair follows the same rule as the other V1 pairs: slot 30 is tried first,
    // then this one as slot 31.
    virtual void
    OnThunderRxToneMapCharacteristicsV1Confirm(const CMACAddress&,
                                               const ThunderRxToneMapCharacteristicsV1::CConfirm&) {}
    // The record is CRxIndication but the handler name ends in plain Indication, so the macro
    // cannot form it and its slot is spelled out by hand. Renaming either means editing that slot
    // too.
    virtual void
    OnThunderVsSlaveRegistrationStatusIndication(const CMACAddress&,
                                                 const ThunderVsSlaveRegistrationStatus::CRxIndication&) {}
    virtual void OnThunderVsBandwidthLimitingConfirm(const CMACAddress&,
                                                     const ThunderVsBandwidthLimiting::CConfirm&) {}
    virtual void OnThunderModuleOperationReadConfirm(const CMACAddress&,
                                                     const ThunderModuleOperationRead::CConfirm&) {}
    // The module operation handlers run in whatever order the frames arrive. Nothing here enforces
    // that a session start comes before a write or a commit; an override that depends on the
    // sequence must track it.
    virtual void OnThunderModuleOperationStartWriteSessionConfirm(
        const CMACAddress&, const ThunderModuleOperationStartWriteSession::CConfirm&) {}
    virtual void
    OnThunderModuleOperationWriteModuleConfirm(const CMACAddress&,
                                               const ThunderModuleOperationWriteModule::CConfirm&) {}
    virtual void
    OnThunderModuleOperationCommitModulesConfirm(const CMACAddress&,
                                                 const ThunderModuleOperationCommitModules::CConfirm&) {}
    virtual void OnThunderDiagnosticNetworkProbeConfirm(const CMACAddress&,
                                                        const ThunderDiagnosticNetworkProbe::CConfirm&) {}
    virtual void OnThunderPowerLineLinkStatusConfirm(const CMACAddress&,
                                                     const ThunderPowerLineLinkStatus::CConfirm&) {}
    virtual void OnThunderEnumerationIdTableConfirm(const CMACAddress&,
                                                    const ThunderEnumerationIdTable::CConfirm&) {}
    virtual void OnThunderGPIOStateChangeConfirm(const CMACAddress&,
                                                 const ThunderGPIOStateChange::CConfirm&) {}
    // Tested right after the Confirm of the same message; both must be overridden to see both
    // kinds.
    virtual void OnThunderGPIOStateChangeRxIndication(const CMACAddress&,
                                                      const ThunderGPIOStateChange::CRxIndication&) {}
    virtual void OnThunderMultiportLinkStatusConfirm(const CMACAddress&,
                                                     const ThunderMultiportLinkStatus::CConfirm&) {}
    virtual void OnThunderMdioCommandConfirm(const CMACAddress&, const ThunderMdioCommand::CConfirm&) {}
    virtual void OnThunderGetPropertyConfirm(const CMACAddress&, const ThunderGetProperty::CConfirm&) {}
    virtual void OnThunderAccessLevelControlConfirm(const CMACAddress&,
                                                    const ThunderAccessLevelControl::CConfirm&) {}
    virtual void OnThunderGetWatchdogReportConfirm(const CMACAddress&,
                                                   const ThunderGetWatchdogReport::CConfirm&) {}
    virtual void OnThunderReadFirmwareConfirm(const CMACAddress&, const ThunderReadFirmware::CConfirm&) {}
    virtual void OnPantherWriteAndExecuteAppletConfirm(const CMACAddress&,
                                                       const PantherWriteAndExecuteApplet::CConfirm&) {}
    virtual void OnPantherPibCustomizationConfirm(const CMACAddress&,
                                                  const PantherPibCustomization::CConfirm&) {}
    // The announcement of a G.hn adapter on the interface.
    virtual void OnSpiritHpavCoexDiscoverRequest(const CMACAddress&,
                                                 const GhnMMs::SpiritHpavCoexDiscover::CRequest&) {}

    // Gigle messages (ethertype 0x8912).
    virtual void OnGigleAuthorizeConfirm(const CMACAddress&, const GigleAuthorize::CConfirm&) {}
    // Second in the Gigle chain, after the Confirm of the same message.
    virtual void OnGigleAuthorizeIndication(const CMACAddress&, const GigleAuthorize::CIndication&) {}
    virtual void OnGigleDiscoveryConfirm(const CMACAddress&, const GigleDiscovery::CConfirm&) {}
    virtual void OnGigleStaRestartConfirm(const CMACAddress&, const GigleStaRestart::CConfirm&) {}
    virtual void OnGigleFactoryResetConfirm(const CMACAddress&, const GigleFactoryReset::CConfirm&) {}
    virtual void OnGigleGetParamConfirm(const CMACAddress&, const GigleGetParam::CConfirm&) {}
    virtual void OnGigleGetDebugConfirm(const CMACAddress&, const GigleGetDebug::CConfirm&) {}
    virtual void OnGigleInfoConfirm(const CMACAddress&, const GigleInfo::CConfirm&) {}
    // Unrelated to OnThunderNetworkInfoConfirm despite the similar name: the ethertype has already
    // chosen the chain, so a 0x88E1 frame cannot arrive here.
    virtual void OnGigleNetworkInfoConfirm(const CMACAddress&, const GigleNetworkInfo::CConfirm&) {}
    virtual void OnGigleNetworkStatsConfirm(const CMACAddress&, const GigleNetworkStats::CConfirm&) {}
    virtual void OnGigleGetNewStaConfirm(const CMACAddress&, const GigleGetNewSta::CConfirm&) {}
    virtual void OnGigleSetKeyConfirm(const CMACAddress&, const GigleSetKey::CConfirm&) {}
    virtual void OnGigleSetParamConfirm(const CMACAddress&, const GigleSetParam::CConfirm&) {}
    virtual void OnGigleHdrCfgParamSetConfirm(const CMACAddress&, const GigleHdrCfgParamSet::CConfirm&) {}
    virtual void OnGigleLinkStatsConfirm(const CMACAddress&, const GigleLinkStats::CConfirm&) {}
    virtual void OnGigleGetToneInfoConfirm(const CMACAddress&, const GigleGetToneInfo::CConfirm&) {}
    virtual void OnGigleChannelMonitorConfirm(const CMACAddress&, const GigleChannelMonitor::CConfirm&) {}
    // Like the Authorize pair, Confirm is tried before Indication, and a single frame triggers one
    // of them at most.
    virtual void OnGigleChannelMonitorIndication(const CMACAddress&,
                                                 const GigleChannelMonitor::CIndication&) {}
    virtual void OnGigleUpgradeConfirm(const CMACAddress&, const GigleUpgrade::CConfirm&) {}
    // Slot 20 of 21: a frame gets here only if the tests of the 19 slots before it have refused
    // it.
    virtual void OnGigleErrorConfirm(const CMACAddress&, const GigleError::CConfirm&) {}
    // The last Gigle slot; if its test fails too, the frame goes to OnUnknownMme.
    virtual void OnGigleUkeCmdConfirm(const CMACAddress&, const GigleUkeCmd::CConfirm&) {}

    // A frame of either ethertype that no test accepted.
    virtual void OnUnknownMme(const CMACAddress&, const IPacket&) {}
};

} // namespace HomePlugAvMMEs
