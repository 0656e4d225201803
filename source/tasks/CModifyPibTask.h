#pragma once

#include "monitor/CKwelDevice.h"
#include "packet/CPacketTaskSequence.h"
#include "packet/IPacketInterface.h"
#include "util/CSecureBytes.h"

#include <functional>
#include <memory>

namespace HomePlugAvTasks {
class CReadParameterBlock;
}

// Reads an adapter's parameter block, hands a copy to the modifier and saves the copy when
// the modifier changed it (waiting for the adapter's restart when the flag is set).
// Successful when the read, the modifier and the save all succeeded; nothing is written
// after a failed read or when the modifier returns false.
class CModifyPibTask : public CPacketTaskSequence<std::shared_ptr<IPacketTask>> {
public:
    typedef std::function<bool(util::CSecureBytes& block)> Modifier;

    CModifyPibTask(IPacketInterface& port, const CMACAddress& host, const CKwelDevice& device,
                   Modifier modifier, bool restart);

private:
    bool Modify();

    IPacketInterface& m_port;
    const CMACAddress m_host;
    const CKwelDevice m_device;
    const bool m_restart;
    Modifier m_modifier;
    std::shared_ptr<HomePlugAvTasks::CReadParameterBlock> m_read;
};
