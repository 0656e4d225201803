/*
 * Sets up and tears down the monitor and gives access to its NIC entries and device passwords. The
 * shorter constructors delegate to the longest, which checks timings, caps and registers before it
 * hooks the selected families' dispatchers and the monitor itself into the receiver. The packet
 * interface and the observer are held by reference and must outlive the monitor.
 */
#include "monitor/CKwelMonitor.h"

#include <stdexcept>

namespace {

void CheckTimings(uint64_t period, uint64_t pace) {
    if (period == 0)
        throw std::invalid_argument("monitor timings: period must be above 0");
    // With a period of 1000, a pace of 4000 makes the pacing divisor 4 x 1000 / 4000 = 1; 4001
    // would round it down to 0.
    if (pace == 0 || pace > 4 * period)
        throw std::invalid_argument("monitor timings: pace must be above 0 and at most four periods");
}

void CheckLimits(const CKwelMonitor::Limits& limits) {
    if (limits.locals == 0 || limits.nodes == 0 || limits.remotes == 0 || limits.stationRates == 0 ||
        limits.rates == 0 || limits.audioDevices == 0 || limits.bridged == 0)
        throw std::invalid_argument("monitor limits: every cap must be above 0");
}

} // namespace

CKwelMonitor::Timings::Timings(uint64_t period, uint64_t pace) : period(period), pace(pace) {
    CheckTimings(period, pace);
}

CKwelMonitor::CKwelMonitor(IPacketInterface& packetInterface, IKwelMonitorObserver& observer, Mode mode,
                           const Timings& timings, const CMACAddress& ownMac, PasswordMap passwords)
    : CKwelMonitor(packetInterface, observer, mode, timings, ownMac, std::move(passwords), Limits()) {}

// With the default caps the monitor's own registers are sized for 4 x (16 + 256 + 64) = 1344
// stations.
CKwelMonitor::CKwelMonitor(IPacketInterface& packetInterface, IKwelMonitorObserver& observer, Mode mode,
                           const Timings& timings, const CMACAddress& ownMac, PasswordMap passwords,
                           const Limits& limits)
    : CKwelMonitor(
          packetInterface, observer, mode, timings, ownMac, std::move(passwords), limits,
          std::make_shared<CStationRanks>(limits.Ranks(), std::make_shared<util::CStandingClock>())) {}

CKwelMonitor::CKwelMonitor(IPacketInterface& packetInterface, IKwelMonitorObserver& observer, Mode mode,
                           const Timings& timings, const CMACAddress& ownMac, PasswordMap passwords,
                           const Limits& limits, std::shared_ptr<CStationRanks> ranks)
    : m_mode(mode), m_timings(timings), m_limits(limits), m_packetInterface(packetInterface),
      m_observer(observer), m_ownMac(ownMac), m_passwords(std::move(passwords)), m_ranks(std::move(ranks)),
      m_standingRun(m_ranks ? m_ranks->Clock() : nullptr) {
    // The fields are public: check again what Timings checked when it was made.
    CheckTimings(m_timings.period, m_timings.pace);
    CheckLimits(m_limits);
    // The initialiser list tests m_ranks before asking it for its clock, so null reaches this
    // throw instead of being dereferenced.
    if (!m_ranks)
        throw std::invalid_argument("monitor: no registers of standing");
    if (mode & (eHomePlug10 | eTurbo))
        m_receiver.AddDispatcher(static_cast<HomePlugMMEs::CDispatcher&>(*this));
    // eSpirit matches here and again below, so a G.hn monitor registers two dispatchers.
    if (mode & (eThunder | eGigle | eSpirit))
        m_receiver.AddDispatcher(static_cast<HomePlugAvMMEs::CDispatcher&>(*this));
    if (mode & eSpirit)
        m_receiver.AddDispatcher(static_cast<GhnMMs::CDispatcher&>(*this));
    if (mode & eTarvo)
        m_receiver.AddDispatcher(static_cast<Tarvo::CDispatcher&>(*this));
    m_receiver.AddWaiter(*this);
}

CKwelMonitor::~CKwelMonitor() {
    // No increment: RemoveAdapter returns the iterator to go on with.
    for (auto it = m_adapters.begin(); it != m_adapters.end();)
        it = RemoveAdapter(it);
}

bool CKwelMonitor::OnUpdate() {
    return m_observer.OnUpdate();
}

void CKwelMonitor::SetDevicePassword(const CMACAddress& device, const util::CSecureText& password) {
    m_passwords[device] = password;
}

// Replaces the whole map: a device missing from the new one loses its stored password, and so does
// the null MAC entry.
void CKwelMonitor::SetDevicePasswords(const PasswordMap& passwords) {
    m_passwords = passwords;
}

// Map entries stay in place, so the pointer holds until this NIC's entry is erased; an unknown NIC
// gives null.
CKwelMonitor::Adapter* CKwelMonitor::FindAdapter(const CMACAddress& nic) {
    auto it = m_adapters.find(nic);
    return it == m_adapters.end() ? nullptr : &*it;
}
