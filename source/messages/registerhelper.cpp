/*
 * Fills a factory map with one creator function per message name, so that a reader that knows only
 * a name can build the matching payload object. The table pairs each name with the createThis
 * function of a class, and the loop copies these pairs into the map the caller passes in. Nothing
 * is constructed here: the functions are only handed over, to be called later. The map must be
 * filled before the first body is read, because a body with an unregistered "MessageType" is
 * refused. A new message type needs both its header in the include list and a row in the table.
 */
#include "messages/CMessageFactory.h"

#include "messages/CAddRemoteAdapter.h"
#include "messages/CAddRemoteAdapterCancel.h"
#include "messages/CAddRemoteAdapterStatus.h"
#include "messages/CConfigChange.h"
#include "messages/CCrashTest.h"
#include "messages/CDisableLEDs.h"
#include "messages/CDisableLEDsStatus.h"
#include "messages/CDisableStandby.h"
#include "messages/CDisableStandbyStatus.h"
#include "messages/CDisableTraffic.h"
#include "messages/CDisableTrafficStatus.h"
#include "messages/CFirmwareUpdateIndication.h"
#include "messages/CFirmwareUpdateResponse.h"
#include "messages/CFirmwareUpdateStatus.h"
#include "messages/CGetManual.h"
#include "messages/CGetManualResponse.h"
#include "messages/CIdentifyDevice.h"
#include "messages/CIdentifyDeviceStatus.h"
#include "messages/CNetworkUpdate.h"
#include "messages/CRefreshNetwork.h"
#include "messages/CRemoveAdapter.h"
#include "messages/CRemoveAdapterStatus.h"
#include "messages/CResetAdapterToFactoryDefaults.h"
#include "messages/CResetAdapterToFactoryDefaultsStatus.h"
#include "messages/CResetNetworkToFactoryDefaults.h"
#include "messages/CResetNetworkToFactoryDefaultsStatus.h"
#include "messages/CSetAdapterName.h"
#include "messages/CSetAdapterNameStatus.h"
#include "messages/CSetIpConfig.h"
#include "messages/CSetIpConfigStatus.h"
#include "messages/CSetNetworkPassword.h"
#include "messages/CSetNetworkPasswordStatus.h"
#include "messages/CSetVDSLCompatibility.h"
#include "messages/CSetVDSLCompatibilityStatus.h"
#include "messages/CSupportInfoCleanup.h"
#include "messages/CSupportInfoGenerate.h"
#include "messages/CSupportInfoGenerateStatus.h"
#include "messages/CSupportInfoSend.h"
#include "messages/CSupportInfoSendStatus.h"
#include "messages/CUpdateCheck.h"
#include "messages/CUpdateIndication.h"
#include "messages/CUpdateResponse.h"
#include "messages/CUseEncryptionPassword.h"
#include "messages/CUseEncryptionPasswordStatus.h"
#include "messages/CUseEncryptionPasswords.h"

#include <utility>

// Every message type of the GUI protocol, whichever its direction: any of them can be read
// from a client, and those the hub does not handle are read in full and ignored.
void RegisterAllMessages(CMessageFactory::FactoryMap& map) {
    // The text on the left is the protocol name and is independent of the C++ class name: "Config"
    // creates a CConfigChange, while the other rows use the class name without its leading C.
    // Renaming a class must therefore leave the text alone, or bodies carrying the old name are
    // refused as unregistered. The compiler cannot notice a name paired with the wrong class,
    // since every createThis converts to the same Creator type; take care with near twins such as
    // "UseEncryptionPassword" and "UseEncryptionPasswords". Being static, the array is initialized
    // once and reused by later calls.
    static const std::pair<const char*, CMessageFactory::Creator> messages[] = {
        {"Config", &CConfigChange::createThis},
        {"RefreshNetwork", &CRefreshNetwork::createThis},
        {"AddRemoteAdapter", &CAddRemoteAdapter::createThis},
        {"AddRemoteAdapterCancel", &CAddRemoteAdapterCancel::createThis},
        {"RemoveAdapter", &CRemoveAdapter::createThis},
        {"ResetAdapterToFactoryDefaults", &CResetAdapterToFactoryDefaults::createThis},
        {"UseEncryptionPassword", &CUseEncryptionPassword::createThis},
        {"UseEncryptionPasswords", &CUseEncryptionPasswords::createThis},
        {"SetAdapterName", &CSetAdapterName::createThis},
        {"SetIpConfig", &CSetIpConfig::createThis},
        {"SetNetworkPassword", &CSetNetworkPassword::createThis},
        {"DisableLEDs", &CDisableLEDs::createThis},
        {"DisableStandby", &CDisableStandby::createThis},
        {"DisableTraffic", &CDisableTraffic::createThis},
        {"IdentifyDevice", &CIdentifyDevice::createThis},
        {"SetVDSLCompatibility", &CSetVDSLCompatibility::createThis},
        {"UpdateCheck", &CUpdateCheck::createThis},
        {"UpdateResponse", &CUpdateResponse::createThis},
        {"FirmwareUpdateResponse", &CFirmwareUpdateResponse::createThis},
        {"GetManual", &CGetManual::createThis},
        {"SupportInfoGenerate", &CSupportInfoGenerate::createThis},
        {"SupportInfoSend", &CSupportInfoSend::createThis},
        {"SupportInfoCleanup", &CSupportInfoCleanup::createThis},
        {"CrashTest", &CCrashTest::createThis},
        {"ResetNetworkToFactoryDefaults", &CResetNetworkToFactoryDefaults::createThis},
        {"NetworkUpdate", &CNetworkUpdate::createThis},
        {"AddRemoteAdapterStatus", &CAddRemoteAdapterStatus::createThis},
        {"RemoveAdapterStatus", &CRemoveAdapterStatus::createThis},
        {"ResetAdapterToFactoryDefaultsStatus", &CResetAdapterToFactoryDefaultsStatus::createThis},
        {"UseEncryptionPasswordStatus", &CUseEncryptionPasswordStatus::createThis},
        {"SetAdapterNameStatus", &CSetAdapterNameStatus::createThis},
        {"SetIpConfigStatus", &CSetIpConfigStatus::createThis},
        {"SetNetworkPasswordStatus", &CSetNetworkPasswordStatus::createThis},
        {"DisableLEDsStatus", &CDisableLEDsStatus::createThis},
        {"DisableStandbyStatus", &CDisableStandbyStatus::createThis},
        {"DisableTrafficStatus", &CDisableTrafficStatus::createThis},
        {"IdentifyDeviceStatus", &CIdentifyDeviceStatus::createThis},
        {"SetVDSLCompatibilityStatus", &CSetVDSLCompatibilityStatus::createThis},
        {"ResetNetworkToFactoryDefaultsStatus", &CResetNetworkToFactoryDefaultsStatus::createThis},
        {"SupportInfoGenerateStatus", &CSupportInfoGenerateStatus::createThis},
        {"SupportInfoSendStatus", &CSupportInfoSendStatus::createThis},
        {"UpdateIndication", &CUpdateIndication::createThis},
        {"FirmwareUpdateIndication", &CFirmwareUpdateIndication::createThis},
        {"FirmwareUpdateStatus", &CFirmwareUpdateStatus::createThis},
        {"GetManualResponse", &CGetManualResponse::createThis},
    };
    // Assignment through operator[] adds a missing name and overwrites one that is already there,
    // so a second call on the same map ends with the same creators. Entries under names outside
    // the table stay, because the map is not cleared first. The names in the table are distinct,
    // so the order of its rows has no effect.
    for (const auto& message : messages)
        map[message.first] = message.second;
}
