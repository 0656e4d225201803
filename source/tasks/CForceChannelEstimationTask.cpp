/*
 * Turns monitor updates into a queue of links that have just dropped to a zero rate, and works
 * that queue off one link at a time. OnMonitorUpdate rebuilds the link table and Examine queues a
 * link when it changes to zero; Drumbeat then sends the frames of the front link, one step per
 * beat. The table is consulted again only before a sequence starts, so a sequence under way runs
 * to its end. m_queue and m_queued must change together, and m_step is 0 between sequences.
 */
#include "tasks/CForceChannelEstimationTask.h"

#include "log/debug.h"
#include "mme/ThunderNetworkMessages.h"
#include "tasks/CHomePlugAvDeviceTask.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

using HomePlugAvTasks::MacText;

namespace {

const unsigned long cIdleBeat = 1000;
const unsigned long cLoopbackBeat = 1000;
const unsigned long cFrameBeat = 100;
// Step 1 is the loopback request, step 2 the network information request, steps 3 to 12 the ten
// test frames and step 13 the second information request.
const int cLastStep = 13;
const size_t cLoopbackFrameSize = 1024;
const size_t cTestFrameSize = 1500;
const size_t cIpHeader = 20;
const size_t cIcmpHeader = 8;
const unsigned char cTypeOfService = 0x20;
const unsigned char cProtocolIcmp = 1;
const unsigned char cEchoRequest = 8;
const unsigned char cLoopbackParameter = 1;
const double cPantherZeroMark = 9.0;

const char cPattern[] = "vorlix Network Service ";
// Leaves out the terminating zero, so the copies in the payload follow each other without a gap.
const size_t cPatternLength = sizeof cPattern - 1;

bool IsHomePlugAv(CKwelDevice::teType type) {
    return type == CKwelDevice::eTypeThunder || type == CKwelDevice::eTypePanther;
}

// A Panther adapter reports a lost link with a coded rate of 9.
bool IsZeroRate(double txCodedRate, CKwelDevice::teType type) {
    return txCodedRate == 0.0 || (type == CKwelDevice::eTypePanther && txCodedRate == cPantherZeroMark);
}

} // namespace

bool operator<(const CForceChannelEstimationTask::channel& a, const CForceChannelEstimationTask::channel& b) {
    // All three addresses take part, so one link seen through two host interfaces makes two
    // separate entries.
    return std::tie(a.hostInterface, a.device, a.peer) < std::tie(b.hostInterface, b.device, b.peer);
}

CForceChannelEstimationTask::ChannelTestFrame::ChannelTestFrame(const CMACAddress& destination,
                                                                const CMACAddress& source, size_t size) {
    // Keeps the datagram between 28 and 1500 bytes: a size of 1500 leaves 1480 for ICMP, which is
    // its 8-byte header and the full 1472-byte payload.
    const size_t datagram = std::min(std::max(size, cIpHeader + cIcmpHeader), cTestFrameSize);
    const size_t icmp = datagram - cIpHeader;
    std::memset(static_cast<void*>(&m_data), 0, sizeof m_data);
    m_data.ip = Tarvo::IPHdr(destination, source, static_cast<unsigned short>(icmp), cTypeOfService,
                             cProtocolIcmp, 0, 0);
    m_data.icmpType = cEchoRequest;
    // Fills the whole payload whatever the size asked for; Size() decides how much of it is sent.
    for (size_t at = 0; at < sizeof m_data.payload; at += cPatternLength)
        std::memcpy(m_data.payload + at, cPattern, std::min(cPatternLength, sizeof m_data.payload - at));
    // The sum covers the type, the checksum field and the payload in use, so it has to come after
    // the fill and while the checksum field is still zero.
    const unsigned char* message = &m_data.icmpType;
    const uint16_t checksum = static_cast<uint16_t>(~Tarvo::IPHdr::Checksum(message, icmp, 0));
    std::memcpy(m_data.icmpChecksum, &checksum, sizeof checksum);
}

unsigned long CForceChannelEstimationTask::ChannelTestFrame::Size() const {
    // The total length is stored high byte first: bytes 0x05 and 0xDC give 1500, to which the
    // Ethernet header is added.
    return static_cast<unsigned long>(m_data.ip.totalLength[0] << 8 | m_data.ip.totalLength[1]) +
           sizeof(CMACHeader);
}

CForceChannelEstimationTask::CForceChannelEstimationTask(IPacketInterface& port) : m_port(port) {}

void CForceChannelEstimationTask::OnMonitorUpdate(const std::list<CKwelLocalDevice>& localDevices) {
    // Built from nothing at each update, so a link that is no longer reported drops out and
    // StillNeeded turns it down later.
    LinkTable fresh;
    std::vector<CMACAddress> known; // the local adapter and its remotes, sorted
    for (const CKwelLocalDevice& local : localDevices) {
        const CKwelLocalDevice::RemoteList& remotes = local.GetRemoteDevices();
        known.clear();
        known.push_back(local.GetAddress());
        for (const CKwelRemoteDevice& remote : remotes)
            known.push_back(remote.GetAddress());
        // The binary search below relies on this order.
        std::sort(known.begin(), known.end());
        for (const CKwelRemoteDevice& remote : remotes) {
            if (IsHomePlugAv(remote.GetType())) {
                for (const auto& entry : remote.GetRemoteRates()) {
                    const CMACAddress& peer = entry.first;
                    // Rates towards a station that is neither the local adapter nor one of its
                    // listed remotes are ignored.
                    if (!std::binary_search(known.begin(), known.end(), peer))
                        continue;
                    Examine(fresh, channel{local.GetNICAddress(), remote.GetAddress(), peer},
                            IsZeroRate(entry.second.GetTxCodedRate(), remote.GetType()), false);
                }
            }
            // The local adapter's own sending direction: the rate is held by the remote's entry,
            // but the local type decides which values mean zero.
            if (IsHomePlugAv(local.GetType()))
                Examine(fresh, channel{local.GetNICAddress(), local.GetAddress(), remote.GetAddress()},
                        IsZeroRate(remote.GetTxCodedRate(), local.GetType()), true);
        }
    }
    // Swapped only after the loops, because Examine compares each link with the table of the
    // previous update.
    m_links.swap(fresh);
}

// Queues a link on its change to zero, and a link absent from the previous table counts as
// changed. A link seen as zero, zero, rated, zero is queued at the first update and again at the
// fourth, unless its first entry is still waiting.
void CForceChannelEstimationTask::Examine(LinkTable& fresh, const channel& link, bool zero, bool local) {
    fresh[link] = !zero;
    if (!zero)
        return;
    const auto previous = m_links.find(link);
    if (previous != m_links.end() && !previous->second)
        return; // still at zero: queued when it got there
    if (m_queued.count(link) != 0)
        return; // back at zero before its sequence ran: it is waiting already
    if (m_queue.size() >= cMaxQueue) {
        if (!m_queueFullLogged)
            debug("[channelestimation] queue full, further links not queued\n");
        // Keeps the message to one until StartSequence finds the queue empty and clears the flag.
        m_queueFullLogged = true;
        return;
    }
    debug("[channelestimation] force channel estimation for %s %s @ %s > %s\n", local ? "L" : "R",
          MacText(link.hostInterface).c_str(), MacText(link.device).c_str(), MacText(link.peer).c_str());
    m_queue.emplace_back(local, link);
    m_queued.insert(link);
}

bool CForceChannelEstimationTask::StillNeeded(const channel& link) const {
    const auto it = m_links.find(link);
    return it != m_links.end() && !it->second;
}

// Step 1 returns before the queue is read, since StartSequence may leave it empty. From step 2 on
// the front entry is certain to exist, because updates only append and EndSequence alone removes
// it.
unsigned long CForceChannelEstimationTask::Drumbeat() {
    ++m_step;
    if (m_step == 1)
        return StartSequence();
    const QueueEntry& front = m_queue.front();
    const channel& link = front.second;
    if (m_step == 2) {
        SendNetworkInfo(link);
        // The sequence of a remote adapter ends here, after two beats; only a local one goes on to
        // the test frames.
        if (!front.first)
            EndSequence();
        return cFrameBeat;
    }
    if (m_step < cLastStep) {
        debug("[channelestimation] TX %s ChannelTestFrame\n", MacText(link.peer).c_str());
        m_port.SendPacket(link.hostInterface,
                          ChannelTestFrame(link.peer, link.hostInterface, cTestFrameSize));
        return cFrameBeat;
    }
    SendNetworkInfo(link);
    // Destroys the entry that link refers to, so link must not be used after this.
    EndSequence();
    return cFrameBeat;
}

unsigned long CForceChannelEstimationTask::StartSequence() {
    // Links that regained a rate or vanished while waiting are dropped within the same beat, until
    // one still at zero is found.
    while (!m_queue.empty() && !StillNeeded(m_queue.front().second)) {
        const QueueEntry& front = m_queue.front();
        debug("[channelestimation] channel estimation for %s %s @ %s > %s not needed anymore\n",
              front.first ? "L" : "R", MacText(front.second.hostInterface).c_str(),
              MacText(front.second.device).c_str(), MacText(front.second.peer).c_str());
        PopFront();
    }
    if (m_queue.empty()) {
        // Undoes the step Drumbeat has just counted, so the next beat is step 1 again and looks at
        // the queue afresh.
        m_step = 0;
        m_queueFullLogged = false;
        return cIdleBeat;
    }
    const channel& link = m_queue.front().second;
    debug("[channelestimation] TX %s AV FrameLoopback Req (Peer %s)\n", MacText(link.device).c_str(),
          MacText(link.peer).c_str());
    // This frame travels inside the request and names the adapter as its source, whereas the later
    // test frames come from the host interface.
    const ChannelTestFrame frame(link.peer, link.device, cLoopbackFrameSize);
    m_port.SendPacket(link.hostInterface, HomePlugAvMMEs::ThunderFrameLoopback::CRequest(
                                              link.device, link.hostInterface, cLoopbackParameter, frame));
    return cLoopbackBeat;
}

void CForceChannelEstimationTask::SendNetworkInfo(const channel& link) {
    debug("[channelestimation] TX %s Thunder NetworkInfo\n", MacText(link.device).c_str());
    m_port.SendPacket(link.hostInterface,
                      HomePlugAvMMEs::ThunderNetworkInfo::CRequest(link.device, link.hostInterface));
}

void CForceChannelEstimationTask::EndSequence() {
    PopFront();
    m_step = 0;
}

void CForceChannelEstimationTask::PopFront() {
    // Must come before the pop, as the key is read from the entry being removed.
    m_queued.erase(m_queue.front().second);
    m_queue.pop_front();
}
