/*
 * Changes the network key of a Panther adapter in two steps that share m_read: the first reads the
 * adapter's file, the second is built from what that read left behind. The password and raw-byte
 * constructors both turn their input into owned key bytes and end in the third.
 */
#include "tasks/CPantherSetKeyViaPib.h"

#include "mme/HomePlugAvTools.h"
#include "tasks/CPantherSaveParameterBlock.h"
#include "tasks/ParameterBlockLayout.h"

#include <utility>

namespace HomePlugAvTasks {

CPantherSetKeyViaPib::CPantherSetKeyViaPib(IPacketInterface& port, const CMACAddress& host,
                                           const CMACAddress& device, std::string password, unsigned long)
    : CPantherSetKeyViaPib(port, host, device, HomePlugAvTools::NetworkKeyFromPassword(password)) {}

// Copies cKeySize bytes from key during construction, so the pointer must be valid for that many
// but need not outlive the call.
CPantherSetKeyViaPib::CPantherSetKeyViaPib(IPacketInterface& port, const CMACAddress& host,
                                           const CMACAddress& device, const unsigned char* key, unsigned long)
    : CPantherSetKeyViaPib(port, host, device,
                           util::CSecureBytes(key, key + ParameterBlockLayout::cKeySize)) {}

CPantherSetKeyViaPib::CPantherSetKeyViaPib(IPacketInterface& port, const CMACAddress& host,
                                           const CMACAddress& device, util::CSecureBytes key)
    : m_read(port, host, device), m_port(port), m_host(host), m_device(device), m_networkKey(std::move(key)) {
    SetFirstStep(m_read);
}

std::unique_ptr<IPacketTask> CPantherSetKeyViaPib::MakeSecondStep() {
    // Checked before the block is cut out of the file; a null return means there is no save step.
    if (!ParameterBlockLayout::IsChangeablePantherFile(m_read.GetParameterBlock()))
        return nullptr;
    util::CSecureBytes file = m_read.GetParameterBlock();
    util::CSecureBytes block = ParameterBlockLayout::PantherBlock(file);
    ParameterBlockLayout::PutNetworkKey(block, m_networkKey.data());
    std::unique_ptr<IPacketTask> save;
    // save stays null when the block cannot be put back, so nothing is sent then.
    if (ParameterBlockLayout::ReplacePantherBlock(file, block))
        save =
            std::make_unique<CPantherSaveParameterBlock>(m_port, m_host, m_device, file, false, false, false);
    return save;
}

} // namespace HomePlugAvTasks
