#pragma once

#include "messages/CRemoveAdapterStatus.h"
#include "mme/GhnTools.h"
#include "monitor/CKwelDevice.h"
#include "packet/IPacketInterface.h"
#include "tasks/CSpiritRequestTask.h"
#include "tasks/CUserOperationTask.h"

#include <functional>
#include <memory>
#include <string>

// Takes an adapter out of the user's network: a G.hn adapter leaves its secure domain, any
// other adapter is given a network password of its own (the removal password). Reports
// "ok" and calls the callback with the adapter's address when the adapter confirmed the
// change, else "timeout" without the callback; one event. A G.hn adapter counts as removed
// once the leave request has gone out, confirmed or not.
class CRemoveAdapterTask
    : public CUserOperationTask<CRemoveAdapterTask, CRemoveAdapterStatus, INetworkEvent::eRemoveAdapter> {
public:
    typedef std::function<void(const CMACAddress&)> Callback;

    // `key` is the adapter's configuration-layer key (used for G.hn adapters only).
    CRemoveAdapterTask(NetworkEventQueue& events, Callback callback, IPacketInterface& port,
                       const CMACAddress& host, const CKwelDevice& device, const GhnTools::CfgLayerKey& key);

    // The removal password of an adapter: the template with every "%MAC%" replaced by the
    // address as upper-case pairs joined by ":".
    static std::string RemovalPassword(const std::string& rule, const CMACAddress& device);

private:
    bool ModifyPwdComplete();

    Callback m_callback;
    const CKwelDevice m_device;
    PacketTaskPtr m_inner;
    std::shared_ptr<const GhnTasks::CSpiritRequestTask> m_ghnInner; // the inner task of a G.hn adapter
};
