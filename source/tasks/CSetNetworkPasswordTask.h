#pragma once

#include "messages/CSetNetworkPasswordStatus.h"
#include "mme/GhnTools.h"
#include "monitor/CKwelDevice.h"
#include "packet/CPacketTaskScheduler.h"
#include "packet/IPacketInterface.h"
#include "tasks/CUserOperationTask.h"
#include "util/CSecureBytes.h"
#include "util/CSecureText.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// Gives a local adapter and every remote adapter behind it a new network password: HomePlug
// AV and Gigle adapters the network key derived from it, G.hn adapters the password as
// their pairing password. The remote adapters are changed side by side, then the G.hn
// domain master among them alone, then the local adapter (a HomePlug AV local adapter only
// when every remote change succeeded); after a successful local change the task waits up
// to 90000 ms for every remote adapter to answer again. It counts each adapter once, as a
// success or a failure, so its one event always says "complete" with success plus failed
// equal to the total; the callback is called just before.
class CSetNetworkPasswordTask : public CUserOperationTask<CSetNetworkPasswordTask, CSetNetworkPasswordStatus,
                                                          INetworkEvent::eSetNetworkPassword> {
public:
    typedef std::function<void()> Callback;
    typedef std::function<GhnTools::CfgLayerKey(const CMACAddress&)> KeyFunction;
    // The clock of the nested schedulers of the phases that run side by side.
    typedef std::function<unsigned long()> Clock;
    typedef CPacketTaskScheduler<Clock, PacketTaskPtr> PhaseScheduler;

    // `devices`: the remote adapters, then the local adapter last. An empty list is
    // reported at once, complete with all counts 0.
    CSetNetworkPasswordTask(NetworkEventQueue& events, Callback callback, IPacketInterface& port,
                            const CMACAddress& host, const std::vector<CKwelDevice>& devices,
                            const KeyFunction& keyFunction, const std::string& password,
                            const CMACAddress& domainMaster, Clock clock = MSCounter());

private:
    static CSetNetworkPasswordStatus InitialStatus(const std::vector<CKwelDevice>& devices);
    PacketTaskPtr MakeKeyChange(const CKwelDevice& device) const;
    bool RemotePwdCompleted();
    bool LocalPwdCompleted();
    bool WaitCompleted();
    std::shared_ptr<PhaseScheduler> NewPhase();

    Callback m_callback;
    IPacketInterface& m_port;
    const CMACAddress m_host;
    const CMACAddress m_domainMaster;
    const std::vector<CKwelDevice> m_devices;
    std::map<CMACAddress, GhnTools::CfgLayerKey> m_keys;
    const util::CSecureBytes m_networkKey; // 16 bytes
    const util::CSecureText m_password;
    const Clock m_clock;
    std::shared_ptr<PhaseScheduler> m_phase;
    std::shared_ptr<PhaseScheduler> m_firstPhase;
    std::vector<PacketTaskPtr> m_domainMasterTasks; // the domain master's change, run alone
    PacketTaskPtr m_localTask;
};
