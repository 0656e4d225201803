/*
 * Forwards the name and the restart flag to the rename task that the selector picks by device
 * type.
 */
#include "tasks/CSetDeviceName.h"

namespace HomePlugAvTasks {

CSetDeviceName::CSetDeviceName(IPacketInterface& port, const CMACAddress& host, const CKwelDevice& device,
                               const std::string& name, bool restart)
    : CSetDeviceNameSelector(device.GetType(), Details::ref(port), host, device.GetAddress(), name, restart) {
}

} // namespace HomePlugAvTasks
