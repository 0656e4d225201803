#pragma once

#include "tasks/ParameterBlockLayout.h"
#include "tasks/TParameterBlockEdit.h"

#include <string>

namespace HomePlugAvTasks {

// Renames an adapter through its parameter block: puts the name into the 64-byte user
// name field and saves the block, with the restart wait when the flag is set.
template <class Read>
class TSetDeviceName : public TParameterBlockEdit<Read> {
public:
    TSetDeviceName(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                   const std::string& name, bool flag)
        : TParameterBlockEdit<Read>(port, host, device, flag), m_name(name) {}

private:
    void EditBlock(util::CSecureBytes& block) const override {
        ParameterBlockLayout::PutUserName(block, m_name);
    }

    const std::string m_name;
};

} // namespace HomePlugAvTasks
