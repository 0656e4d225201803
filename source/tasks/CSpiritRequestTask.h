#pragma once

#include "mme/GhnRequestResponseHelper.h"
#include "mme/GhnTools.h"
#include "packet/IPacketInterface.h"

#include <string>

namespace GhnTasks {

// The common ground of the configuration-layer tasks of one G.hn adapter: requests go to
// the device through the host interface under the device's key, and a confirm counts only
// when it arrived on that interface from the device. A request that cannot be built (a key
// of the wrong size, a list too long for one frame) is never sent: the task ends without
// success at the beat that would have sent it.
class CSpiritRequestTask : public GhnMMs::CRequestResponseTask {
public:
    // A complete task asks for no further beat, so its owner moves on at once.
    unsigned long Drumbeat() override;
    // True once the request has gone out to the device at least once.
    bool RequestSent() const { return m_sent; }

protected:
    CSpiritRequestTask(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                       const GhnTools::CfgLayerKey& key, unsigned long timeLimit);

    bool FromDevice(const CMACAddress& adapter, const CMACAddress& sender) const {
        return adapter == m_host && sender == m_device;
    }
    // Logs "TX Spirit LCMP <what> <device>" and sends the request; a request that was not
    // built ends the task unsuccessfully instead.
    void Send(const GhnMMs::LCMP::CRequestPacket& request, const std::string& what);

    IPacketInterface& m_port;
    const CMACAddress m_host;
    const CMACAddress m_device;
    const GhnTools::CfgLayerKey m_key;

private:
    bool m_sent = false;
};

} // namespace GhnTasks
