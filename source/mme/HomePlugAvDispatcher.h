#pragma once

#include "mme/GhnHpavCoexDiscover.h"
#include "mme/HomePlugAvStandardMessages.h"
#include "mme/ThunderDeviceMessages.h"
#include "mme/ThunderModuleOperations.h"
#include "mme/ThunderNetworkMessages.h"
#include "packet/IPacketDispatcher.h"

namespace HomePlugAvMMEs {

// Decoder of HomePlug AV (0x88E1) and Gigle (0x8912) management frames addressed to the
// host adapter or to a group address. The validity tests of the catalogue are tried in a
// fixed order; the first that accepts the frame gets its record built on the stack and
// handed to the virtual handler named after the message. Handlers do nothing by default.
class CDispatcher : public IPacketDispatcher {
public:
    CDispatcher() = default;
    ~CDispatcher() = default; // not virtual: owners hold dispatchers as bases or members

    // True for every frame of either ethertype addressed to `adapter` or a group address,
    // whether or not a message was recognised.
    bool Dispatch(const CMACAddress& adapter, const IPacket& packet) override;

    virtual void OnBridgingInformationConfirm(const CMACAddress&, const BridgingInformation::CConfirm&) {}
    virtual void OnEncryptedPayloadRxIndication(const CMACAddress&, const EncryptedPayload::CRxIndication&) {}
    virtual void OnEncryptedPayloadResponse(const CMACAddress&, const EncryptedPayload::CResponse&) {}
    virtual void OnThunderStartPushButtonEncConfirm(const CMACAddress&,
                                                    const ThunderStartPushButtonEnc::CConfirm&) {}
    virtual void OnThunderGetVersionConfirm(const CMACAddress&, const ThunderGetVersion::CConfirm&) {}
    virtual void OnThunderWriteMacMemoryConfirm(const CMACAddress&, const ThunderWriteMacMemory::CConfirm&) {}
    virtual void OnThunderStartMACConfirm(const CMACAddress&, const ThunderStartMAC::CConfirm&) {}
    virtual void OnThunderGetNVMParamsConfirm(const CMACAddress&, const ThunderGetNVMParams::CConfirm&) {}
    virtual void OnThunderResetDeviceConfirm(const CMACAddress&, const ThunderResetDevice::CConfirm&) {}
    virtual void OnThunderWriteModuleDataConfirm(const CMACAddress&,
                                                 const ThunderWriteModuleData::CConfirm&) {}
    virtual void OnThunderReadModuleDataConfirm(const CMACAddress&, const ThunderReadModuleData::CConfirm&) {}
    virtual void OnThunderWriteModuleDataToNvramConfirm(const CMACAddress&,
                                                        const ThunderWriteModuleDataToNvram::CConfirm&) {}
    virtual void OnThunderLinkStatisticsConfirm(const CMACAddress&, const ThunderLinkStatistics::CConfirm&) {}
    virtual void OnThunderNetworkInfoConfirm(const CMACAddress&, const ThunderNetworkInfo::CConfirm&) {}
    virtual void OnThunderNetworkInfoV1Confirm(const CMACAddress&, const ThunderNetworkInfoV1::CConfirm&) {}
    virtual void OnThunderFrameLoopbackConfirm(const CMACAddress&, const ThunderFrameLoopback::CConfirm&) {}
    virtual void OnThunderSetKeyConfirm(const CMACAddress&, const ThunderSetKey::CConfirm&) {}
    virtual void OnThunderGetManufacturingStringConfirm(const CMACAddress&,
                                                        const ThunderGetManufacturingString::CConfirm&) {}
    virtual void OnThunderReadConfigurationBlockConfirm(const CMACAddress&,
                                                        const ThunderReadConfigurationBlock::CConfirm&) {}
    virtual void OnThunderSetSDRAMConfigConfirm(const CMACAddress&, const ThunderSetSDRAMConfig::CConfirm&) {}
    virtual void
    OnThunderEmbeddedHostActionRequestedIndication(const CMACAddress&,
                                                   const ThunderEmbeddedHostActionRequested::CIndication&) {}
    virtual void OnThunderGetDeviceAttributesConfirm(const CMACAddress&,
                                                     const ThunderGetDeviceAttributes::CConfirm&) {}
    virtual void OnThunderEthernetPhySettingsConfirm(const CMACAddress&,
                                                     const ThunderEthernetPhySettings::CConfirm&) {}
    virtual void OnThunderResetToFactoryDefaultsConfirm(const CMACAddress&,
                                                        const ThunderResetToFactoryDefaults::CConfirm&) {}
    virtual void
    OnThunderWriteModuleDataToNvramPTSConfirm(const CMACAddress&,
                                              const ThunderWriteModuleDataToNvramPTS::CConfirm&) {}
    virtual void OnThunderModuleOperationReadConfirm(const CMACAddress&,
                                                     const ThunderModuleOperationRead::CConfirm&) {}
    virtual void OnThunderModuleOperationStartWriteSessionConfirm(
        const CMACAddress&, const ThunderModuleOperationStartWriteSession::CConfirm&) {}
    virtual void
    OnThunderModuleOperationWriteModuleConfirm(const CMACAddress&,
                                               const ThunderModuleOperationWriteModule::CConfirm&) {}
    virtual void
    OnThunderModuleOperationCommitModulesConfirm(const CMACAddress&,
                                                 const ThunderModuleOperationCommitModules::CConfirm&) {}
    // The announcement of a G.hn adapter on the interface.
    virtual void OnSpiritHpavCoexDiscoverRequest(const CMACAddress&,
                                                 const GhnMMs::SpiritHpavCoexDiscover::CRequest&) {}

    // A frame of either ethertype that no test accepted.
    virtual void OnUnknownMme(const CMACAddress&, const IPacket&) {}
};

} // namespace HomePlugAvMMEs
