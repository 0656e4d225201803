#pragma once

#include "messages/CXmlMessage.h"
#include "messages/INetworkEvent.h"

// A network event that is its own status message: the envelope refers to the status part
// of this very object, so a status changed after one Notify is sent changed by the next.
// Never copied: a copy's envelope would still refer to the original's status.
template <class Status, INetworkEvent::Type type>
class CNetworkEvent : public INetworkEvent, public Status {
public:
    CNetworkEvent() : m_Message(static_cast<Status*>(this)) {}
    explicit CNetworkEvent(const Status& status) : Status(status), m_Message(static_cast<Status*>(this)) {}
    CNetworkEvent(const CNetworkEvent&) = delete;
    CNetworkEvent& operator=(const CNetworkEvent&) = delete;

    Type GetType() const override { return type; }
    const CXmlMessage& GetXmlMessage() const override { return m_Message; }

private:
    CXmlMessage m_Message;
};
