#pragma once

#include "messages/CUseEncryptionPasswordStatus.h"
#include "monitor/CKwelDevice.h"
#include "packet/IPacketInterface.h"
#include "tasks/CUserOperationTask.h"
#include "util/CSecureText.h"

#include <functional>
#include <string>

namespace GhnTasks {
class CSpiritTryConfigLayerGet;
}

// Tries a G.hn adapter's device password with one configuration-layer read under the key
// made from it (1000 ms). The adapter returning the parameter makes the password its own:
// the callback gets it, then "ok"; any other answer gives "bad_password", none "timeout".
// One event.
class CUseEncryptionPasswordTask
    : public CUserOperationTask<CUseEncryptionPasswordTask, CUseEncryptionPasswordStatus,
                                INetworkEvent::eUseEncryptionPassword> {
public:
    typedef std::function<void(const CMACAddress&, const util::CSecureText&)> Callback;

    CUseEncryptionPasswordTask(NetworkEventQueue& events, Callback callback, IPacketInterface& port,
                               const CMACAddress& host, const CKwelDevice& device,
                               const util::CSecureText& password);

private:
    bool TryPasswordComplete();

    Callback m_callback;
    std::shared_ptr<GhnTasks::CSpiritTryConfigLayerGet> m_trial;
    const CKwelDevice m_device;
    const util::CSecureText m_password;
};
