#pragma once

#include "packet/CMACAddress.h"

#include <cstdint>
#include <string>

class CKwelMonitor;

// A streaming-audio device that answered the discovery on one host NIC.
class CKwelAudioDevice {
public:
    enum teType : int32_t {
        eTypeClient = 0, // serves no stream
        eTypeServer = 1,
    };

    CKwelAudioDevice(const CMACAddress& nicAddress, const CMACAddress& address, uint32_t ipv4Address,
                     teType type, uint8_t channel, const std::string& webUrl, const std::string& streamUrl);

    const CMACAddress& GetAddress() const { return m_address; }
    const CMACAddress& GetNICAddress() const { return m_nicAddress; }
    uint32_t GetIPv4Address() const { return m_ipv4Address; }
    teType GetType() const { return m_type; }
    uint8_t GetChannel() const { return m_channel; }
    const std::string& GetWebUrl() const { return m_webUrl; }
    const std::string& GetStreamUrl() const { return m_streamUrl; }

    friend bool operator==(const CKwelAudioDevice& a, const CKwelAudioDevice& b);
    friend bool operator!=(const CKwelAudioDevice& a, const CKwelAudioDevice& b) { return !(a == b); }

private:
    friend class CKwelMonitor;

    CMACAddress m_nicAddress;
    CMACAddress m_address;
    uint32_t m_ipv4Address; // the four bytes as they stand in the frame
    teType m_type;
    uint8_t m_channel;
    std::string m_webUrl;
    std::string m_streamUrl; // empty for a device that serves no stream
};
