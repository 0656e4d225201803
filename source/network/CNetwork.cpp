#include "network/CNetwork.h"

#include "network/CNetworkDetail.h"

CNetwork::CNetwork(INetworkEventSink& sink, const std::string& interfaces)
    : m_pDetail(std::make_shared<Detail>(sink, interfaces)) {}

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
