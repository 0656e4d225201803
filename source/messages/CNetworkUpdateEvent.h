#pragma once

#include "messages/CLocalDevice.h"
#include "messages/CNetworkEvent.h"
#include "messages/CNetworkUpdate.h"

#include <list>
#include <memory>

// A network update as the network layer queues it: besides being sent, its device list is
// handed on, read-only, without a copy. Made with std::make_shared and never changed once
// queued.
class CNetworkUpdateEvent : public CNetworkEvent<CNetworkUpdate, INetworkEvent::eNetworkUpdate>,
                            public std::enable_shared_from_this<CNetworkUpdateEvent> {
public:
    CNetworkUpdateEvent() = default;

    // The device list, which keeps this event alive while it is held; null when the event
    // is not owned by a shared pointer.
    std::shared_ptr<const std::list<CLocalDevice>> SharedLocalDevices() const {
        const std::shared_ptr<const CNetworkUpdateEvent> self = weak_from_this().lock();
        if (!self)
            return nullptr;
        return std::shared_ptr<const std::list<CLocalDevice>>(self, &localDeviceList);
    }
};
