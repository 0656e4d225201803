#pragma once

#include "monitor/CKwelDevice.h"
#include "packet/CPacketTaskSequence.h"
#include "packet/IPacketInterface.h"
#include "tasks/CPibCachePolicy.h"
#include "util/CByteBudget.h"
#include "util/CSecureBytes.h"

#include <cstdint>
#include <functional>
#include <memory>

// Keeps one Thunder or Panther adapter's parameter block fresh: reads it, keeps it, calls
// the callback, waits the pause (60000 ms unless the policy says otherwise) from the end
// of the read and reads it again, for as long as its owner keeps it running. It never
// completes.
//
// With a policy, the block kept and the read in flight draw on the policy's byte budget,
// counted as reserved: a read reserves its length before it starts (a refresh the length
// of the block it replaces, a first read what the family's read may take before it knows
// the length) and grows its reservation when the block turns out longer. A first read
// that finds no room, or gives its room to a more senior adapter's first read, is not
// cached and is tried again after the pause. A cached adapter's refresh that finds no
// room takes its turn through the room the budget holds back for one refresh. A read that
// fails or finds no room leaves the block (and its generation) as it was.
class CAlwaysFreshPibTask : public CPacketTaskSequence<std::shared_ptr<IPacketTask>> {
public:
    typedef std::function<void()> Callback;
    typedef std::shared_ptr<CPibCachePolicy> Policy;
    static const unsigned long cPause = CPibCachePolicy::cDefaultPause;
    // How often a refresh waiting for its turn asks again.
    static const unsigned long cTurnPoll = 500;

    // Reads at once; the block is empty until then.
    CAlwaysFreshPibTask(IPacketInterface& port, const CMACAddress& host, const CKwelDevice& device,
                        Callback callback, Policy policy = nullptr);
    // Starts with the given block and reads after the pause.
    CAlwaysFreshPibTask(IPacketInterface& port, const CMACAddress& host, const CKwelDevice& device,
                        Callback callback, const util::CSecureBytes& seed, Policy policy = nullptr);

    // The latest block (the whole NVM file of a Panther adapter).
    const util::CSecureBytes& GetParameterBlock() const { return m_block; }
    // Counts the blocks this task has held: while it stays the same, so does the block.
    uint64_t GetBlockGeneration() const { return m_generation; }
    // The adapter's seniority among those sharing the budget (first reads draw on it in
    // this order, refreshes take their turns in it).
    void SetRank(const util::CByteBudget::Rank& rank);
    const util::CByteBudget::Rank& GetRank() const { return m_rank; }
    // Gives the block and the read in flight up with their room, for a task that its owner
    // stops: the room is free at once, not when the task is destroyed.
    void ReleaseRoom();

private:
    class CBudgetedRead;

    bool Refresh();
    bool ReadComplete();
    void AppendRefreshTask();
    // Makes `block` the block unless it is the same; false, leaving the block as it was,
    // when the budget cannot hold it.
    bool Keep(util::CSecureBytes block);
    void NoRoom();

    IPacketInterface& m_port;
    const CMACAddress m_host;
    const CKwelDevice m_device;
    Callback m_callback;
    const Policy m_policy;
    util::CByteBudget::Rank m_rank;
    util::CSecureBytes m_block;
    util::CByteBudget::Claim m_claim; // counts m_block
    uint64_t m_generation = 0;
    std::shared_ptr<CBudgetedRead> m_read;
    std::shared_ptr<IPacketTask> m_wait;
};
