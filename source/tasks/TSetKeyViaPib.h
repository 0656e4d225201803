#pragma once

#include "mme/HomePlugAvTools.h"
#include "tasks/ParameterBlockLayout.h"
#include "tasks/TParameterBlockEdit.h"
#include "util/CSecureBytes.h"

#include <string>

namespace HomePlugAvTasks {

// Changes the network membership key of an adapter through its parameter block: puts the
// key and the network identifier derived from it into the block and saves it without the
// restart wait. The time limit is not used.
template <class Read>
class TSetKeyViaPib : public TParameterBlockEdit<Read> {
public:
    // The key derived from a network password.
    TSetKeyViaPib(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                  std::string password, unsigned long)
        : TParameterBlockEdit<Read>(port, host, device, false),
          m_networkKey(HomePlugAvTools::NetworkKeyFromPassword(password)) {}
    // Sixteen key bytes, copied at construction.
    TSetKeyViaPib(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                  const unsigned char* key, unsigned long)
        : TParameterBlockEdit<Read>(port, host, device, false),
          m_networkKey(key, key + ParameterBlockLayout::cKeySize) {}

private:
    void EditBlock(util::CSecureBytes& block) const override {
        ParameterBlockLayout::PutNetworkKey(block, m_networkKey.data());
    }

    const util::CSecureBytes m_networkKey; // 16 bytes
};

} // namespace HomePlugAvTasks
