#pragma once

#include "mme/TarvoMessages.h"
#include "packet/IPacketDispatcher.h"

namespace Tarvo {

// Recognises Hello answers of streaming adapters; other IPv4 traffic is left to later
// dispatchers.
class CDispatcher : public IPacketDispatcher {
public:
    CDispatcher() = default;
    ~CDispatcher() = default; // not virtual: owners hold dispatchers as bases

    bool Dispatch(const CMACAddress& adapter, const IPacket& packet) override;

    virtual void OnTarvoHello(const CMACAddress&, const CHello&) {}
};

} // namespace Tarvo
