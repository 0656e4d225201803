// The GUI's requests on one device. Each takes the layer lock, looks its device up in
// its own order, and then hands a task to the worker, starts a request thread, or
// answers at once with "device_not_found".
#include "network/CNetwork.h"

#include "network/CNetworkDetail.h"

#include "messages/CAddRemoteAdapterStatus.h"
#include "messages/CIdentifyDeviceStatus.h"
#include "messages/CNetworkEvent.h"
#include "messages/CRemoveAdapterStatus.h"
#include "messages/CResetAdapterToFactoryDefaultsStatus.h"
#include "messages/CSetAdapterNameStatus.h"
#include "messages/CSetIpConfigStatus.h"
#include "messages/CSetNetworkPasswordStatus.h"
#include "messages/CUseEncryptionPasswordStatus.h"
#include "network/FaqDeviceInfo.h"
#include "network/INetworkEventSink.h"
#include "network/RequestThreadBodies.h"
#include "tasks/CAddRemoteAdapterTask.h"
#include "tasks/CIdentifyDeviceTask.h"
#include "tasks/CPibOptionTask.h"
#include "tasks/CRemoveAdapterTask.h"
#include "tasks/CResetAdapterToFactoryDefaultsTask.h"
#include "tasks/CSetAdapterNameTask.h"
#include "tasks/CSetNetworkPasswordTask.h"
#include "tasks/CUseEncryptionPasswordTask.h"

#include <vector>

namespace {

// Routes a request by the way its device is reached. Adapters in the monitor's lists get a packet
// task, with a callback where the monitor or the parameter-block cache must follow the change.
// Devices found in the IP record maps get a request thread that works on its own copy of what it
// needs. Lookup and start happen under one hold of the lock, so the tables cannot change in
// between. Callbacks hold Detail by reference and threads hold its sink by reference, so both must
// outlive the work.
template <class Status, INetworkEvent::Type type>
using Event = CNetworkEvent<Status, type>;

// The answer to a request about a device that the layer cannot serve.
template <class Status, INetworkEvent::Type type>
void DeviceNotFound(CNetwork::Detail& detail, const CMACAddress& mac) {
    // Each Status used here must define a nested device_not_found type and a constructor that
    // takes it after the address.
    const Event<Status, type> event(Status(mac, typename Status::device_not_found()));
    detail.NotifyAtOnce(event);
}

// Starts a request thread; one that cannot be started (too many are running) is answered
// at once, "failed".
template <class Status, INetworkEvent::Type type>
void StartRequest(CNetwork::Detail& detail, const CMACAddress& mac, CRequestThreads::Body body) {
    // Once Start has accepted the body, answering is the body's business; the lines below run only
    // when it was refused.
    if (detail.RequestThreads().Start(std::move(body)))
        return;
    Event<Status, type> event{Status(mac)};
    event.setResultFailed();
    detail.NotifyAtOnce(event);
}

// Returns a pointer into the map, good only while the lock is held and the entry stays. Thread
// bodies therefore capture *record or *faq by value.
template <class Map>
const typename Map::mapped_type* Find(const Map& map, const typename Map::key_type& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// Names the same two types as IsCached in the parameter-block cache. They must change together,
// because UpdateCachedPib ignores an adapter that has no cache entry.
bool HasParameterBlock(const CKwelDevice& device) {
    return device.GetType() == CKwelDevice::eTypeThunder || device.GetType() == CKwelDevice::eTypePanther;
}

// The parameter-block option task of a Thunder or Panther adapter that FindDevice knows;
// false, with nothing started, for any other (lock held).
template <class Task, class Value>
bool StartPibOptionTask(CNetwork::Detail& detail, const CMACAddress& mac, const std::string& option,
                        const Value& value) {
    CMACAddress host = CMACAddress::Null();
    CKwelDevice device;
    std::string version;
    // The order matters: device has its type only after FindDevice has succeeded.
    if (!detail.FindDevice(mac, host, device, &version) || !HasParameterBlock(device))
        return false;
    // The written block becomes the adapter's cached one.
    auto cache = [&detail, host, device](const util::CSecureBytes& block) {
        // host and device are copies, since the callback can run after this function has returned.
        detail.UpdateCachedPib(host, device, block);
    };
    detail.StartTask(std::make_shared<Task>(detail.Events(), cache, detail.PacketInterface(), host, device,
                                            version, option, value),
                     INetworkEvent::eNone);
    return true;
}

} // namespace

void CNetwork::AddRemoteAdapter(const CMACAddress& mac, const std::string& securityId) {
    Detail& detail = *m_pDetail;
    util::CCriticalSectionLocker lock(detail.Lock());
    CMACAddress host = CMACAddress::Null();
    CKwelDevice local;
    // Only local adapters are searched, so the address of a remote adapter is answered as not
    // found.
    if (!detail.FindLocalDevice(mac, host, local)) {
        DeviceNotFound<CAddRemoteAdapterStatus, INetworkEvent::eAddRemoteAdapter>(detail, mac);
        return;
    }
    // Started under its own event type instead of eNone, which lets AddRemoteAdapterCancel name
    // it.
    detail.StartTask(std::make_shared<CAddRemoteAdapterTask>(detail.Events(), detail.PacketInterface(), host,
                                                             local, securityId),
                     INetworkEvent::eAddRemoteAdapter);
}

void CNetwork::AddRemoteAdapterCancel() {
    Detail& detail = *m_pDetail;
    util::CCriticalSectionLocker lock(detail.Lock());
    // Stops by event type, as the cancel request carries no address.
    detail.StopTask(INetworkEvent::eAddRemoteAdapter);
}

void CNetwork::RemoveAdapter(const CMACAddress& mac) {
    Detail& detail = *m_pDetail;
    util::CCriticalSectionLocker lock(detail.Lock());
    CMACAddress host = CMACAddress::Null();
    CKwelDevice device;
    if (!detail.FindDevice(mac, host, device)) {
        DeviceNotFound<CRemoveAdapterStatus, INetworkEvent::eRemoveAdapter>(detail, mac);
        return;
    }
    // The callback lets the task take the adapter out of the monitor's lists. The key is picked
    // now, under the lock, so a password that arrives later does not reach this task.
    detail.StartTask(std::make_shared<CRemoveAdapterTask>(
                         detail.Events(),
                         [&detail](const CMACAddress& removed) { detail.RemoveAdapterFromMonitor(removed); },
                         detail.PacketInterface(), host, device, detail.GetCfgLayerKey(device.GetAddress())),
                     INetworkEvent::eNone);
}

// The Device API is preferred when the record says it supports the reset. A record without that
// support does not end the request: the adapter may still be found in the monitor's lists and
// reset by packets. Not found is answered only when both routes fail.
void CNetwork::ResetAdapterToFactoryDefaults(const CMACAddress& mac) {
    using Status = CResetAdapterToFactoryDefaultsStatus;
    constexpr INetworkEvent::Type type = INetworkEvent::eResetAdapterToFactoryDefaults;
    Detail& detail = *m_pDetail;
    util::CCriticalSectionLocker lock(detail.Lock());
    const CIPDeviceMonitor::DeviceApiInfo* record = Find(detail.DeviceApiByMac(), mac);
    if (record && DeviceAPI::IsFactoryResetSupported(*record)) {
        // The record is copied into the body because OnDeviceApiUpdate clears and refills the map,
        // possibly while the thread runs. The stop flag is handed on so that the reset can be told
        // to end early.
        StartRequest<Status, type>(
            detail, mac, [&sink = detail.Sink(), mac, record = *record](const std::atomic<bool>& stop) {
                DeviceAPI::FactoryReset(sink, mac, record, &stop);
            });
        return;
    }
    CMACAddress host = CMACAddress::Null();
    CKwelDevice device;
    if (!detail.FindDevice(mac, host, device)) {
        DeviceNotFound<Status, type>(detail, mac);
        return;
    }
    // As in RemoveAdapter, the task gets a callback to drop the adapter from the monitor's lists
    // and a key chosen at this moment.
    detail.StartTask(std::make_shared<CResetAdapterToFactoryDefaultsTask>(
                         detail.Events(),
                         [&detail](const CMACAddress& reset) { detail.RemoveAdapterFromMonitor(reset); },
                         detail.PacketInterface(), host, device, detail.GetCfgLayerKey(device.GetAddress())),
                     INetworkEvent::eNone);
}

void CNetwork::UseEncryptionPassword(const CMACAddress& mac, const std::string& password) {
    Detail& detail = *m_pDetail;
    util::CCriticalSectionLocker lock(detail.Lock());
    CMACAddress host = CMACAddress::Null();
    CKwelDevice device;
    // A known adapter that is not a Spirit gets the same answer as an unknown one. The type is
    // tested last because device is filled in by the lookup.
    if (!detail.FindDevice(mac, host, device) || device.GetType() != CKwelDevice::eTypeSpirit) {
        DeviceNotFound<CUseEncryptionPasswordStatus, INetworkEvent::eUseEncryptionPassword>(detail, mac);
        return;
    }
    // Nothing is stored here: the password enters the monitor through the callback, when the task
    // calls it.
    detail.StartTask(std::make_shared<CUseEncryptionPasswordTask>(
                         detail.Events(),
                         [&detail](const CMACAddress& accepted, const util::CSecureText& secret) {
                             detail.UseEncryptionPassword(accepted, secret);
                         },
                         detail.PacketInterface(), host, device, password),
                     INetworkEvent::eNone);
}

// The addresses are not looked up, so a password can be given before its adapter is listed, and no
// answer is sent from here. An entry under the null address is the one GetCfgLayerKey falls back
// to.
void CNetwork::UseEncryptionPasswords(const std::list<std::pair<CMACAddress, std::string>>& devices) {
    // A MAC listed twice keeps its first password.
    CKwelMonitor::PasswordMap passwords;
    for (const auto& device : devices)
        passwords.insert(device);
    // The lock is left to the Detail method, which takes it around the change.
    m_pDetail->UseEncryptionPasswords(passwords);
}

void CNetwork::SetAdapterName(const CMACAddress& mac, const std::string& name) {
    Detail& detail = *m_pDetail;
    util::CCriticalSectionLocker lock(detail.Lock());
    CMACAddress host = CMACAddress::Null();
    CKwelDevice device;
    // Local and remote adapters of every type qualify. The lookup also yields the host interface,
    // which the task needs along with the device.
    if (!detail.FindDevice(mac, host, device)) {
        DeviceNotFound<CSetAdapterNameStatus, INetworkEvent::eSetAdapterName>(detail, mac);
        return;
    }
    detail.StartTask(std::make_shared<CSetAdapterNameTask>(detail.Events(), detail.PacketInterface(), host,
                                                           device, detail.GetCfgLayerKey(device.GetAddress()),
                                                           name),
                     INetworkEvent::eNone);
}

void CNetwork::SetIpConfig(const CMACAddress& mac, const std::string& address, const std::string& netmask) {
    using Status = CSetIpConfigStatus;
    constexpr INetworkEvent::Type type = INetworkEvent::eSetIpConfig;
    Detail& detail = *m_pDetail;
    util::CCriticalSectionLocker lock(detail.Lock());
    // Looked up by the device's own address, not by its powerline address as in DisableLEDs. A
    // device of another type counts as not found.
    const CFaqDevice* faq = Find(detail.FaqByMac(), mac);
    if (!faq || FaqDeviceInfo::GetType(*faq) != FaqDeviceInfo::eTvSat) {
        DeviceNotFound<Status, type>(detail, mac);
        return;
    }
    // Computed while faq still points into the locked map; the thread then needs only this number
    // and not the record.
    const uint32_t broadcast = KwelTvSat::BroadcastAddressOf(faq->m_uIfcAddress, faq->m_uIfcNetmask);
    StartRequest<Status, type>(
        detail, mac,
        [&sink = detail.Sink(), broadcast, mac, address, netmask](const std::atomic<bool>& stop) {
            KwelTvSat_SetIpConfig(sink, broadcast, mac, address, netmask, &stop);
        });
}

void CNetwork::SetNetworkPassword(const CMACAddress& mac, const std::string& password) {
    Detail& detail = *m_pDetail;
    util::CCriticalSectionLocker lock(detail.Lock());
    CMACAddress host = CMACAddress::Null(), cco = CMACAddress::Null();
    CKwelDevice local;
    std::list<CKwelDevice> remotes;
    // mac must name a local adapter; the lookup also brings its remote adapters and the CCo
    // address, which the task needs to cover them together.
    if (!detail.FindLocalDevice(mac, host, local, cco, &remotes)) {
        DeviceNotFound<CSetNetworkPasswordStatus, INetworkEvent::eSetNetworkPassword>(detail, mac);
        return;
    }
    // The remote adapters in the monitor's order, the local adapter last.
    std::vector<CKwelDevice> devices(remotes.begin(), remotes.end());
    // With two remote adapters the vector holds them at 0 and 1 and the local one at 2. Without
    // remote adapters the local one is still handled alone.
    devices.push_back(local);
    // Afterwards the local adapter's cached block is read afresh.
    auto reread = [&detail, host, local] { detail.UpdateCachedPib(host, local, util::CSecureBytes()); };
    // A function instead of one key, because each adapter in the vector may have a password of its
    // own.
    auto key = [&detail](const CMACAddress& device) { return detail.GetCfgLayerKey(device); };
    detail.StartTask(std::make_shared<CSetNetworkPasswordTask>(detail.Events(), reread,
                                                               detail.PacketInterface(), host, devices, key,
                                                               password, cco),
                     INetworkEvent::eNone);
}

void CNetwork::DisableLEDs(const CMACAddress& mac, bool state) {
    using Status = CDisableLEDsStatus;
    constexpr INetworkEvent::Type type = INetworkEvent::eDisableLEDs;
    Detail& detail = *m_pDetail;
    util::CCriticalSectionLocker lock(detail.Lock());
    // A record under the powerline address settles the route. The parameter block is then not
    // tried, even if the thread cannot be started.
    if (const CFaqDevice* faq = Find(detail.FaqByPowerlineMac(), mac)) {
        StartRequest<Status, type>(
            detail, mac, [&sink = detail.Sink(), mac, faq = *faq, state](const std::atomic<bool>& stop) {
                FaqManagement::DisableLEDs(sink, mac, faq, state, &stop);
            });
        return;
    }
    // False means that no task was started, so the request still needs its answer.
    if (!StartPibOptionTask<CDisableLEDsTask>(detail, mac, "disable_leds", state))
        DeviceNotFound<Status, type>(detail, mac);
}

void CNetwork::DisableStandby(const CMACAddress& mac, bool state) {
    Detail& detail = *m_pDetail;
    util::CCriticalSectionLocker lock(detail.Lock());
    // The parameter block is the only route here, so adapters other than Thunder and Panther end
    // as not found, even when the monitor lists them.
    if (!StartPibOptionTask<CDisableStandbyTask>(detail, mac, "disable_standby", state))
        DeviceNotFound<CDisableStandbyStatus, INetworkEvent::eDisableStandby>(detail, mac);
}

void CNetwork::DisableTraffic(const CMACAddress& mac, bool state) {
    Detail& detail = *m_pDetail;
    util::CCriticalSectionLocker lock(detail.Lock());
    // The same single route as DisableStandby, with its own task, option name and event type.
    if (!StartPibOptionTask<CDisableTrafficTask>(detail, mac, "disable_traffic", state))
        DeviceNotFound<CDisableTrafficStatus, INetworkEvent::eDisableTraffic>(detail, mac);
}

void CNetwork::IdentifyDevice(const CMACAddress& mac) {
    Detail& detail = *m_pDetail;
    util::CCriticalSectionLocker lock(detail.Lock());
    CMACAddress host = CMACAddress::Null();
    CKwelDevice device;
    // There is no test of the type, so local and remote adapters of every kind are handed to the
    // task, each with the key that GetCfgLayerKey picks for it.
    if (!detail.FindDevice(mac, host, device)) {
        DeviceNotFound<CIdentifyDeviceStatus, INetworkEvent::eIdentifyDevice>(detail, mac);
        return;
    }
    detail.StartTask(std::make_shared<CIdentifyDeviceTask>(detail.Events(), detail.PacketInterface(), host,
                                                           device,
                                                           detail.GetCfgLayerKey(device.GetAddress())),
                     INetworkEvent::eNone);
}

// Tries three routes in order: the FAQ record for mode 0, the Device API record for any mode, and
// the parameter block for mode 0. With mode 1 and support in the FAQ record alone, the first route
// is skipped, the second finds no fitting record and the answer is not found.
void CNetwork::SetVDSLCompatibility(const CMACAddress& mac, int mode, const std::string& profile) {
    using Status = CSetVDSLCompatibilityStatus;
    constexpr INetworkEvent::Type type = INetworkEvent::eSetVDSLCompatibility;
    Detail& detail = *m_pDetail;
    util::CCriticalSectionLocker lock(detail.Lock());
    const CFaqDevice* faq = Find(detail.FaqByPowerlineMac(), mac);
    // This route passes on only the profile and has no place for a mode, hence the test for 0.
    if (faq && FaqManagement::IsVDSLCompatibilitySupported(*faq) && mode == 0) {
        StartRequest<Status, type>(
            detail, mac, [&sink = detail.Sink(), mac, faq = *faq, profile](const std::atomic<bool>& stop) {
                FaqManagement::SetVDSLCompatibility(sink, mac, faq, profile, &stop);
            });
        return;
    }
    const CIPDeviceMonitor::DeviceApiInfo* record = Find(detail.DeviceApiByMac(), mac);
    if (record && DeviceAPI::IsVDSLCompatibilitySupported(*record)) {
        // The IP device monitor outlives every request thread (they are joined first).
        CIPDeviceMonitor* monitor = detail.IPDeviceMonitor();
        // The pointer is tested when the callback runs, since the layer may have no IP device
        // monitor.
        auto refresh = [monitor] {
            if (monitor)
                monitor->Refresh();
        };
        // The mode is converted while the body is made, so the thread carries the resulting
        // setting together with its own copies of the record and profile.
        StartRequest<Status, type>(
            detail, mac,
            [&sink = detail.Sink(), refresh, mac, record = *record,
             settings = DeviceAPI::SettingsModeOf(mode), profile](const std::atomic<bool>& stop) {
                DeviceAPI::SetVDSLCompatibility(sink, refresh, mac, record, settings, profile, &stop);
            });
        return;
    }
    // The mode is tested first, so with any mode other than 0 no task is started and the answer
    // goes out at once.
    if (mode != 0 || !StartPibOptionTask<CSetVDSLCompatibilityTask>(detail, mac, "vdsl_compat", profile))
        DeviceNotFound<Status, type>(detail, mac);
}
