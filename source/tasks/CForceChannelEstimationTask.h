#pragma once

#include "mme/TarvoMessages.h"
#include "monitor/CKwelLocalDevice.h"
#include "packet/IPacket.h"
#include "packet/IPacketInterface.h"
#include "packet/IPacketReceiver.h"
#include "packet/IPacketTask.h"

#include <cstddef>
#include <deque>
#include <list>
#include <map>
#include <set>
#include <utility>

// Makes HomePlug AV links whose coded transmit rate has dropped to zero estimate their
// channel again: the transmitting adapter is asked to send a test frame to its peer
// (frame loopback) and for its network information; for an adapter attached to the host,
// ten full-size test frames follow from the host to the peer and a second network
// information request. Nothing is awaited: the monitor takes the answers like any others.
// Fed with the monitor's local devices at every change; never completes.
class CForceChannelEstimationTask : public IPacketTask, public IPacketReceiver {
public:
    // One direction of a link, as seen through one host interface.
    struct channel {
        CMACAddress hostInterface;
        CMACAddress device; // transmits
        CMACAddress peer;   // receives
        friend bool operator<(const channel& a, const channel& b);
    };

#pragma pack(push, 1)
    // An Ethernet frame with an IPv4 ICMP echo request (0.0.0.0 to 0.0.0.0) filled with a
    // repeated text.
    struct ChannelTestData {
        Tarvo::IPHdr ip;
        unsigned char icmpType;
        unsigned char icmpCode;
        unsigned char icmpChecksum[2];
        unsigned char identifier[2];
        unsigned char sequence[2];
        unsigned char payload[1472];
    };
#pragma pack(pop)
    static_assert(sizeof(ChannelTestData) == 1514, "a test frame fills a whole Ethernet frame");

    // A test frame whose IPv4 datagram is `size` bytes long (28 to 1500; sizes outside are
    // taken as the nearest of those).
    class ChannelTestFrame : public IPacket {
    public:
        ChannelTestFrame(const CMACAddress& destination, const CMACAddress& source, size_t size);
        const unsigned char* Data() const override { return reinterpret_cast<const unsigned char*>(&m_data); }
        unsigned long Size() const override;

    private:
        ChannelTestData m_data;
    };

    // Queued links beyond this many are dropped. A link stands at most once in the queue
    // (one flapping faster than its sequences run does not grow it); this bounds the
    // number of different links waiting.
    static constexpr size_t cMaxQueue = 1024;

    explicit CForceChannelEstimationTask(IPacketInterface& port);

    // Examines every link of the Thunder and Panther adapters in the list and queues those
    // newly found at zero that are not queued yet. Each link costs a logarithmic lookup.
    void OnMonitorUpdate(const std::list<CKwelLocalDevice>& localDevices);

    IPacketReceiver& GetReceiver() override {
        return *this;
    }
    unsigned long Drumbeat() override;
    bool Complete() override {
        return false;
    }
    bool Successful() override {
        return false;
    }
    bool PacketIndication(const CMACAddress&, const IPacket&) override {
        return false;
    }

private:
    typedef std::map<channel, bool> LinkTable;   // true: the link has a rate
    typedef std::pair<bool, channel> QueueEntry; // true: the device is a local adapter

    void Examine(LinkTable& fresh, const channel& link, bool zero, bool local);
    bool StillNeeded(const channel& link) const;
    void PopFront();
    unsigned long StartSequence();
    void SendNetworkInfo(const channel& link);
    void EndSequence();

    IPacketInterface& m_port;
    int m_step = 0;
    LinkTable m_links;
    std::deque<QueueEntry> m_queue;
    std::set<channel> m_queued; // the links in the queue
    bool m_queueFullLogged = false;
};
