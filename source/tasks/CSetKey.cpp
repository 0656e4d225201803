/*
 * Passes the new key, as a password or as raw bytes, to the task that the selector picks by device
 * type; the time limit goes along in both forms.
 */
#include "tasks/CSetKey.h"

namespace HomePlugAvTasks {

CSetKey::CSetKey(IPacketInterface& port, const CMACAddress& host, const CKwelDevice& device,
                 const std::string& password, unsigned long timeLimit)
    : CSetKeySelector(device.GetType(), Details::ref(port), host, device.GetAddress(), password, timeLimit) {}

CSetKey::CSetKey(IPacketInterface& port, const CMACAddress& host, const CKwelDevice& device,
                 const unsigned char* key, unsigned long timeLimit)
    : CSetKeySelector(device.GetType(), Details::ref(port), host, device.GetAddress(), key, timeLimit) {}

} // namespace HomePlugAvTasks
