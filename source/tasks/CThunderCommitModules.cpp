/*
 * Sends a store request built once at construction and succeeds on the first confirm that matches
 * it. Confirms from the device are logged before they are judged, so refused ones show in the log
 * too.
 */
#include "tasks/CThunderCommitModules.h"

#include "log/debug.h"

namespace HomePlugAvTasks {

// The flag is merged into the module byte before the request is built from it: module 0x02 with
// the flag set becomes 0x12.
CThunderCommitModules::CThunderCommitModules(IPacketInterface& port, const CMACAddress& host,
                                             const CMACAddress& device, unsigned char module, bool flag,
                                             unsigned char option)
    : CSingleRequestTask(port, host, device, 5000, 3),
      m_moduleByte(static_cast<unsigned char>(flag ? module | 0x10 : module)), m_option(option),
      m_request(device, host, m_moduleByte, option) {}

void CThunderCommitModules::SendRequest() {
    debug("TX %s AV %s Req (Mod 0x%04x, Opt 0x%02x)\n", MacText(m_device).c_str(), "ModNvram", m_moduleByte,
          m_option);
    Send(m_request);
}

void CThunderCommitModules::OnThunderWriteModuleDataToNvramConfirm(
    const CMACAddress& adapter, const HomePlugAvMMEs::ThunderWriteModuleDataToNvram::CConfirm& confirm) {
    if (!FromDevice(adapter, confirm.GetAddress()))
        return;
    debug_outside("RX %s AV ModNvram Cnf (Mod 0x%04x, Status %d)\n", MacText(confirm.GetAddress()).c_str(),
                  confirm.GetModuleID(), confirm.GetStatus());
    // The flag bit takes part in the comparison: after a request for 0x12, a confirm naming 0x02
    // is ignored.
    if (confirm.GetStatus() != 0 || confirm.GetModuleID() != m_moduleByte || Complete())
        return;
    Succeed();
}

} // namespace HomePlugAvTasks
