#pragma once

#include "messages/CDisableLEDsStatus.h"
#include "messages/CDisableStandbyStatus.h"
#include "messages/CDisableTrafficStatus.h"
#include "messages/CSetVDSLCompatibilityStatus.h"
#include "monitor/CKwelDevice.h"
#include "packet/IPacketInterface.h"
#include "tasks/CModifyPibTask.h"
#include "tasks/CUserOperationTask.h"
#include "tasks/PibOptions.h"
#include "util/CSecureBytes.h"

#include <functional>
#include <string>

// Changes one option that lives in a Thunder or Panther adapter's parameter block: reads the
// block, applies the option of the option table that fits the adapter, writes the block
// back and waits for the adapter's restart. Reports "ok" and calls the callback with the
// block as written (the whole NVM file of a Panther adapter) when all of that succeeded,
// else "failed"; one event. Other chip families get nothing sent and "failed".
template <class Status, INetworkEvent::Type type>
class CPibOptionTask : public CUserOperationTask<CPibOptionTask<Status, type>, Status, type> {
public:
    typedef std::function<void(const util::CSecureBytes& block)> Callback;

    // A plain option: the state true sets "1", false "0".
    CPibOptionTask(NetworkEventQueue& events, Callback callback, IPacketInterface& port,
                   const CMACAddress& host, const CKwelDevice& device, const std::string& firmware,
                   const std::string& option, bool state)
        : CPibOptionTask(events, std::move(callback), port, host, device, firmware, option,
                         std::string(state ? "1" : "0")) {}
    // A meta option and the name of one of its values, as the client sent it.
    CPibOptionTask(NetworkEventQueue& events, Callback callback, IPacketInterface& port,
                   const CMACAddress& host, const CKwelDevice& device, const std::string& firmware,
                   const std::string& option, const std::string& value)
        : CPibOptionTask::CUserOperationTask(events, Status(device.GetAddress())),
          m_callback(std::move(callback)) {
        const CKwelDevice::teType family = device.GetType();
        if (family == CKwelDevice::eTypeThunder || family == CKwelDevice::eTypePanther) {
            m_modify = std::make_shared<CModifyPibTask>(
                port, host, device,
                [this, family, firmware, option, value](util::CSecureBytes& block) {
                    return ModifyPib(family, firmware, block, option, value);
                },
                true);
            this->AppendBlindTask(m_modify);
        }
        this->AppendHandler(&CPibOptionTask::ModifyPibComplete);
    }
    // Not a bool: a text value.
    CPibOptionTask(NetworkEventQueue& events, Callback callback, IPacketInterface& port,
                   const CMACAddress& host, const CKwelDevice& device, const std::string& firmware,
                   const std::string& option, const char* value)
        : CPibOptionTask(events, std::move(callback), port, host, device, firmware, option,
                         std::string(value)) {}

private:
    bool ModifyPib(CKwelDevice::teType family, const std::string& firmware, util::CSecureBytes& block,
                   const std::string& option, const std::string& value) {
        if (!PibOptions::Set(family, firmware, block, option, value))
            return false;
        m_written = block;
        return true;
    }

    bool ModifyPibComplete() {
        if (m_modify && m_modify->Successful()) {
            this->setResultOK();
            if (m_callback)
                m_callback(m_written);
        } else {
            this->setResultFailed();
        }
        this->PushEvent();
        return true;
    }

    Callback m_callback;
    PacketTaskPtr m_modify;
    util::CSecureBytes m_written;
};

typedef CPibOptionTask<CDisableLEDsStatus, INetworkEvent::eDisableLEDs> CDisableLEDsTask;
typedef CPibOptionTask<CDisableStandbyStatus, INetworkEvent::eDisableStandby> CDisableStandbyTask;
typedef CPibOptionTask<CDisableTrafficStatus, INetworkEvent::eDisableTraffic> CDisableTrafficTask;
typedef CPibOptionTask<CSetVDSLCompatibilityStatus, INetworkEvent::eSetVDSLCompatibility>
    CSetVDSLCompatibilityTask;
