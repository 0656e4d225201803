#include "tasks/CAlwaysFreshPibTask.h"

#include "log/debug.h"
#include "packet/CFunctionTask.h"
#include "tasks/CHomePlugAvDeviceTask.h"
#include "tasks/CReadParameterBlock.h"

#include <utility>

const unsigned long CAlwaysFreshPibTask::cPause;

// The read of one cycle, its bytes counted against the budget as they come in. A read
// that the budget cannot hold any more is dropped at once, with what it had read.
class CAlwaysFreshPibTask::CBudgetedRead : public IPacketTask, public IPacketReceiver {
public:
    CBudgetedRead(IPacketInterface& port, const CMACAddress& host, const CKwelDevice& device,
                  const Budget& budget)
        : m_read(std::make_unique<HomePlugAvTasks::CReadParameterBlock>(port, host, device)),
          m_claim(budget) {}

    IPacketReceiver& GetReceiver() override { return *this; }
    unsigned long Drumbeat() override {
        if (!m_read)
            return 0;
        const unsigned long next = m_read->Drumbeat();
        Count();
        return next;
    }
    bool Complete() override { return !m_read || m_read->Complete(); }
    bool Successful() override { return m_read && m_read->Successful(); }
    bool PacketIndication(const CMACAddress& adapter, const IPacket& packet) override {
        if (!m_read)
            return false;
        const bool taken = m_read->GetReceiver().PacketIndication(adapter, packet);
        Count();
        return taken;
    }

    bool OverBudget() const { return m_overBudget; }
    // A copy of what was read (complete once the read succeeded); the read and its claim
    // are gone afterwards.
    util::CSecureBytes TakeBlock() {
        util::CSecureBytes block;
        if (m_read)
            block = m_read->GetParameterBlock();
        Release();
        return block;
    }
    void Release() {
        m_read.reset();
        m_claim.Resize(0);
    }

private:
    void Count() {
        // The memory held, not just the bytes: a growing buffer holds more than it uses.
        if (m_read && !m_claim.Resize(m_read->GetParameterBlock().capacity())) {
            m_overBudget = true;
            Release();
        }
    }

    std::unique_ptr<HomePlugAvTasks::CReadParameterBlock> m_read;
    util::CByteBudget::Claim m_claim;
    bool m_overBudget = false;
};

CAlwaysFreshPibTask::CAlwaysFreshPibTask(IPacketInterface& port, const CMACAddress& host,
                                         const CKwelDevice& device, Callback callback, Budget budget)
    : m_port(port), m_host(host), m_device(device), m_callback(std::move(callback)),
      m_budget(std::move(budget)), m_claim(m_budget) {
    Refresh();
}

CAlwaysFreshPibTask::CAlwaysFreshPibTask(IPacketInterface& port, const CMACAddress& host,
                                         const CKwelDevice& device, Callback callback,
                                         const util::CSecureBytes& seed, Budget budget)
    : m_port(port), m_host(host), m_device(device), m_callback(std::move(callback)),
      m_budget(std::move(budget)), m_claim(m_budget) {
    if (!Keep(seed))
        LogOverBudget();
    AppendRefreshTask();
}

bool CAlwaysFreshPibTask::Refresh() {
    // The steps of the last cycle are done with; the endless sequence keeps only this one's.
    ClearCompletedTasks();
    m_read = std::make_shared<CBudgetedRead>(m_port, m_host, m_device, m_budget);
    AppendBlindTask(m_read);
    AppendTask(std::make_shared<CFunctionTask>([this] { return ReadComplete(); }));
    return true;
}

bool CAlwaysFreshPibTask::ReadComplete() {
    if (!Keep(m_read->Successful() ? m_read->TakeBlock() : util::CSecureBytes()) || m_read->OverBudget())
        LogOverBudget();
    // A failed read's partial block is not kept for the pause either.
    m_read->Release();
    if (m_callback)
        m_callback();
    AppendRefreshTask();
    return true;
}

void CAlwaysFreshPibTask::AppendRefreshTask() {
    m_wait = std::make_shared<CFunctionTask>(cPause, [this] { return Refresh(); });
    AppendTask(m_wait);
}

bool CAlwaysFreshPibTask::Keep(util::CSecureBytes block) {
    ++m_generation;
    m_block.clear();
    m_block.shrink_to_fit();
    m_claim.Resize(0);
    block.shrink_to_fit();
    if (!m_claim.Resize(block.size()))
        return false;
    m_block = std::move(block);
    return true;
}

void CAlwaysFreshPibTask::LogOverBudget() const {
    debug_outside("[network] parameter block of %s@%s is over the cache budget of %llu bytes: not cached\n",
                  HomePlugAvTasks::MacText(m_device.GetAddress()).c_str(),
                  HomePlugAvTasks::MacText(m_host).c_str(),
                  static_cast<unsigned long long>(m_budget ? m_budget->Limit() : 0));
}
