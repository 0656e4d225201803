#pragma once

#include "mme/KwelDeviceType.h"
#include "packet/CMACAddress.h"

#include <cstdint>

class CKwelMonitor;

// The base of every powerline device value: the device's MAC address, its chip family
// and how it is reached. A plain copyable value; the monitor fills the fields of the
// derived values directly.
class CKwelDevice : public KwelDeviceType {
public:
    enum teTopology : int32_t {
        eTopologyUnknown = 0,
        eTopologyLocal = 1,
        eTopologyRemote = 2,
    };

    // The state of an adapter's Ethernet port; (0, 0, 0) when nothing is known.
    struct EthState {
        enum teLink : int32_t { eLinkUnknown = 0, eLinkDown = 1, eLinkUp = 2 };
        // The value is the speed in Mbit/s.
        enum teSpeed : int32_t { eSpeedUnknown = 0, eSpeed10 = 10, eSpeed100 = 100, eSpeed1000 = 1000 };
        enum teDuplex : int32_t { eDuplexUnknown = 0, eDuplexHalf = 1, eDuplexFull = 2 };

        EthState(teLink link = eLinkUnknown, teSpeed speed = eSpeedUnknown, teDuplex duplex = eDuplexUnknown)
            : link(link), speed(speed), duplex(duplex) {}

        teLink link;
        teSpeed speed;
        teDuplex duplex;

        friend bool operator==(const EthState& a, const EthState& b) {
            return a.link == b.link && a.speed == b.speed && a.duplex == b.duplex;
        }
        friend bool operator!=(const EthState& a, const EthState& b) { return !(a == b); }
    };

    CKwelDevice() : m_address(CMACAddress::Null()) {}
    CKwelDevice(const CMACAddress& address, teType type, teTopology topology)
        : m_address(address), m_type(type), m_topology(topology) {}

    const CMACAddress& GetAddress() const { return m_address; }
    teType GetType() const { return m_type; }

    friend bool operator==(const CKwelDevice& a, const CKwelDevice& b) {
        return a.m_address == b.m_address && a.m_type == b.m_type && a.m_topology == b.m_topology;
    }
    friend bool operator!=(const CKwelDevice& a, const CKwelDevice& b) { return !(a == b); }

private:
    friend class CKwelMonitor;

    CMACAddress m_address;
    teType m_type = eTypeUnknown;
    teTopology m_topology = eTopologyUnknown;
};
