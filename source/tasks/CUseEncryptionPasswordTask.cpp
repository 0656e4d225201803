/*
 * Runs one trial read under the key made from the password and turns its outcome into a status
 * event; the trial is kept as a member so that the handler after it can read the result.
 */
#include "tasks/CUseEncryptionPasswordTask.h"

#include "tasks/CSpiritTryConfigLayerGet.h"

namespace {
const unsigned long cTrialTime = 1000;
}

CUseEncryptionPasswordTask::CUseEncryptionPasswordTask(NetworkEventQueue& events, Callback callback,
                                                       IPacketInterface& port, const CMACAddress& host,
                                                       const CKwelDevice& device,
                                                       const util::CSecureText& password)
    : CUserOperationTask(events, CUseEncryptionPasswordStatus(device.GetAddress())),
      m_callback(std::move(callback)), m_device(device), m_password(password) {
    m_trial = std::make_shared<GhnTasks::CSpiritTryConfigLayerGet>(
        port, host, device.GetAddress(), GhnTools::CfgLayerKey(password), cTrialTime);
    // Blind, so that the handler also runs after a failed trial and can report the timeout.
    AppendBlindTask(m_trial);
    AppendHandler(&CUseEncryptionPasswordTask::TryPasswordComplete);
}

bool CUseEncryptionPasswordTask::TryPasswordComplete() {
    if (!m_trial->Successful()) {
        setResultTimeout();
    } else if (m_trial->GetDeviceStatus() == GhnTasks::CSpiritTryConfigLayerGet::eOK) {
        // The callback runs before the event is pushed, so the password has been handed over by
        // the time "ok" is queued.
        if (m_callback)
            m_callback(m_device.GetAddress(), m_password);
        setResultOK();
    } else {
        setResultBadPassword();
    }
    PushEvent();
    // True for each outcome: the step is done once the result has been reported, even a bad one.
    return true;
}
