#pragma once

#include "messages/CXmlMessage.h"
#include "messages/INetworkEvent.h"

#include <ostream>
#include <string>

// The result of one data collection, handed to the hub, which appends it to the
// statistics and history files. Its envelope is empty: clients never see it.
// CDataCollectionTask is the collection that fills it.
class CDataCollectionEvent : public INetworkEvent {
public:
    Type GetType() const override { return eDataCollection; }
    const CXmlMessage& GetXmlMessage() const override { return m_message; }

    // Appends the snapshot of this collection; a collection that saw no adapter adds nothing.
    virtual void WriteCollectedData(std::ostream& out, const std::string& installationId,
                                    const std::string& vendor) const = 0;
    // Appends the history block of this collection.
    virtual void WriteSupportHistory(std::ostream& out) const = 0;

private:
    CXmlMessage m_message;
};
