#pragma once

#include "mme/InitFromPacket.h"
#include "packet/CMACAddress.h"
#include "packet/CMACHeader.h"
#include "packet/IPacket.h"

#include <cstdint>
#include <string>

// The discovery protocol of streaming audio adapters: IPv4/UDP datagrams to and from port
// 15472, built and parsed on the raw Ethernet port without the host's IP stack. Records
// are frames from the Ethernet header on; multi-byte fields are big-endian.
namespace Tarvo {

const unsigned short cEtherTypeIPv4 = 0x0800;
const unsigned char cProtocolUdp = 17;
const unsigned short cTarvoPort = 15472;
extern const unsigned char cTarvoMagic[3];
const unsigned char cTarvoVersion = 1;
const unsigned char cTypeHello = 0;
const unsigned char cTypeWhoIsThere = 1;

#pragma pack(push, 1)

struct IPHdr {
    CMACHeader eth;
    unsigned char versionAndLength; // 0x45
    unsigned char typeOfService;
    unsigned char totalLength[2];
    unsigned char identification[2];
    unsigned char fragment[2];
    unsigned char timeToLive;
    unsigned char protocol;
    unsigned char checksum[2];
    unsigned char source[4];
    unsigned char destination[4];

    IPHdr();
    // The addresses are 32-bit values already in network order, copied unchanged.
    IPHdr(const CMACAddress& destinationMac, const CMACAddress& sourceMac, unsigned short payloadLength,
          unsigned char typeOfService, unsigned char protocol, uint32_t destinationIp, uint32_t sourceIp);

    // Internet checksum sum (RFC 1071) of 16-bit words in memory order added to `start`;
    // stored checksums are its complement, in memory order.
    static uint16_t Checksum(const void* data, size_t length, uint32_t start);
    static unsigned Len(const IPHdr& header) { return (header.versionAndLength & 0x0F) * 4u; }
    static unsigned Ver(const IPHdr& header) { return header.versionAndLength >> 4; }

    // An unfragmented IPv4 datagram without options, all of it present, with a correct
    // header checksum and this protocol.
    static bool IsValid(const IPacket& packet, unsigned char protocol);
};

struct UDPHdr {
    IPHdr ip;
    unsigned char sourcePort[2];
    unsigned char destinationPort[2];
    unsigned char length[2];
    unsigned char checksum[2];

    UDPHdr();
    UDPHdr(const CMACAddress& destinationMac, const CMACAddress& sourceMac, unsigned short payloadLength,
           unsigned short destinationPort, unsigned short sourcePort, uint32_t destinationIp,
           uint32_t sourceIp);

    // Fills the checksum over the pseudo-header and the datagram; the payload must follow
    // this header in memory.
    void UpdateChecksum();

    // After IPHdr::IsValid: a datagram to this port whose checksum is absent or correct.
    static bool IsValid(const IPacket& packet, unsigned short destinationPort);
    // The UDP length bytes must follow the header in memory.
    static bool IsChecksumValid(const UDPHdr& header);
};

struct TarvoHdr {
    UDPHdr udp;
    unsigned char magic[3];
    unsigned char version;
    unsigned char type;

    TarvoHdr();
    TarvoHdr(const CMACAddress& destinationMac, const CMACAddress& sourceMac, unsigned short payloadLength,
             uint32_t destinationIp, uint32_t sourceIp, unsigned char type);

    static bool IsValid(const IPacket& packet, unsigned char type);
};

struct TarvoHelloData {
    TarvoHdr hdr;
    unsigned char server;
    unsigned char channel;
    unsigned char unused1[8];
    unsigned char streamingPort[2];
    unsigned char unused2[6];
    unsigned char fileNameLength[2];
    unsigned char fileName[1433];
};

#pragma pack(pop)

static_assert(sizeof(IPHdr) == 34, "IPv4 header record is 34 bytes");
static_assert(sizeof(UDPHdr) == 42, "UDP header record is 42 bytes");
static_assert(sizeof(TarvoHdr) == 47, "discovery header record is 47 bytes");
static_assert(sizeof(TarvoHelloData) == 1500, "Hello record is 1500 bytes");

// The discovery request; sent to FF:FF:FF:FF:FF:FF and 255.255.255.255 from 0.0.0.0.
class CWhoIsThere : public IPacket {
public:
    CWhoIsThere(const CMACAddress& destinationMac, const CMACAddress& sourceMac, uint32_t destinationIp,
                uint32_t sourceIp);
    const unsigned char* Data() const override { return reinterpret_cast<const unsigned char*>(&m_data); }
    unsigned long Size() const override { return sizeof m_data; }

private:
    TarvoHdr m_data;
};

// An adapter's answer.
class CHello {
public:
    explicit CHello(const IPacket& packet);
    CHello(const CHello&) = delete;
    CHello& operator=(const CHello&) = delete;

    static bool IsValid(const IPacket& packet);

    CMACAddress GetAddress() const { return m_data.hdr.udp.ip.eth.Source(); }
    // The adapter's IPv4 address as stored (network order).
    uint32_t GetIpAddress() const;
    bool IsServer() const { return m_data.server != 0; }
    unsigned char GetChannel() const { return m_data.channel; }
    unsigned short GetStreamingPort() const;
    std::string GetStreamingFileName() const;

private:
    TarvoHelloData m_data;
};

} // namespace Tarvo
