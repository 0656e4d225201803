#include "tasks/CAlwaysFreshPibTask.h"

#include "packet/CFunctionTask.h"
#include "tasks/CReadParameterBlock.h"

#include <algorithm>
#include <utility>

const unsigned long CAlwaysFreshPibTask::cPause;
const unsigned long CAlwaysFreshPibTask::cTurnPoll;

namespace {

std::shared_ptr<util::CByteBudget> BudgetOf(const CAlwaysFreshPibTask::Policy& policy) {
    return policy ? policy->Budget() : nullptr;
}

} // namespace

// The read of one cycle, with the room it has reserved in the budget. It starts only once
// it has room; it gives up (holding nothing more) when its room cannot grow to what the
// block turns out to need, or when a more senior first read takes the room of its own.
class CAlwaysFreshPibTask::CBudgetedRead : public IPacketTask, public IPacketReceiver {
public:
    // `held`: the length of the block the adapter has (0 for a first read).
    CBudgetedRead(IPacketInterface& port, const CMACAddress& host, const CKwelDevice& device,
                  std::shared_ptr<util::CByteBudget> budget, const util::CByteBudget::Rank& rank,
                  uint64_t held)
        : m_read(std::make_unique<HomePlugAvTasks::CReadParameterBlock>(port, host, device)),
          m_type(device.GetType()), m_held(held), m_heldBack(budget ? budget->HeldBack() : UINT64_MAX),
          m_claim(std::move(budget), rank) {
        // A more senior first read took the room: what was read so far goes at once, so that
        // the memory held stays what the budget counts.
        m_claim.OnYield([this] {
            m_read.reset();
            m_noRoom = true;
        });
    }

    IPacketReceiver& GetReceiver() override { return *this; }
    unsigned long Drumbeat() override {
        if (!m_read)
            return 0;
        if (!m_started && !Start())
            return m_read ? cTurnPoll : 0;
        const unsigned long next = m_read->Drumbeat();
        Count();
        return next;
    }
    bool Complete() override { return !m_read || (m_started && m_read->Complete()); }
    bool Successful() override { return m_read && m_started && m_read->Successful(); }
    bool PacketIndication(const CMACAddress& adapter, const IPacket& packet) override {
        if (!m_read || !m_started)
            return false;
        const bool taken = m_read->GetReceiver().PacketIndication(adapter, packet);
        Count();
        return taken;
    }

    bool NoRoom() const { return m_noRoom; }
    void SetRank(const util::CByteBudget::Rank& rank) { m_claim.SetRank(rank); }
    // What was read; the read and its room are gone afterwards.
    util::CSecureBytes TakeBlock() {
        util::CSecureBytes block;
        if (m_read)
            block = m_read->TakeParameterBlock();
        Release();
        return block;
    }
    void Release() {
        m_read.reset();
        m_claim.Resize(0);
    }

private:
    // Reserves the room the read starts with; false while it waits for its turn in the
    // held-back room, or when it gave up.
    bool Start() {
        const uint64_t want =
            m_held != 0 ? m_held : HomePlugAvTasks::CReadParameterBlock::LengthBound(m_type);
        if (m_held == 0) {
            m_claim.SetNewcomer(true);
            if (!m_claim.Resize(want))
                return GiveUp();
        } else if (!m_claim.Resize(want)) {
            if (want > m_heldBack)
                return GiveUp();
            if (!m_claim.TakeHeldBack(want))
                return false;
        }
        m_started = true;
        m_read->ReserveBuffer(m_claim.Size());
        return true;
    }

    // Grows the reservation to what the read now needs: the block's length once known,
    // else, past what was reserved, the most the family's read can take.
    void Count() {
        if (!m_read)
            return; // gave up, or yielded its room
        const uint64_t known = m_read->KnownLength();
        uint64_t need = std::max<uint64_t>(known, m_read->GetParameterBlock().size());
        if (known == 0 && need > m_claim.Size())
            need = std::max(need, HomePlugAvTasks::CReadParameterBlock::LengthBound(m_type));
        if (need <= m_claim.Size())
            return;
        if (!m_claim.Resize(need) && !MoveToHeldBack(need)) {
            GiveUp();
            return;
        }
        m_read->ReserveBuffer(need);
    }

    // A refresh whose block grew past the ordinary room goes on in the held-back room, when
    // that is its turn.
    bool MoveToHeldBack(uint64_t need) {
        if (m_held == 0 || m_claim.HoldsHeldBack() || need > m_heldBack)
            return false;
        m_claim.Resize(0);
        return m_claim.TakeHeldBack(need);
    }

    bool GiveUp() {
        m_noRoom = true;
        Release();
        return false;
    }

    std::unique_ptr<HomePlugAvTasks::CReadParameterBlock> m_read;
    const CKwelDevice::teType m_type;
    const uint64_t m_held;
    const uint64_t m_heldBack;
    util::CByteBudget::Claim m_claim;
    bool m_started = false;
    bool m_noRoom = false;
};

CAlwaysFreshPibTask::CAlwaysFreshPibTask(IPacketInterface& port, const CMACAddress& host,
                                         const CKwelDevice& device, Callback callback, Policy policy)
    : m_port(port), m_host(host), m_device(device), m_callback(std::move(callback)),
      m_policy(std::move(policy)), m_claim(BudgetOf(m_policy)) {
    Refresh();
}

CAlwaysFreshPibTask::CAlwaysFreshPibTask(IPacketInterface& port, const CMACAddress& host,
                                         const CKwelDevice& device, Callback callback,
                                         const util::CSecureBytes& seed, Policy policy)
    : m_port(port), m_host(host), m_device(device), m_callback(std::move(callback)),
      m_policy(std::move(policy)), m_claim(BudgetOf(m_policy)) {
    if (!Keep(seed))
        NoRoom();
    AppendRefreshTask();
}

void CAlwaysFreshPibTask::SetRank(const util::CByteBudget::Rank& rank) {
    m_rank = rank; // the block's own claim never waits: only the read's has a place in line
    if (m_read)
        m_read->SetRank(rank);
}

void CAlwaysFreshPibTask::ReleaseRoom() {
    if (m_read)
        m_read->Release();
    m_block = util::CSecureBytes();
    m_claim.Resize(0);
}

bool CAlwaysFreshPibTask::Refresh() {
    // The steps of the last cycle are done with; the endless sequence keeps only this one's.
    ClearCompletedTasks();
    m_read =
        std::make_shared<CBudgetedRead>(m_port, m_host, m_device, BudgetOf(m_policy), m_rank, m_block.size());
    AppendBlindTask(m_read);
    AppendTask(std::make_shared<CFunctionTask>([this] { return ReadComplete(); }));
    return true;
}

bool CAlwaysFreshPibTask::ReadComplete() {
    if (m_read->Successful() ? !Keep(m_read->TakeBlock()) : m_read->NoRoom())
        NoRoom();
    // A failed read's partial block is not kept for the pause either.
    m_read->Release();
    if (m_callback)
        m_callback();
    AppendRefreshTask();
    return true;
}

void CAlwaysFreshPibTask::AppendRefreshTask() {
    m_wait =
        std::make_shared<CFunctionTask>(m_policy ? m_policy->Pause() : cPause, [this] { return Refresh(); });
    AppendTask(m_wait);
}

bool CAlwaysFreshPibTask::Keep(util::CSecureBytes block) {
    if (block == m_block)
        return true;
    if (!m_claim.Resize(block.size()))
        return false;
    block.shrink_to_fit();
    m_block = std::move(block);
    ++m_generation;
    return true;
}

void CAlwaysFreshPibTask::NoRoom() {
    if (m_policy)
        m_policy->NoRoom(m_device.GetAddress(), m_host, !m_block.empty());
}
