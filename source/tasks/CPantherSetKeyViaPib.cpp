#include "tasks/CPantherSetKeyViaPib.h"

#include "mme/HomePlugAvTools.h"
#include "tasks/CPantherSaveParameterBlock.h"
#include "tasks/ParameterBlockLayout.h"

namespace HomePlugAvTasks {

namespace {
CKey16 KeyFromPassword(const std::string& password) {
    CKey16 key;
    HomePlugAvTools::NetworkKeyFromPassword(password, key.Data());
    return key;
}
} // namespace

CPantherSetKeyViaPib::CPantherSetKeyViaPib(IPacketInterface& port, const CMACAddress& host,
                                           const CMACAddress& device, std::string password, unsigned long)
    : CPantherSetKeyViaPib(port, host, device, KeyFromPassword(password)) {}

CPantherSetKeyViaPib::CPantherSetKeyViaPib(IPacketInterface& port, const CMACAddress& host,
                                           const CMACAddress& device, const unsigned char* key, unsigned long)
    : CPantherSetKeyViaPib(port, host, device, CKey16(key)) {}

CPantherSetKeyViaPib::CPantherSetKeyViaPib(IPacketInterface& port, const CMACAddress& host,
                                           const CMACAddress& device, const CKey16& key)
    : m_read(port, host, device), m_port(port), m_host(host), m_device(device), m_networkKey(key) {
    SetFirstStep(m_read);
}

std::unique_ptr<IPacketTask> CPantherSetKeyViaPib::MakeSecondStep() {
    if (!ParameterBlockLayout::IsChangeablePantherFile(m_read.GetParameterBlock()))
        return nullptr;
    ByteString file = m_read.GetParameterBlock();
    ByteString block = ParameterBlockLayout::PantherBlock(file);
    ParameterBlockLayout::PutNetworkKey(block, m_networkKey.Data());
    std::unique_ptr<IPacketTask> save;
    if (ParameterBlockLayout::ReplacePantherBlock(file, block))
        save =
            std::make_unique<CPantherSaveParameterBlock>(m_port, m_host, m_device, file, false, false, false);
    WipeBytes(block);
    WipeBytes(file);
    return save;
}

} // namespace HomePlugAvTasks
