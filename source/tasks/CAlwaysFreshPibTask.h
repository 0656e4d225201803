#pragma once

#include "monitor/CKwelDevice.h"
#include "packet/CPacketTaskSequence.h"
#include "packet/IPacketInterface.h"
#include "util/CByteBudget.h"
#include "util/CSecureBytes.h"

#include <cstdint>
#include <functional>
#include <memory>

// Keeps one Thunder or Panther adapter's parameter block fresh: reads it, keeps it (empty
// after a failed read), calls the callback, waits 60000 ms from the end of the read and
// reads it again, for as long as its owner keeps it running. It never completes.
//
// With a byte budget (shared by the tasks of all adapters), the block kept and the read on
// its way are counted against it: a read that outgrows what is left of the budget is given
// up at once, and its block is not kept (one log line).
class CAlwaysFreshPibTask : public CPacketTaskSequence<std::shared_ptr<IPacketTask>> {
public:
    typedef std::function<void()> Callback;
    typedef std::shared_ptr<util::CByteBudget> Budget;
    static const unsigned long cPause = 60000;

    // Reads at once; the block is empty until then.
    CAlwaysFreshPibTask(IPacketInterface& port, const CMACAddress& host, const CKwelDevice& device,
                        Callback callback, Budget budget = nullptr);
    // Starts with the given block and reads after the pause.
    CAlwaysFreshPibTask(IPacketInterface& port, const CMACAddress& host, const CKwelDevice& device,
                        Callback callback, const util::CSecureBytes& seed, Budget budget = nullptr);

    // The latest block (the whole NVM file of a Panther adapter).
    const util::CSecureBytes& GetParameterBlock() const { return m_block; }
    // Counts the blocks this task has held: while it stays the same, so does the block.
    uint64_t GetBlockGeneration() const { return m_generation; }

private:
    class CBudgetedRead;

    bool Refresh();
    bool ReadComplete();
    void AppendRefreshTask();
    // Replaces the block by `block`; false, leaving no block, when the budget cannot hold it.
    bool Keep(util::CSecureBytes block);
    void LogOverBudget() const;

    IPacketInterface& m_port;
    const CMACAddress m_host;
    const CKwelDevice m_device;
    Callback m_callback;
    const Budget m_budget;
    util::CSecureBytes m_block;
    util::CByteBudget::Claim m_claim; // counts m_block
    uint64_t m_generation = 0;
    std::shared_ptr<CBudgetedRead> m_read;
    std::shared_ptr<IPacketTask> m_wait;
};
