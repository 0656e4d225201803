/*
 * Polls a device with version requests and succeeds at the first answer accepted by
 * VersionAnswered, whether or not the device was away before.
 */
#include "tasks/CThunderWaitUntilAlive.h"

namespace HomePlugAvTasks {

namespace {
const unsigned long cInterval = 250;
} // namespace

// The last argument is false for a total of 0, which lifts the try limit.
CThunderWaitUntilAlive::CThunderWaitUntilAlive(IPacketInterface& port, const CMACAddress& host,
                                               const CMACAddress& device, unsigned long total)
    : CSingleRequestTask(port, host, device, cInterval, TryLimit(total, cInterval), total != 0) {}

void CThunderWaitUntilAlive::SendRequest() {
    SendVersionRequest();
}

void CThunderWaitUntilAlive::OnThunderGetVersionConfirm(
    const CMACAddress& adapter, const HomePlugAvMMEs::ThunderGetVersion::CConfirm& confirm) {
    if (VersionAnswered(adapter, confirm))
        Succeed();
}

} // namespace HomePlugAvTasks
