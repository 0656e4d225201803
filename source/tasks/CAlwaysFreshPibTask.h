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

// Keeps one Thunder or Panther adapter's parameter block fresh: reads it, keeps it (empty
// after a failed read), calls the callback, waits 60000 ms from the end of the read and
// reads it again, for as long as its owner keeps it running. It never completes.
class CAlwaysFreshPibTask : public CPacketTaskSequence<std::shared_ptr<IPacketTask>> {
public:
    typedef std::function<void()> Callback;
    static const unsigned long cPause = 60000;

    // Reads at once; the block is empty until then.
    CAlwaysFreshPibTask(IPacketInterface& port, const CMACAddress& host, const CKwelDevice& device,
                        Callback callback);
    // Starts with the given block and reads after the pause.
    CAlwaysFreshPibTask(IPacketInterface& port, const CMACAddress& host, const CKwelDevice& device,
                        Callback callback, const util::CSecureBytes& seed);

    // The latest block (the whole NVM file of a Panther adapter).
    const util::CSecureBytes& GetParameterBlock() const { return m_block; }

private:
    bool Refresh();
    bool ReadComplete();
    void AppendRefreshTask();

    IPacketInterface& m_port;
    const CMACAddress m_host;
    const CKwelDevice m_device;
    Callback m_callback;
    util::CSecureBytes m_block;
    std::shared_ptr<HomePlugAvTasks::CReadParameterBlock> m_read;
    std::shared_ptr<IPacketTask> m_wait;
};
