#pragma once

#include "packet/IPacketInterface.h"
#include "tasks/CTwoStepTask.h"

#include <utility>

namespace HomePlugAvTasks {

// A two-step task on one device whose first step, a `Read` task built from the packet
// interface, the host interface, the device and its own further arguments, is owned
// here; the derived task builds the second step from what it read.
template <class Read>
class TReadThenWriteTask : public CTwoStepTask {
protected:
    template <class... ReadArgs>
    TReadThenWriteTask(IPacketInterface& port, const CMACAddress& host, const CMACAddress& device,
                       ReadArgs&&... readArgs)
        : m_read(port, host, device, std::forward<ReadArgs>(readArgs)...), m_port(port), m_host(host),
          m_device(device) {
        SetFirstStep(m_read);
    }

    Read m_read;
    IPacketInterface& m_port;
    const CMACAddress m_host;
    const CMACAddress m_device;
};

} // namespace HomePlugAvTasks
