/*
 * Runs the network layer in process for tests and keeps what it reports. The layer calls Notify,
 * which turns an event into a Record and appends it under a mutex, while test threads poll copies
 * of that list through the wait methods. Start builds the layer on the fixture's port, clock and
 * sink, and it has to come before Locked, WaitLocked and AwaitPass, which work on the running
 * layer.
 */
#include "LayerFixture.h"

#include "messages/CCountedOperationStatus.h"
#include "messages/CDeviceOperationStatus.h"
#include "messages/CNetworkUpdate.h"
#include "messages/XmlMessageBody.h"
#include "support/WaitUntil.h"

#include <thread>

namespace nettest {

void CRecordingSink::Notify(const INetworkEvent& event) {
    // The hook runs without m_mutex held, so a test may block in it or call Records() from it.
    if (during)
        during(event);
    Record record{
        event.GetType(), m_clock.Now(), "", {}, std::this_thread::get_id(), CMACAddress::Null(), ""};
    if (event.GetXmlMessage().getPayload())
        record.body = SaveXmlMessageBody(event.GetXmlMessage());
    if (auto update = event.GetXmlMessage().getMessage<CNetworkUpdate>())
        record.devices = update->localDeviceList;
    if (auto status = event.GetXmlMessage().getMessage<CDeviceOperationStatus>()) {
        record.mac = status->getMACAddress();
        record.outcome = status->getStatus() + " " + status->getResult();
    } else if (auto counted = event.GetXmlMessage().getMessage<CCountedOperationStatus>()) {
        record.mac = counted->getMACAddress();
        // A counted status reads total/success/failed: two adapters that both succeeded give
        // "complete 2/2/0".
        record.outcome = counted->getStatus() + " " + std::to_string(counted->getTotalCount()) + "/" +
                         std::to_string(counted->getSuccessCount()) + "/" +
                         std::to_string(counted->getFailedCount());
    }
    // Taken after the XML conversion, so readers wait for no more than the append.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.push_back(std::move(record));
}

std::vector<CRecordingSink::Record> CRecordingSink::Records() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
}

std::vector<CRecordingSink::Record> CRecordingSink::Of(INetworkEvent::Type type) const {
    std::vector<Record> matching;
    // The loop walks a copy, so moving records out of it leaves m_records intact.
    for (Record& record : Records())
        if (record.type == type)
            matching.push_back(std::move(record));
    return matching;
}

bool CRecordingSink::WaitFor(const std::function<bool(const std::vector<Record>&)>& done,
                             std::chrono::milliseconds limit) const {
    return vxtest::WaitUntil([&] { return done(Records()); }, limit, std::chrono::milliseconds(2));
}

bool CRecordingSink::WaitForMore(INetworkEvent::Type type, size_t count,
                                 std::chrono::milliseconds limit) const {
    return WaitFor(
        [&](const std::vector<Record>& records) {
            size_t seen = 0;
            for (const Record& record : records)
                seen += record.type == type;
            // Strictly more: a test passes the count it saw earlier, and one further event ends
            // the wait.
            return seen > count;
        },
        limit);
}

CNetwork::Detail::Options LayerFixture::QuietOptions() {
    CNetwork::Detail::Options options;
    options.ipDeviceMonitor = nullptr;
    options.gateways = [](const std::atomic<bool>&) { return std::vector<std::string>(); };
    return options;
}

void LayerFixture::Start(CNetwork::Detail::Options options) {
    layer = std::make_shared<CNetwork::Detail>(sink, "", port, clock.AsFunction(), std::move(options));
}

void LayerFixture::AwaitPass() {
    // The worker may be between its locked part and its wait: the second receive after
    // now follows a whole pass.
    const uint64_t receives = port.Receives();
    // StopReceiving is repeated in each poll because one call wakes the worker for at most one
    // receive; with 7 receives at the start, the wait ends at 9.
    vxtest::WaitUntil([&] {
        port.StopReceiving();
        return port.Receives() >= receives + 2;
    });
}

bool LayerFixture::WaitLocked(const std::function<bool(CNetwork::Detail&)>& done,
                              std::chrono::milliseconds limit) {
    // The lock is taken anew for each poll and released in between, so the worker can make
    // progress.
    return vxtest::WaitUntil([&] { return Locked(done); }, limit, std::chrono::milliseconds(2));
}

// The result points into the caller's list and is valid as long as that list lives unchanged.
const CDevice* FindInTree(const std::list<CLocalDevice>& tree, const CMACAddress& mac) {
    for (const CLocalDevice& local : tree) {
        if (local.macAddress == mac)
            return &local;
        for (const CRemoteDevice& remote : local.remotes)
            if (remote.macAddress == mac)
                return &remote;
    }
    return nullptr;
}

} // namespace nettest
