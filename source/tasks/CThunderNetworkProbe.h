#pragma once

#include "mme/HomePlugAvRequestResponseHelper.h"
#include "mme/ThunderDiagnosticMessages.h"
#include "packet/IPacketInterface.h"

#include <cstddef>
#include <list>
#include <map>

namespace HomePlugAvTasks {

// Broadcasts the diagnostic network probe from every host interface, three times 500 ms
// apart, and collects per answering station its association state, its short network
// identifier and the powerline networks it hears. The probe never reports success: its
// owner reads the answers once it is complete (1500 ms after the first beat).
class CThunderNetworkProbe : public HomePlugAvMMEs::CRequestResponseTask {
public:
    // What one station answered.
    struct Response {
        Response() = default;
        explicit Response(const HomePlugAvMMEs::ThunderDiagnosticNetworkProbe::CConfirm& confirm);

        unsigned char assocState = 0; // 0 unassociated, 1 associated, 2 authenticated
        unsigned char snid = 0;
        std::list<HomePlugAvMMEs::ThunderDiagnosticNetworkProbe::NetworkInfo> networks;
    };
    typedef std::map<CMACAddress, Response> ResponseMap;

    // Stations beyond this many are not taken: a home network has far fewer, and the
    // answers of a flood of invented senders must not grow without bound.
    static constexpr size_t cMaxStations = 1024;

    explicit CThunderNetworkProbe(IPacketInterface& port);

    // Keyed by the answering station; a later answer of a station replaces its earlier one.
    const ResponseMap& GetResponses() const { return m_responses; }

private:
    void SendRequest() override;
    void OnThunderDiagnosticNetworkProbeConfirm(
        const CMACAddress& adapter,
        const HomePlugAvMMEs::ThunderDiagnosticNetworkProbe::CConfirm& confirm) override;

    IPacketInterface& m_port;
    ResponseMap m_responses;
    bool m_capLogged = false;
};

} // namespace HomePlugAvTasks
