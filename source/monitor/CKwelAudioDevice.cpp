/*
 * Builds a value from seven fields and compares two such values field by field, so one audio
 * device heard on two host NICs gives two unequal values.
 */
#include "monitor/CKwelAudioDevice.h"

// The two MAC addresses share a type, so a call that swaps them still compiles.
CKwelAudioDevice::CKwelAudioDevice(const CMACAddress& nicAddress, const CMACAddress& address,
                                   uint32_t ipv4Address, teType type, uint8_t channel,
                                   const std::string& webUrl, const std::string& streamUrl)
    : m_nicAddress(nicAddress), m_address(address), m_ipv4Address(ipv4Address), m_type(type),
      m_channel(channel), m_webUrl(webUrl), m_streamUrl(streamUrl) {}

bool operator==(const CKwelAudioDevice& a, const CKwelAudioDevice& b) {
    return a.m_nicAddress == b.m_nicAddress && a.m_address == b.m_address &&
           a.m_ipv4Address == b.m_ipv4Address && a.m_type == b.m_type && a.m_channel == b.m_channel &&
           a.m_webUrl == b.m_webUrl && a.m_streamUrl == b.m_streamUrl;
}
