#pragma once

#include "mme/ThunderNetworkMessages.h"
#include "tasks/CSingleRequestTask.h"

namespace HomePlugAvTasks {

// Asks a Thunder or Panther adapter for its transmit and receive link statistics towards
// one peer, or towards all peers when the peer is the null address: one request every
// 500 ms, at most three, until a confirm with status 0 comes from the adapter on the host
// interface. The counters are kept as the adapter sends them, with three error rates.
class CThunderLinkStatistics : public CSingleRequestTask {
public:
    struct Results {
        Results();
        explicit Results(const HomePlugAvMMEs::ThunderLinkStatistics::CConfirm& confirm);

        HomePlugAvMMEs::ThunderLinkStatistics::TxData tx;
        HomePlugAvMMEs::ThunderLinkStatistics::RxData rx; // at most six intervals
        double txPBErrorRate;
        double rxPBErrorRate;
        double turboBERErrorRate;
    };

    CThunderLinkStatistics(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                           const CMACAddress& peer = CMACAddress::Null());

    // All zero until the task has succeeded.
    const Results& GetResults() const { return m_results; }

private:
    void SendRequest() override;
    void
    OnThunderLinkStatisticsConfirm(const CMACAddress& adapter,
                                   const HomePlugAvMMEs::ThunderLinkStatistics::CConfirm& confirm) override;

    const CMACAddress m_peer;
    Results m_results;
};

} // namespace HomePlugAvTasks
