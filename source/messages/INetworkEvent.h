#pragma once

#include "messages/CXmlMessage.h"

// What the network layer hands to the hub: a finished operation's status, a network
// update or a data-collection result, tagged with its type.
class INetworkEvent {
public:
    enum Type : int {
        eNone = 0,
        eNetworkUpdate = 1,
        eDataCollection = 2,
        eSupportInfoGenerate = 3,
        eAddRemoteAdapter = 4,
        eRemoveAdapter = 5,
        eResetAdapterToFactoryDefaults = 6,
        eUseEncryptionPassword = 7,
        // 8 is never produced.
        eSetAdapterName = 9,
        eSetIpConfig = 10,
        eSetNetworkPassword = 11,
        eDisableLEDs = 12,
        eDisableStandby = 13,
        eDisableTraffic = 14,
        eIdentifyDevice = 15,
        eSetVDSLCompatibility = 16,
    };

    virtual Type GetType() const = 0;
    // The message the hub sends to its clients for this event.
    virtual const CXmlMessage& GetXmlMessage() const = 0;
    virtual ~INetworkEvent() = default;
};
