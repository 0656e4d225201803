/*
 * Pairs packed images of vendor frames with small classes that build a request or wrap a received
 * frame. Each message has its own namespace, so the names CRequest, CConfirm, ReqData and CnfData
 * recur. A received packet goes first to the static IsValid of its class and then to the
 * constructor, which does not call IsValid itself; the getters then read the stored record.
 * Records are laid out from the Ethernet header on, so their field offsets are frame offsets, and
 * the asserts at the end pin their sizes.
 */
#pragma once

#include "mme/HomePlugAvHeaders.h"

#include <cstddef>
#include <string>

// Vendor messages of the Thunder and Panther chips that ask an adapter for its version,
// reset it, and read, write and commit the modules of its memory; and six confirms that
// are recognised but never requested.
namespace HomePlugAvMMEs {

// Binary data with its own length, so zero bytes inside it are kept.
typedef std::basic_string<unsigned char> ByteString;

// Confirm record with a status byte right after the vendor header.
template <class Record>
class TVendorConfirm : public TReceiveRecord<Record> {
public:
    explicit TVendorConfirm(const IPacket& packet) : TReceiveRecord<Record>(packet) {}
    // The base class depends on the template parameter, so m_record is found only through this->.
    unsigned char GetStatus() const { return this->m_record.status; }
};

// A status confirm whose test is the vendor header of message `Type` and `Minimum` bytes.
template <class Record, unsigned short Type, unsigned long Minimum>
class TVendorStatusConfirm : public TVendorConfirm<Record> {
public:
    // Being static, the test can run on a packet before a record is built from it. Minimum may be
    // smaller than the record when the tail of the message varies in length.
    static bool IsValid(const IPacket& packet) { return IsValidVendorFrame(packet, Type, Minimum); }
    explicit TVendorStatusConfirm(const IPacket& packet) : TVendorConfirm<Record>(packet) {}
};

namespace ThunderGetVersion {

// The low two bits of a HomePlug AV message type give its kind: 0 request, 1 confirm, 2
// indication. A confirm type is therefore its request type plus one.
const unsigned short cRequestType = 0xA000;
const unsigned short cConfirmType = 0xA001;

#pragma pack(push, 1)
struct ReqData {
    MmeVSHdr hdr;
    LE32 request;
};
struct CnfData {
    // After the 20-byte header, status is at offset 20, the device id at 21, the text length at 22
    // and the text at 23. The record is larger than the smallest frame IsValid accepts.
    MmeVSHdr hdr;
    unsigned char status;
    unsigned char deviceId;
    unsigned char versionLength;
    unsigned char version[290]; // the text, then further data; a 32-bit value at frame offset 277
};
#pragma pack(pop)

class CRequest : public TRequestRecord<ReqData> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned int request);
};

class CConfirm : public TVendorConfirm<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TVendorConfirm(packet) {}
    // The raw id; GetDeviceType and IsBootloader each interpret it in their own way.
    unsigned char GetDeviceID() const { return m_record.deviceId; }
    // The version text: the announced length, cut at the first zero byte.
    std::string GetVersion() const;
    // The chip family: 3 Thunder, 4 Panther.
    int GetDeviceType() const;
    // Decided by the device id alone for some ids and by the exact version text for others, so it
    // can be true for either chip family.
    bool IsBootloader() const;

private:
    bool TextIs(const char* text) const;
};

} // namespace ThunderGetVersion

namespace ThunderResetDevice {

const unsigned short cRequestType = 0xA01C;
const unsigned short cConfirmType = 0xA01D;

#pragma pack(push, 1)
struct ReqData {
    MmeVSHdr hdr;
};
struct CnfData {
    MmeVSHdr hdr;
    unsigned char status;
};
#pragma pack(pop)

class CRequest : public TRequestRecord<ReqData> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source);
};

// 21 bytes are the header and the status byte, which is the whole record.
typedef TVendorStatusConfirm<CnfData, cConfirmType, 21> CConfirm;

} // namespace ThunderResetDevice

namespace ThunderWriteModuleData {

const unsigned short cRequestType = 0xA020;
const unsigned short cConfirmType = 0xA021;
// Sizes the data array and caps what a request copies. A longer module has to be sent in several
// requests with rising offsets, for example 0, 1024 and 2048 for 2500 bytes.
const unsigned long cMaxData = 1024;

#pragma pack(push, 1)
// The data starts at offset 32. The frame is cut after the bytes in use, so the array is sent in
// full only for a 1024-byte block.
struct ReqData {
    MmeVSHdr hdr;
    unsigned char moduleId;
    unsigned char reserved;
    // Counts the data bytes actually copied, which can be fewer than the caller passed.
    LE16 length;
    LE32 offset;
    // Computed over the data bytes alone, not over the fields before them.
    LE32 checksum;
    unsigned char data[cMaxData];
};
struct CnfData {
    // No data comes back: the confirm ends after the offset, at 29 bytes, and IsValid asks for all
    // of them.
    MmeVSHdr hdr;
    unsigned char status;
    unsigned char moduleId;
    unsigned char reserved;
    LE16 length;
    LE32 offset;
};
#pragma pack(pop)

class CRequest : public TRequestRecord<ReqData> {
public:
    // Sends at most the first 1024 of the `size` bytes at `data`.
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned char moduleId,
             unsigned int offset, const unsigned char* data, size_t size);
    // Sends at most the first 1024 bytes of `data`.
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned char moduleId,
             unsigned int offset, const ByteString& data)
        : CRequest(destination, source, moduleId, offset, data.data(), data.size()) {}
};

class CConfirm : public TVendorConfirm<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TVendorConfirm(packet) {}
    unsigned char GetModuleID() const { return m_record.moduleId; }
    // The record keeps multi-byte fields in little-endian wrappers; returning one converts it to a
    // host integer.
    unsigned short GetLength() const { return m_record.length; }
    unsigned int GetOffset() const { return m_record.offset; }
};

} // namespace ThunderWriteModuleData

namespace ThunderReadModuleData {

const unsigned short cRequestType = 0xA024;
const unsigned short cConfirmType = 0xA025;
const unsigned long cMaxData = 1024;

#pragma pack(push, 1)
// Carries no data, so the frame has a fixed size of 28 bytes.
struct ReqData {
    MmeVSHdr hdr;
    unsigned char moduleId;
    unsigned char reserved;
    LE16 length;
    LE32 offset;
};
// Differs from the write confirm: three reserved bytes follow the status, which puts the module id
// at offset 24, the length at 26, the checksum at 32 and the data at 36.
struct CnfData {
    MmeVSHdr hdr;
    unsigned char status;
    unsigned char reserved1[3];
    unsigned char moduleId;
    unsigned char reserved2;
    LE16 length;
    LE32 offset;
    LE32 checksum;
    unsigned char data[cMaxData];
};
#pragma pack(pop)

class CRequest : public TRequestRecord<ReqData> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned char moduleId,
             unsigned short length, unsigned int offset);
};

class CConfirm : public TVendorConfirm<CnfData> {
public:
    // Does not look at the checksum; call IsChecksumValid on the built record before using the
    // data.
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TVendorConfirm(packet) {}
    unsigned char GetModuleID() const { return m_record.moduleId; }
    // The length as announced, without a limit. For 2000 this returns 2000 while GetDataSize
    // returns 1024, so use GetDataSize to walk the bytes.
    unsigned short GetLength() const { return m_record.length; }
    unsigned int GetOffset() const { return m_record.offset; }
    // The returned bytes where the record holds them: GetDataSize() of them, at most 1024.
    const unsigned char* GetDataBytes() const { return m_record.data; }
    size_t GetDataSize() const;
    // A copy of the returned bytes.
    ByteString GetData() const { return ByteString(GetDataBytes(), GetDataSize()); }
    // Recomputes the checksum over the stored data, in whole four-byte units, and compares it with
    // the one in the frame.
    bool IsChecksumValid() const;
};

} // namespace ThunderReadModuleData

namespace ThunderWriteModuleDataToNvram {

const unsigned short cRequestType = 0xA028;
const unsigned short cConfirmType = 0xA029;

#pragma pack(push, 1)
struct ReqData {
    MmeVSHdr hdr;
    // Module 2 with the flag set gives 0x12. The request constructor stores the byte as passed, so
    // the caller combines the two parts.
    unsigned char moduleSelector; // module id in bits 0-3, the caller's flag in bit 4
    unsigned char parameter;
};
struct CnfData {
    MmeVSHdr hdr;
    unsigned char status;
    unsigned char moduleId;
};
#pragma pack(pop)

class CRequest : public TRequestRecord<ReqData> {
public:
    CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned char moduleSelector,
             unsigned char parameter);
};

class CConfirm : public TVendorConfirm<CnfData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CConfirm(const IPacket& packet) : TVendorConfirm(packet) {}
    unsigned char GetModuleID() const { return m_record.moduleId; }
};

} // namespace ThunderWriteModuleDataToNvram

// Recognised, never requested.

namespace ThunderWriteMacMemory {
// This and the following confirms have no request class here; their types let a received frame be
// identified and its status read.
const unsigned short cConfirmType = 0xA005;
#pragma pack(push, 1)
struct CnfData {
    MmeVSHdr hdr;
    unsigned char status;
    LE32 value1;
    LE32 value2;
};
#pragma pack(pop)
typedef TVendorStatusConfirm<CnfData, cConfirmType, 29> CConfirm;
} // namespace ThunderWriteMacMemory

namespace ThunderStartMAC {
const unsigned short cConfirmType = 0xA00D;
#pragma pack(push, 1)
struct CnfData {
    MmeVSHdr hdr;
    unsigned char status;
    unsigned char value;
};
#pragma pack(pop)
typedef TVendorStatusConfirm<CnfData, cConfirmType, 22> CConfirm;
} // namespace ThunderStartMAC

namespace ThunderGetNVMParams {
const unsigned short cConfirmType = 0xA011;
#pragma pack(push, 1)
struct CnfData {
    MmeVSHdr hdr;
    unsigned char status;
    // Four 32-bit values after the status byte: 21 + 16 = 37, the minimum size.
    LE32 values[4];
};
#pragma pack(pop)
typedef TVendorStatusConfirm<CnfData, cConfirmType, 37> CConfirm;
} // namespace ThunderGetNVMParams

namespace ThunderReadConfigurationBlock {
const unsigned short cConfirmType = 0xA059;
#pragma pack(push, 1)
struct CnfData {
    MmeVSHdr hdr;
    unsigned char status;
    unsigned char value;
    unsigned char block[255];
};
#pragma pack(pop)
// The minimum of 22 stops before the block, so a confirm with a short or absent block is still
// recognised although the record has room for 255 bytes.
typedef TVendorStatusConfirm<CnfData, cConfirmType, 22> CConfirm;
} // namespace ThunderReadConfigurationBlock

namespace ThunderSetSDRAMConfig {
const unsigned short cConfirmType = 0xA05D;
#pragma pack(push, 1)
struct CnfData {
    MmeVSHdr hdr;
    unsigned char status;
};
#pragma pack(pop)
typedef TVendorStatusConfirm<CnfData, cConfirmType, 21> CConfirm;
} // namespace ThunderSetSDRAMConfig

namespace ThunderEmbeddedHostActionRequested {
const unsigned short cIndicationType = 0xA062;
#pragma pack(push, 1)
struct IndData {
    MmeVSHdr hdr;
    unsigned char value;
};
#pragma pack(pop)
// An indication has no status byte, so it derives from TReceiveRecord directly and offers no
// GetStatus.
class CIndication : public TReceiveRecord<IndData> {
public:
    static bool IsValid(const IPacket& packet);
    explicit CIndication(const IPacket& packet) : TReceiveRecord(packet) {}
};
} // namespace ThunderEmbeddedHostActionRequested

// The sizes hold only while the records stay packed. Offsets written as numbers in the code, such
// as 277 for the version marker and 32 for the written data, depend on this layout, so a changed
// field has to be carried over to them.
static_assert(sizeof(ThunderGetVersion::ReqData) == 24, "version request is 24 bytes");
static_assert(sizeof(ThunderGetVersion::CnfData) == 313, "version confirm record is 313 bytes");
static_assert(sizeof(ThunderResetDevice::ReqData) == 20 && sizeof(ThunderResetDevice::CnfData) == 21,
              "reset records");
static_assert(sizeof(ThunderWriteModuleData::ReqData) == 1056 &&
                  sizeof(ThunderWriteModuleData::CnfData) == 29,
              "module write records");
static_assert(sizeof(ThunderReadModuleData::ReqData) == 28 && sizeof(ThunderReadModuleData::CnfData) == 1060,
              "module read records");
static_assert(sizeof(ThunderWriteModuleDataToNvram::ReqData) == 22 &&
                  sizeof(ThunderWriteModuleDataToNvram::CnfData) == 22,
              "commit records");
static_assert(sizeof(ThunderWriteMacMemory::CnfData) == 29 && sizeof(ThunderStartMAC::CnfData) == 22 &&
                  sizeof(ThunderGetNVMParams::CnfData) == 37 &&
                  sizeof(ThunderReadConfigurationBlock::CnfData) == 277 &&
                  sizeof(ThunderSetSDRAMConfig::CnfData) == 21 &&
                  sizeof(ThunderEmbeddedHostActionRequested::IndData) == 21,
              "recognised-only records");

} // namespace HomePlugAvMMEs
