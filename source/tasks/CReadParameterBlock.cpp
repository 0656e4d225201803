#include "tasks/CReadParameterBlock.h"

namespace HomePlugAvTasks {

CReadParameterBlock::CReadParameterBlock(IPacketInterface& port, const CMACAddress& host,
                                         const CKwelDevice& device)
    : CReadParameterBlockSelector(device.GetType(), Details::ref(port), host, device.GetAddress()) {}

const util::CSecureBytes& CReadParameterBlock::GetParameterBlock() const {
    switch (GetKey()) {
    case CKwelDevice::eTypeThunder:
        return static_cast<const CThunderReadParameterBlock*>(GetSelectedTask())->GetParameterBlock();
    case CKwelDevice::eTypePanther:
        return static_cast<const CPantherReadParameterBlock*>(GetSelectedTask())->GetParameterBlock();
    default: {
        static const util::CSecureBytes empty;
        return empty;
    }
    }
}

} // namespace HomePlugAvTasks
