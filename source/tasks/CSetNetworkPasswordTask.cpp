/*
 * Runs the password change as a chain of stages: the constructor queues the remote changes and a
 * handler, and each handler either queues the next stage or ends the run through WaitCompleted.
 * m_devices keeps the local adapter last, so back() is the local one and loops from rbegin() + 1
 * visit the remote ones. m_phase points to the newest group of remote tasks and m_firstPhase to
 * the key changes; whether the two are still the same tells WaitCompleted how far the run got.
 */
#include "tasks/CSetNetworkPasswordTask.h"

#include "mme/HomePlugAvTools.h"
#include "tasks/CGigleWaitUntilAlive.h"
#include "tasks/CSetKey.h"
#include "tasks/CSpiritSetPairingPassword.h"
#include "tasks/CSpiritTryConfigLayerGet.h"
#include "tasks/CThunderWaitUntilAlive.h"

namespace {
const unsigned long cKeyTimeLimit = 5000;
const unsigned long cWaitTimeLimit = 90000;
} // namespace

CSetNetworkPasswordStatus CSetNetworkPasswordTask::InitialStatus(const std::vector<CKwelDevice>& devices) {
    if (devices.empty())
        return CSetNetworkPasswordStatus(CMACAddress::Null(), CSetNetworkPasswordStatus::device_not_found());
    CSetNetworkPasswordStatus status(devices.back().GetAddress());
    status.setTotalCount(static_cast<int>(devices.size()));
    return status;
}

CSetNetworkPasswordTask::CSetNetworkPasswordTask(NetworkEventQueue& events, Callback callback,
                                                 IPacketInterface& port, const CMACAddress& host,
                                                 const std::vector<CKwelDevice>& devices,
                                                 const KeyFunction& keyFunction, const std::string& password,
                                                 const CMACAddress& domainMaster, Clock clock)
    : CUserOperationTask(events, InitialStatus(devices)), m_callback(std::move(callback)), m_port(port),
      m_host(host), m_domainMaster(domainMaster), m_devices(devices),
      m_networkKey(HomePlugAvTools::NetworkKeyFromPassword(password)), m_password(password),
      m_clock(std::move(clock)) {
    if (m_devices.empty()) {
        // Without devices m_phase and m_localTask stay null; WaitCompleted then skips the counting
        // and only reports.
        AppendHandler(&CSetNetworkPasswordTask::WaitCompleted);
        return;
    }
    // Each address gets its key once, before any task is made; MakeKeyChange and the wait phase
    // look keys up with at(), which would throw for an address left out here.
    for (const CKwelDevice& device : m_devices)
        if (!m_keys.count(device.GetAddress()))
            m_keys.emplace(device.GetAddress(), keyFunction(device.GetAddress()));

    m_firstPhase = m_phase = NewPhase();
    // The scheduler is queued first and filled afterwards through the shared pointer, so the
    // domain master's change stands behind it in the queue.
    AppendBlindTask(m_phase);
    for (auto it = m_devices.rbegin() + 1; it != m_devices.rend(); ++it) {
        PacketTaskPtr change = MakeKeyChange(*it);
        if (it->GetType() == CKwelDevice::eTypeSpirit && it->GetAddress() == m_domainMaster) {
            m_domainMasterTasks.push_back(change);
            AppendBlindTask(change);
        } else {
            m_phase->AddTask(change);
        }
    }
    AppendHandler(&CSetNetworkPasswordTask::RemotePwdCompleted);
}

std::shared_ptr<CSetNetworkPasswordTask::PhaseScheduler> CSetNetworkPasswordTask::NewPhase() {
    return std::make_shared<PhaseScheduler>(m_clock);
}

PacketTaskPtr CSetNetworkPasswordTask::MakeKeyChange(const CKwelDevice& device) const {
    if (device.GetType() == CKwelDevice::eTypeSpirit)
        return std::make_shared<GhnTasks::CSpiritSetPairingPassword>(
            m_port, m_host, device.GetAddress(), m_keys.at(device.GetAddress()), m_password);
    return std::make_shared<HomePlugAvTasks::CSetKey>(m_port, m_host, device, m_networkKey.data(),
                                                      cKeyTimeLimit);
}

bool CSetNetworkPasswordTask::RemotePwdCompleted() {
    const CKwelDevice& local = m_devices.back();
    if (local.GetType() != CKwelDevice::eTypeSpirit && !m_firstPhase->Successful())
        return WaitCompleted(); // a remote kept the old key: the local adapter stays with them
    m_localTask = MakeKeyChange(local);
    AppendBlindTask(m_localTask);
    AppendHandler(&CSetNetworkPasswordTask::LocalPwdCompleted);
    return true;
}

bool CSetNetworkPasswordTask::LocalPwdCompleted() {
    // m_phase is still the first phase here, so the remote adapters are counted by their key
    // changes.
    if (!m_localTask->Successful())
        return WaitCompleted();
    // From here m_phase differs from m_firstPhase, so a remote adapter is counted by whether it
    // answers again, not by its key change.
    m_phase = NewPhase();
    AppendBlindTask(m_phase);
    for (auto it = m_devices.rbegin() + 1; it != m_devices.rend(); ++it) {
        const CMACAddress& mac = it->GetAddress();
        if (it->GetType() == CKwelDevice::eTypeSpirit)
            m_phase->AddTask(std::make_shared<GhnTasks::CSpiritTryConfigLayerGet>(
                m_port, m_host, mac, m_keys.at(mac), cWaitTimeLimit));
        else if (it->GetType() == CKwelDevice::eTypeGigle)
            m_phase->AddTask(
                std::make_shared<HomePlugAvTasks::CGigleWaitUntilAlive>(m_port, m_host, mac, cWaitTimeLimit));
        else
            m_phase->AddTask(std::make_shared<HomePlugAvTasks::CThunderWaitUntilAlive>(m_port, m_host, mac,
                                                                                       cWaitTimeLimit));
    }
    AppendHandler(&CSetNetworkPasswordTask::WaitCompleted);
    return true;
}

bool CSetNetworkPasswordTask::WaitCompleted() {
    auto count = [this](bool success) {
        if (success)
            incrementSuccessCount();
        else
            incrementFailedCount();
    };
    if (!m_devices.empty()) {
        // A null m_localTask means the local change was skipped, which counts as a failure.
        count(m_localTask && m_localTask->Successful());
        for (PacketTaskPtr task = m_phase->GetFirstCompletedTask(); task;
             task = m_phase->GetFirstCompletedTask()) {
            count(task->Successful());
            m_phase->PopFirstCompletedTask();
        }
        // The wait phase holds a task for every remote adapter, the first phase none for the
        // domain master, so that change is counted here only when no wait took place. With a local
        // adapter, a domain master and one more remote adapter, a skipped local change gives one
        // failure, one result from the phase and one from here: 3 in total.
        if (m_phase == m_firstPhase)
            for (const PacketTaskPtr& task : m_domainMasterTasks)
                count(task->Successful());
    }
    if (m_callback)
        m_callback();
    PushEvent();
    return true;
}
