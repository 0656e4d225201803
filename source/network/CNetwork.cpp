#include "network/CNetwork.h"

#include "daemon/debug.h"
#include "messages/CAddRemoteAdapterStatus.h"
#include "messages/CDisableLEDsStatus.h"
#include "messages/CDisableStandbyStatus.h"
#include "messages/CDisableTrafficStatus.h"
#include "messages/CIdentifyDeviceStatus.h"
#include "messages/CNetworkEvent.h"
#include "messages/CNetworkUpdate.h"
#include "messages/CRemoveAdapterStatus.h"
#include "messages/CResetAdapterToFactoryDefaultsStatus.h"
#include "messages/CSetAdapterNameStatus.h"
#include "messages/CSetIpConfigStatus.h"
#include "messages/CSetNetworkPasswordStatus.h"
#include "messages/CSetVDSLCompatibilityStatus.h"
#include "messages/CSupportInfoGenerateStatus.h"
#include "messages/CUseEncryptionPasswordStatus.h"
#include "network/INetworkEventSink.h"
#include "report/CDataCollectionEvent.h"
#include "util/CThread.h"

#include <condition_variable>
#include <mutex>

// The worker: delivers network updates and data-collection results to the sink.
class CNetwork::Detail : public util::CThread {
public:
    explicit Detail(INetworkEventSink& sink) : m_sink(sink) {}

    void RequestUpdate() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_updatePending = true;
        m_wake.notify_one();
    }
    void RequestCollection() {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_collections;
        m_wake.notify_one();
    }
    void Shutdown() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_running = false;
            m_wake.notify_one();
        }
        WaitForThread();
    }
    template <class Status, INetworkEvent::Type type>
    void AnswerAtOnce(const Status& status) {
        CNetworkEvent<Status, type> event(status);
        m_sink.Notify(event);
    }
    // The answer to a request about an adapter: the layer knows none.
    template <class Status, INetworkEvent::Type type>
    void DeviceNotFound(const CMACAddress& mac) {
        AnswerAtOnce<Status, type>(Status(mac, typename Status::device_not_found()));
    }

protected:
    int ThreadProc() override {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_running || m_updatePending || m_collections > 0; });
            if (!m_running)
                return 0;
            bool update = m_updatePending;
            int collections = m_collections;
            m_updatePending = false;
            m_collections = 0;
            lock.unlock();
            if (update) {
                CNetworkEvent<CNetworkUpdate, INetworkEvent::eNetworkUpdate> event;
                m_sink.Notify(event);
            }
            for (int i = 0; i < collections; ++i) {
                CDataCollectionEvent event;
                m_sink.Notify(event);
            }
            lock.lock();
        }
    }

private:
    INetworkEventSink& m_sink;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_running = true;
    bool m_updatePending = false;
    int m_collections = 0;
};

CNetwork::CNetwork(INetworkEventSink& sink, const std::string&) : m_detail(std::make_unique<Detail>(sink)) {
    m_detail->Run();
    // The first discovery pass of a layer that finds nothing.
    m_detail->RequestUpdate();
}

CNetwork::~CNetwork() {
    m_detail->Shutdown();
    debug("[network] shutdown complete\n");
}

void CNetwork::RefreshNetwork() {
    m_detail->RequestUpdate();
}

void CNetwork::DataCollection() {
    m_detail->RequestCollection();
}

void CNetwork::SupportInfoGenerate(const CSupportInfoGenerateParams&) {
    // No document generator yet: report the failure instead of pretending.
    CSupportInfoGenerateStatus status;
    status.setResultFailed();
    m_detail->AnswerAtOnce<CSupportInfoGenerateStatus, INetworkEvent::eSupportInfoGenerate>(status);
}

void CNetwork::AddRemoteAdapter(const CMACAddress& mac, const std::string&) {
    m_detail->DeviceNotFound<CAddRemoteAdapterStatus, INetworkEvent::eAddRemoteAdapter>(mac);
}

void CNetwork::AddRemoteAdapterCancel() {}

void CNetwork::RemoveAdapter(const CMACAddress& mac) {
    m_detail->DeviceNotFound<CRemoveAdapterStatus, INetworkEvent::eRemoveAdapter>(mac);
}

void CNetwork::ResetAdapterToFactoryDefaults(const CMACAddress& mac) {
    m_detail
        ->DeviceNotFound<CResetAdapterToFactoryDefaultsStatus, INetworkEvent::eResetAdapterToFactoryDefaults>(
            mac);
}

void CNetwork::IdentifyDevice(const CMACAddress& mac) {
    m_detail->DeviceNotFound<CIdentifyDeviceStatus, INetworkEvent::eIdentifyDevice>(mac);
}

void CNetwork::UseEncryptionPassword(const CMACAddress& mac, const std::string&) {
    m_detail->DeviceNotFound<CUseEncryptionPasswordStatus, INetworkEvent::eUseEncryptionPassword>(mac);
}

void CNetwork::UseEncryptionPasswords(const std::list<std::pair<CMACAddress, std::string>>&) {}

void CNetwork::SetNetworkPassword(const CMACAddress& mac, const std::string&) {
    m_detail->DeviceNotFound<CSetNetworkPasswordStatus, INetworkEvent::eSetNetworkPassword>(mac);
}

void CNetwork::SetAdapterName(const CMACAddress& mac, const std::string&) {
    m_detail->DeviceNotFound<CSetAdapterNameStatus, INetworkEvent::eSetAdapterName>(mac);
}

void CNetwork::SetIpConfig(const CMACAddress& mac, const std::string&, const std::string&) {
    m_detail->DeviceNotFound<CSetIpConfigStatus, INetworkEvent::eSetIpConfig>(mac);
}

void CNetwork::DisableLEDs(const CMACAddress& mac, bool) {
    m_detail->DeviceNotFound<CDisableLEDsStatus, INetworkEvent::eDisableLEDs>(mac);
}

void CNetwork::DisableStandby(const CMACAddress& mac, bool) {
    m_detail->DeviceNotFound<CDisableStandbyStatus, INetworkEvent::eDisableStandby>(mac);
}

void CNetwork::DisableTraffic(const CMACAddress& mac, bool) {
    m_detail->DeviceNotFound<CDisableTrafficStatus, INetworkEvent::eDisableTraffic>(mac);
}

void CNetwork::SetVDSLCompatibility(const CMACAddress& mac, int, const std::string&) {
    m_detail->DeviceNotFound<CSetVDSLCompatibilityStatus, INetworkEvent::eSetVDSLCompatibility>(mac);
}
