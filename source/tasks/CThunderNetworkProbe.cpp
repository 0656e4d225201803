/*
 * Broadcasts a network probe through the adapters of the packet interface and files the confirms
 * in a map keyed by the answering station. The base task gets the timing and calls for the
 * requests; nothing here ends it early, so answers gather until its time is up.
 */
#include "tasks/CThunderNetworkProbe.h"

#include "log/debug.h"
#include "tasks/CHomePlugAvDeviceTask.h"

namespace HomePlugAvTasks {

namespace {
const unsigned long cTimeout = 1500;
const unsigned long cInterval = 500;
} // namespace

using HomePlugAvMMEs::ThunderDiagnosticNetworkProbe::CConfirm;
using HomePlugAvMMEs::ThunderDiagnosticNetworkProbe::CRequest;

CThunderNetworkProbe::Response::Response(const CConfirm& confirm)
    : assocState(confirm.GetAssocState()), snid(confirm.GetSNID()), networks(confirm.GetNetworks()) {}

CThunderNetworkProbe::CThunderNetworkProbe(IPacketInterface& port)
    : HomePlugAvMMEs::CRequestResponseTask(cTimeout, cInterval), m_port(port) {}

void CThunderNetworkProbe::SendRequest() {
    debug("TX broadcast AV NetProbe Req\n");
    for (const CMACAddress& adapter : m_port.GetAdapters())
        m_port.SendPacket(adapter, CRequest(CMACAddress::Broadcast(), adapter, 0));
}

void CThunderNetworkProbe::OnThunderDiagnosticNetworkProbeConfirm(const CMACAddress&,
                                                                  const CConfirm& confirm) {
    const CMACAddress station = confirm.GetAddress();
    debug_outside("RX %s AV NetProbe Cnf\n", MacText(station).c_str());
    auto it = m_responses.find(station);
    // The lookup comes before the size check, so a station already in the map can still renew its
    // answer when the map is full.
    if (it != m_responses.end()) {
        it->second = Response(confirm);
    } else if (m_responses.size() < cMaxStations) {
        m_responses.emplace(station, Response(confirm));
    } else if (!m_capLogged) {
        // The flag keeps this to one log line per task, however many further stations answer.
        m_capLogged = true;
        debug_outside("NetProbe: more than %u stations answered, further ones dropped\n",
                      static_cast<unsigned>(cMaxStations));
    }
}

} // namespace HomePlugAvTasks
