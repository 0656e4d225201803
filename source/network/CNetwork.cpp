/*
 * Forwards the facade's calls to a shared Detail, which does the work and takes the lock itself.
 */
#include "network/CNetwork.h"

#include "network/CNetworkDetail.h"

namespace {

// Replaces only the ranks and keeps the other defaults. A null pointer is passed on as it is;
// Detail's constructor then makes a set of its own.
CNetwork::Detail::Options WithRanks(std::shared_ptr<CNetworkRanks> ranks) {
    CNetwork::Detail::Options options;
    options.ranks = std::move(ranks);
    return options;
}

} // namespace

CNetwork::CNetwork(INetworkEventSink& sink, const std::string& interfaces,
                   std::shared_ptr<CNetworkRanks> ranks)
    : m_pDetail(std::make_shared<Detail>(sink, interfaces, PacketInterfaceFactory(), Detail::MonotonicClock(),
                                         WithRanks(std::move(ranks)))) {}

CNetwork::CNetwork(std::shared_ptr<Detail> detail) : m_pDetail(std::move(detail)) {}

CNetwork::~CNetwork() = default;

void CNetwork::RefreshNetwork() {
    m_pDetail->RefreshNetwork();
}

void CNetwork::DataCollection() {
    m_pDetail->DataCollection();
}

void CNetwork::SupportInfoGenerate(const CSupportInfoGenerateParams& params) {
    m_pDetail->SupportInfoGenerate(params);
}
