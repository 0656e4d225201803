/*
 * Requests link statistics from one adapter and stores a copy of the counters and error rates from
 * the first good confirm. The peer given at construction selects between one link and all links,
 * and it is the same for every repeated request.
 */
#include "tasks/CThunderLinkStatistics.h"

#include "log/debug.h"

#include <cstring>

namespace HomePlugAvTasks {

namespace {
const unsigned long cInterval = 500;
const uint64_t cTries = 3;
const unsigned char cControl = 0;
const unsigned char cSelectorPeer = 0xF8;
const unsigned char cSelectorAll = 0xFC;
} // namespace

using namespace HomePlugAvMMEs::ThunderLinkStatistics;

CThunderLinkStatistics::Results::Results() : txPBErrorRate(0.0), rxPBErrorRate(0.0), turboBERErrorRate(0.0) {
    // The counters are cleared as raw bytes, so results read before a success are zeros and not
    // leftover memory.
    std::memset(static_cast<void*>(&tx), 0, sizeof tx);
    std::memset(static_cast<void*>(&rx), 0, sizeof rx);
}

CThunderLinkStatistics::Results::Results(const CConfirm& confirm)
    : tx(confirm.GetTxData()), rx(confirm.GetRxData()), txPBErrorRate(confirm.GetTxPBErrorRate()),
      rxPBErrorRate(confirm.GetRxPBErrorRate()), turboBERErrorRate(confirm.GetTurboBERErrorRate()) {}

CThunderLinkStatistics::CThunderLinkStatistics(IPacketInterface& port, const CMACAddress& host,
                                               const CMACAddress& device, const CMACAddress& peer)
    : CSingleRequestTask(port, host, device, cInterval, cTries), m_peer(peer) {}

void CThunderLinkStatistics::SendRequest() {
    // The null address chooses the selector for all peers but is still sent in the peer field; any
    // other address goes out with the single-peer selector.
    const bool all = m_peer == CMACAddress::Null();
    debug("TX %s AV LinkStats Req (%s)\n", MacText(m_device).c_str(), all ? "all" : MacText(m_peer).c_str());
    Send(CRequest(m_device, m_host, cControl, cBoth, all ? cSelectorAll : cSelectorPeer, m_peer));
}

void CThunderLinkStatistics::OnThunderLinkStatisticsConfirm(const CMACAddress& adapter,
                                                            const CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()))
        return;
    debug_outside("RX %s AV LinkStats Cnf (%d)\n", MacText(m_device).c_str(), confirm.GetStatus());
    // A confirm with another status leaves the task waiting, and one that comes after completion
    // cannot overwrite the stored results.
    if (confirm.GetStatus() != 0 || Complete())
        return;
    m_results = Results(confirm);
    Succeed();
}

} // namespace HomePlugAvTasks
