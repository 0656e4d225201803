#pragma once

#include "messages/CResetAdapterToFactoryDefaultsStatus.h"
#include "mme/GhnTools.h"
#include "monitor/CKwelDevice.h"
#include "packet/IPacketInterface.h"
#include "tasks/CSpiritRequestTask.h"
#include "tasks/CUserOperationTask.h"

#include <functional>
#include <memory>

// Resets an adapter of any chip family to its factory defaults. Reports "ok" and calls the
// callback with the adapter's address when the adapter confirmed the reset, else "timeout"
// without the callback; one event. A G.hn adapter counts as reset once the reset request
// has gone out, confirmed or not.
class CResetAdapterToFactoryDefaultsTask
    : public CUserOperationTask<CResetAdapterToFactoryDefaultsTask, CResetAdapterToFactoryDefaultsStatus,
                                INetworkEvent::eResetAdapterToFactoryDefaults> {
public:
    typedef std::function<void(const CMACAddress&)> Callback;

    // `key` is the adapter's configuration-layer key (used for G.hn adapters only).
    CResetAdapterToFactoryDefaultsTask(NetworkEventQueue& events, Callback callback, IPacketInterface& port,
                                       const CMACAddress& host, const CKwelDevice& device,
                                       const GhnTools::CfgLayerKey& key);

private:
    bool ResetComplete();

    Callback m_callback;
    const CKwelDevice m_device;
    PacketTaskPtr m_inner;
    std::shared_ptr<const GhnTasks::CSpiritRequestTask> m_ghnInner; // the inner task of a G.hn adapter
};
