/*
 * Changes the network key of a device by reading its parameter block, editing a copy and saving
 * that. The two public constructors turn a password or a raw key into key bytes and pass them to
 * the third, which stores them and sets the read as first step. MakeSecondStep uses the stored key
 * once the block is there.
 */
#include "tasks/CThunderSetKeyViaPib.h"

#include "mme/HomePlugAvTools.h"
#include "tasks/CThunderSaveParameterBlock.h"
#include "tasks/ParameterBlockLayout.h"

#include <utility>

namespace HomePlugAvTasks {

CThunderSetKeyViaPib::CThunderSetKeyViaPib(IPacketInterface& port, const CMACAddress& host,
                                           const CMACAddress& device, std::string password, unsigned long)
    : CThunderSetKeyViaPib(port, host, device, HomePlugAvTools::NetworkKeyFromPassword(password)) {}

// The pointer must give at least cKeySize readable bytes, as that many are taken without a further
// check.
CThunderSetKeyViaPib::CThunderSetKeyViaPib(IPacketInterface& port, const CMACAddress& host,
                                           const CMACAddress& device, const unsigned char* key, unsigned long)
    : CThunderSetKeyViaPib(port, host, device,
                           util::CSecureBytes(key, key + ParameterBlockLayout::cKeySize)) {}

CThunderSetKeyViaPib::CThunderSetKeyViaPib(IPacketInterface& port, const CMACAddress& host,
                                           const CMACAddress& device, util::CSecureBytes key)
    : m_read(port, host, device), m_port(port), m_host(host), m_device(device), m_networkKey(std::move(key)) {
    SetFirstStep(m_read);
}

std::unique_ptr<IPacketTask> CThunderSetKeyViaPib::MakeSecondStep() {
    util::CSecureBytes block = m_read.GetParameterBlock();
    std::unique_ptr<IPacketTask> save;
    if (ParameterBlockLayout::IsChangeableThunderBlock(block)) {
        ParameterBlockLayout::PutNetworkKey(block, m_networkKey.data());
        // Sealing comes last, since putting in the key changes bytes that the checksum covers.
        ParameterBlockLayout::SealThunderBlock(block);
        save = std::make_unique<CThunderSaveParameterBlock>(m_port, m_host, m_device, block, false, false);
    }
    return save;
}

} // namespace HomePlugAvTasks
