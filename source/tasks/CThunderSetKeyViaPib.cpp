#include "tasks/CThunderSetKeyViaPib.h"

#include "mme/HomePlugAvTools.h"
#include "tasks/CThunderSaveParameterBlock.h"
#include "tasks/ParameterBlockLayout.h"

namespace HomePlugAvTasks {

namespace {
CKey16 KeyFromPassword(const std::string& password) {
    CKey16 key;
    HomePlugAvTools::NetworkKeyFromPassword(password, key.Data());
    return key;
}
} // namespace

CThunderSetKeyViaPib::CThunderSetKeyViaPib(IPacketInterface& port, const CMACAddress& host,
                                           const CMACAddress& device, std::string password, unsigned long)
    : CThunderSetKeyViaPib(port, host, device, KeyFromPassword(password)) {}

CThunderSetKeyViaPib::CThunderSetKeyViaPib(IPacketInterface& port, const CMACAddress& host,
                                           const CMACAddress& device, const unsigned char* key, unsigned long)
    : CThunderSetKeyViaPib(port, host, device, CKey16(key)) {}

CThunderSetKeyViaPib::CThunderSetKeyViaPib(IPacketInterface& port, const CMACAddress& host,
                                           const CMACAddress& device, const CKey16& key)
    : m_read(port, host, device), m_port(port), m_host(host), m_device(device), m_networkKey(key) {
    SetFirstStep(m_read);
}

std::unique_ptr<IPacketTask> CThunderSetKeyViaPib::MakeSecondStep() {
    ByteString block = m_read.GetParameterBlock();
    std::unique_ptr<IPacketTask> save;
    if (ParameterBlockLayout::IsChangeableThunderBlock(block)) {
        ParameterBlockLayout::PutNetworkKey(block, m_networkKey.Data());
        ParameterBlockLayout::SealThunderBlock(block);
        save = std::make_unique<CThunderSaveParameterBlock>(m_port, m_host, m_device, block, false, false);
    }
    WipeBytes(block);
    return save;
}

} // namespace HomePlugAvTasks
