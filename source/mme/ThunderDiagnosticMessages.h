/*
 * Defines packed records and thin classes for diagnostic vendor messages, in two styles. Messages
 * that are used have named fields and getters, whereas those that only need recognising share the
 * opaque templates, which fix a type, a record size and a minimum frame size. As with the device
 * messages, a packet is tested with the static IsValid before an object is built from it. Messages
 * with counted lists declare their own IsValid, because their minimum depends on the content of
 * the frame.
 */
#pragma once

#include "mme/ThunderDeviceMessages.h"

#include <list>
#include <vector>

// Vendor messages of the Thunder and Panther chips for diagnostics and small actions: the
// network probe (which powerline networks a chip hears), the user-event output switch, the
// access-level raise, and confirms that are recognised but never requested.
namespace HomePlugAvMMEs {

namespace ThunderDiagnosticNetworkProbe {

const unsigned short cRequestType = 0xA0B4;
const unsigned short cConfirmType = 0xA0B5;
// Fifty entries of 29 bytes after the 24 fixed bytes make the record 1474 bytes, which fits an
// Ethernet frame.
const unsigned long cMaxNetworks = 50;

#pragma pack(push, 1)
struct ReqData {
    MmeVSHdr hdr;
    unsigned char value;
};
// Packing matters here: beaconOffset starts at the odd offset 11, and entries follow one another
// every 29 bytes. IsValid multiplies the count by this size.
struct NetData {
    unsigned char nid[7];
    unsigned char snid;
    unsigned char hybridMode;
    unsigned char numBeaconSlots;
    unsigned char coordinatingStatus;
    LE16 beaconOffset; // time units of 10.24 microseconds
    unsigned char ccoAddress[6];
    LE16 estimatedAvgPhyRate;
    unsigned char numGoodAssocAuth;
    unsigned char numBadCouldNotAssoc;
    unsigned char numBadAssocFailure;
    unsigned char numBadCouldNotAuth;
    unsigned char numLeave;
    unsigned char unused[3];
};
struct CnfData {
    MmeVSHdr hdr;
    unsigned char unused;
    unsigned char assocState;
    unsigned char snid;
    // Comes from the frame and can be as high as 255, more than the array holds, so it must not be
    // used as a loop limit without a cap.
    unsigned char count;
    NetData networks[cMaxNetworks];
};
#pragma pack(pop)

// One network heard by the chip (a copy of its record).
class NetworkInfo {
public:
    // The entry is copied, so a NetworkInfo stays usable after the confirm it came from is gone.
    explicit NetworkInfo(const NetData& data) : m_data(data) {}
    // The result has 7 bytes even when some of them are zero.
    ByteString GetNID() const { return ByteString(m_data.nid, sizeof m_data.nid); }
    unsigned char GetSNID() const { return m_data.snid; }
    unsigned char GetHybridMode() const { return m_data.hybridMode; }
    unsigned char GetNumBeaconSlots() const { return m_data.numBeaconSlots; }
    unsigned char GetCoordinatingStatus() const { return m_data.coordinatingStatus; }
    unsigned short GetBeaconOffsetTimeUnits() const { return m_data.beaconOffset; }
    // 1000 units give 10240 microseconds; the largest 16-bit value, 65535, gives 671078.4.
    double GetBeaconOffsetMicroSeconds() const { return m_data.beaconOffset.Get() * 10.24; }
    CMACAddress GetCCoAddress() const { return CMACAddress(m_data.ccoAddress); }
    unsigned short GetEstimatedAvgPhyRate() const { return m_data.estimatedAvgPhyRate; }
    unsigned char GetNumGoodAssocAuth() const { return m_data.numGoodAssocAuth; }
    unsigned char GetNumBadCouldNotAssoc() const { return m_data.numBadCouldNotAssoc; }
    unsigned char GetNumBadAssocFailure() const { return m_data.numBadAssocFailure; }
    unsigned char GetNumBadCouldNotAuth() const { return m_data.numBadCouldNotAuth; }
    unsigned char GetNumLeave() const { return m_data.numLeave; }

private:
    NetData m_data;
};

class CRequest : public TRequestRecord<ReqData> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned char value);
};

// Derives from TReceiveRecord and not from TVendorConfirm because the byte after the vendor header
// is not a status in this message.
class CConfirm : public TReceiveRecord<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TReceiveRecord(packet) {}
    unsigned char GetAssocState() const { return m_record.assocState; }
    unsigned char GetSNID() const { return m_record.snid; }
    // In frame order; at most 50.
    std::list<NetworkInfo> GetNetworks() const;
};

} // namespace ThunderDiagnosticNetworkProbe

namespace ThunderGPIOStateChange {

const unsigned short cRequestType = 0xA0BC;
const unsigned short cConfirmType = 0xA0BD;
const unsigned short cIndicationType = 0xA0BE;
// Fills the record up to 26 + 367 * 4 = 1494 bytes. The one-byte count can announce no more than
// 255 of these places.
const unsigned long cMaxEvents = 367;

#pragma pack(push, 1)
struct ReqData {
    MmeVSHdr hdr;
    unsigned char first;
    unsigned char second;
    LE32 reserved;
};
struct EventData {
    LE16 values[2];
};
struct CnfData {
    MmeVSHdr hdr;
    unsigned char status;
    unsigned char unused[4];
    unsigned char count;
    EventData events[cMaxEvents];
};
// The indication has the same layout as the confirm, which is why IsValidEventFrame serves both
// and takes the message type as a parameter.
typedef CnfData IndData;
#pragma pack(pop)

// The frame holds the announced event records.
bool IsValidEventFrame(const IPacket& packet, unsigned short mmtype);

class CRequest : public TRequestRecord<ReqData> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned char first,
             unsigned char second);
};

class CConfirm : public TVendorConfirm<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TVendorConfirm(packet) {}
};

// Shares the confirm's layout but not its base class, so the first byte after the header is not
// offered as a status.
class CRxIndication : public TReceiveRecord<IndData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CRxIndication(const IPacket& packet) : TReceiveRecord(packet) {}
};

} // namespace ThunderGPIOStateChange

namespace ThunderAccessLevelControl {

const unsigned short cRequestType = 0xA148;
const unsigned short cConfirmType = 0xA149;
const unsigned long cCredentialLength = 16;

#pragma pack(push, 1)
// The mixed one- and two-byte fields leave credentialLength at offset 30 and the credential at 32,
// for 48 bytes in total. The constructor sets both one-fields to 1.
struct ReqData {
    MmeVSHdr hdr;
    LE32 reserved1;
    unsigned char one1;
    LE16 reserved2;
    unsigned char one2;
    LE16 reserved3;
    LE16 credentialLength;
    unsigned char credential[cCredentialLength];
};
struct CnfData {
    MmeVSHdr hdr;
    unsigned char unused[2];
    // A 16-bit code at offset 22, after two bytes that are not read; zero means success.
    LE16 result;
};
#pragma pack(pop)

// Carries a credential: never logged, and its bytes are wiped when it goes.
class CRequest : public TRequestRecord<ReqData> {
public:
    // Copies 16 bytes from credential, so the caller keeps its own buffer and remains responsible
    // for wiping it.
    CRequest(const CMACAddress& destination, const CMACAddress& source, const unsigned char* credential);
    // Overrides a virtual destructor, so the credential is also wiped when the request is deleted
    // through a pointer to its base.
    ~CRequest() override;
    // Each copy holds the credential and wipes its own bytes. Since copying and the destructor are
    // declared, no move is generated: moving a request copies it, and the source keeps its bytes
    // until it is destroyed.
    CRequest(const CRequest&) = default;
    CRequest& operator=(const CRequest&) = default;
};

class CConfirm : public TReceiveRecord<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TReceiveRecord(packet) {}
    bool IsSuccessful() const { return m_record.result.Get() == 0; }
};

} // namespace ThunderAccessLevelControl

// A vendor record of `Size` bytes whose payload is kept but not read.
#pragma pack(push, 1)
template <unsigned long Size>
struct TOpaqueVendorData {
    MmeVSHdr hdr;
    // Size counts the whole frame image, header included, so it must be greater than 20. A Size of
    // 21 leaves one payload byte.
    unsigned char payload[Size - sizeof(MmeVSHdr)];
};
#pragma pack(pop)

// A recognised message that nobody reads: the test and the record, nothing more.
template <unsigned long Size>
class TOpaqueVendorRecord : public TReceiveRecord<TOpaqueVendorData<Size>> {
public:
    explicit TOpaqueVendorRecord(const IPacket& packet) : TReceiveRecord<TOpaqueVendorData<Size>>(packet) {}
};

// An opaque record whose test is the vendor header of message `Type` and `Minimum` bytes.
template <unsigned short Type, unsigned long Size, unsigned long Minimum = Size>
class TOpaqueVendorMessage : public TOpaqueVendorRecord<Size> {
public:
    // Minimum defaults to Size, so a frame must then fill the record. A message with a variable
    // tail passes a smaller Minimum.
    static bool IsValid(const IPacket& packet) { return IsValidVendorFrame(packet, Type, Minimum); }
    explicit TOpaqueVendorMessage(const IPacket& packet) : TOpaqueVendorRecord<Size>(packet) {}
};

namespace ThunderVsSlaveMembership {
const unsigned short cConfirmType = 0xA079;
typedef TOpaqueVendorData<21> CnfData;
typedef TOpaqueVendorMessage<cConfirmType, 21> CConfirm;
} // namespace ThunderVsSlaveMembership

namespace ThunderClassification {
const unsigned short cConfirmType = 0xA089;
typedef TOpaqueVendorData<31> CnfData;
// The record has room for 31 bytes, but a frame of 21, the header and one more byte, is already
// accepted.
typedef TOpaqueVendorMessage<cConfirmType, 31, 21> CConfirm;
} // namespace ThunderClassification

namespace ThunderVsSlaveRegistrationStatus {
const unsigned short cIndicationType = 0xA0A2;
typedef TOpaqueVendorData<28> IndData;
typedef TOpaqueVendorMessage<cIndicationType, 28> CRxIndication;
} // namespace ThunderVsSlaveRegistrationStatus

namespace ThunderVsBandwidthLimiting {
const unsigned short cConfirmType = 0xA0A5;
typedef TOpaqueVendorData<21> CnfData;
typedef TOpaqueVendorMessage<cConfirmType, 21> CConfirm;
} // namespace ThunderVsBandwidthLimiting

namespace ThunderPowerLineLinkStatus {
const unsigned short cConfirmType = 0xA0B9;
typedef TOpaqueVendorData<22> CnfData;
typedef TOpaqueVendorMessage<cConfirmType, 22> CConfirm;
} // namespace ThunderPowerLineLinkStatus

namespace ThunderEnumerationIdTable {
const unsigned short cConfirmType = 0xA0DD;
// Room for 212 entries: 25 + 212 * 7 = 1509. IsValid reads the count from the frame, so it cannot
// use the fixed minimum of TOpaqueVendorMessage.
typedef TOpaqueVendorData<1509> CnfData;
class CConfirm : public TOpaqueVendorRecord<1509> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TOpaqueVendorRecord(packet) {}
};
} // namespace ThunderEnumerationIdTable

namespace ThunderMultiportLinkStatus {
const unsigned short cConfirmType = 0xA0D1;
// Room for 32 entries: 23 + 32 * 6 = 215.
typedef TOpaqueVendorData<215> CnfData;
class CConfirm : public TOpaqueVendorRecord<215> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TOpaqueVendorRecord(packet) {}
};
} // namespace ThunderMultiportLinkStatus

namespace ThunderMdioCommand {
const unsigned short cConfirmType = 0xA09D;
typedef TOpaqueVendorData<25> CnfData;
typedef TOpaqueVendorMessage<cConfirmType, 25> CConfirm;
} // namespace ThunderMdioCommand

namespace ThunderGetProperty {
const unsigned short cConfirmType = 0xA0F9;
// 36 fixed bytes and up to 1478 bytes of property data, whose length IsValid takes from the frame.
typedef TOpaqueVendorData<1514> CnfData;
class CConfirm : public TOpaqueVendorRecord<1514> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TOpaqueVendorRecord(packet) {}
};
} // namespace ThunderGetProperty

namespace ThunderGetWatchdogReport {
// The low two bits are binary 10, the mark of an indication, although the message is handled as a
// confirm.
const unsigned short cConfirmType = 0xA02E; // sent in the indication form
typedef TOpaqueVendorData<1528> CnfData;
typedef TOpaqueVendorMessage<cConfirmType, 1528, 28> CConfirm;
} // namespace ThunderGetWatchdogReport

namespace ThunderReadFirmware {
const unsigned short cConfirmType = 0xA065;
typedef TOpaqueVendorData<1055> CnfData;
// The minimum covers the first 31 bytes; the other 1024 of the record may be missing from a short
// frame.
typedef TOpaqueVendorMessage<cConfirmType, 1055, 31> CConfirm;
} // namespace ThunderReadFirmware

namespace PantherWriteAndExecuteApplet {
const unsigned short cConfirmType = 0xA099;
typedef TOpaqueVendorData<80> CnfData;
typedef TOpaqueVendorMessage<cConfirmType, 80> CConfirm;
} // namespace PantherWriteAndExecuteApplet

namespace PantherPibCustomization {
const unsigned short cConfirmType = 0xA231;
typedef TOpaqueVendorData<22> CnfData;
typedef TOpaqueVendorMessage<cConfirmType, 22> CConfirm;
} // namespace PantherPibCustomization

// Checks the sums behind the numbers used in the tests, such as 20 + 4 + 50 * 29 = 1474 for the
// probe confirm. A new field or lost packing then stops the build instead of shifting the offsets
// silently.
static_assert(sizeof(ThunderDiagnosticNetworkProbe::ReqData) == 21 &&
                  sizeof(ThunderDiagnosticNetworkProbe::NetData) == 29 &&
                  sizeof(ThunderDiagnosticNetworkProbe::CnfData) == 1474,
              "network probe records");
static_assert(sizeof(ThunderGPIOStateChange::ReqData) == 26 &&
                  sizeof(ThunderGPIOStateChange::CnfData) == 1494,
              "user-event output records");
static_assert(sizeof(ThunderAccessLevelControl::ReqData) == 48 &&
                  sizeof(ThunderAccessLevelControl::CnfData) == 24,
              "access-level records");
// One instance stands for the template: if the payload array is Size minus the header and nothing
// is padded, the record is exactly Size bytes.
static_assert(sizeof(ThunderGetWatchdogReport::CnfData) == 1528, "opaque records keep their size");

} // namespace HomePlugAvMMEs
