#pragma once

#include "monitor/CKwelDevice.h"
#include "packet/CMACAddress.h"

// The local adapters that most task tests talk to, and the device values the network
// layer hands to the tasks for them.
namespace tasktest {

const CMACAddress kThunder(0x00, 0xB0, 0x52, 0x10, 0x00, 0x01);
const CMACAddress kPanther(0x00, 0xB0, 0x52, 0x20, 0x00, 0x01);
const CMACAddress kGigle(0x00, 0x1F, 0x84, 0x30, 0x00, 0x01);

// A local adapter of the given family, as the monitor lists it.
inline CKwelDevice Device(const CMACAddress& mac, CKwelDevice::teType type) {
    return CKwelDevice(mac, type, CKwelDevice::eTopologyLocal);
}

} // namespace tasktest
