// The answers to the HomePlug AV detail requests: network information, the magic answers
// that mark the local station, the parameter-block identity (Thunder module read, Panther
// module operations in three stages), Ethernet PHY state, attributes, manufacturing
// string and bridged addresses.
#include "log/debug.h"
#include "mme/HomePlugAvStandardMessages.h"
#include "mme/ThunderModuleOperations.h"
#include "mme/ThunderNetworkMessages.h"
#include "mme/ThunderPibHeader.h"
#include "monitor/CKwelMonitor.h"
#include "monitor/MonitorLog.h"
#include "monitor/MonitorScan.h"

#include <algorithm>
#include <functional>
#include <openssl/crypto.h>
#include <string_view>

using namespace HomePlugAvMMEs;
using namespace KwelMonitorDetail;

namespace {

// Byte position, within the NVM header answer, of the little-endian 32-bit field from which the
// first stage of OnThunderModuleOperationReadConfirm works out where the parameter block starts.
const unsigned long cNextHeaderOffset = 28;
// Used both to request the third-stage read and to recognise its answer, so the two uses must
// share this one constant: an answer of another length would match no stage and be dropped.
const unsigned short cSerialLength = 64;
// Counted from the start of the parameter block, not of the NVM module: node->pibOffset must be
// added before it is used in a request or compared with an answer.
const uint32_t cSerialOffset = 19394;
// Nine characters long. The prefix comparison in the second read stage spells out that 9, so a
// prefix of another length needs the number changed with it.
const char cSerialFirmwarePrefix[] = "MAC-QCA75";
const unsigned char cEthPhySecondPort = 0x10;

// The identity fields of a parameter block's user data. The data also hold the network
// key (block bytes 100 to 115): the view is wiped when it goes and nothing else is kept.
class PibUserData {
public:
    // The data are a slice of the block, not its beginning. The third argument gives the view the
    // block position at which the slice starts.
    PibUserData(const unsigned char* data, unsigned long length) : m_view(data, length, cPibUserDataOffset) {}
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on an object that is
    // about to die. It overwrites the bytes of the view object only and follows no pointer. It
    // also runs before the view's own destructor, so the view must not hold resources whose
    // release depends on those bytes.
    ~PibUserData() { OPENSSL_cleanse(&m_view, sizeof m_view); }
    // Copying is barred so that the key bytes do not spread to a second object.
    PibUserData(const PibUserData&) = delete;
    PibUserData& operator=(const PibUserData&) = delete;
    // The reference is good only while this object lives; afterwards it would name wiped memory.
    const HomePlugAvTools::ThunderPibHeader& View() const { return m_view; }

private:
    HomePlugAvTools::ThunderPibHeader m_view;
};

// Stores the identity fields of a parameter block's user data (bytes 6 to 243).
void StorePibUserData(CKwelMonitor::NetwAdapter::HPAV::Node& node, const unsigned char* data,
                      unsigned long length, bool& changed) {
    // The wipe happens when this local goes out of scope, after the last getter below has been
    // stored. A getter called on the view later would read cleared bytes.
    const PibUserData pib(data, length);
    CKwelMonitor::StoreValue(node.revision, pib.View().GetBundleRevision(), changed);
    CKwelMonitor::StoreValue(node.manufacturer, pib.View().GetHfidMft(), changed);
    CKwelMonitor::StoreValue(node.userDeviceName, pib.View().GetHfidUser(), changed);
    CKwelMonitor::StoreValue(node.userNetworkName, pib.View().GetHfidAvln(), changed);
}

// Maps the speed code of an Ethernet PHY answer: 2 gives eSpeed1000, for example, while an
// unlisted code such as 3 gives eSpeedUnknown, so the link state is still stored without a usable
// speed.
CKwelDevice::EthState::teSpeed Speed(unsigned char code) {
    switch (code) {
    case 0:
        return CKwelDevice::EthState::eSpeed10;
    case 1:
        return CKwelDevice::EthState::eSpeed100;
    case 2:
        return CKwelDevice::EthState::eSpeed1000;
    default:
        return CKwelDevice::EthState::eSpeedUnknown;
    }
}

// Maps the duplex code in the same way: 0 is half, 1 is full, and any other code is reported as
// unknown instead of rejecting the answer.
CKwelDevice::EthState::teDuplex Duplex(unsigned char code) {
    switch (code) {
    case 0:
        return CKwelDevice::EthState::eDuplexHalf;
    case 1:
        return CKwelDevice::EthState::eDuplexFull;
    default:
        return CKwelDevice::EthState::eDuplexUnknown;
    }
}

} // namespace

// Takes the first form of the network information. An answer with uncapped rates goes straight to
// NetworkInfoAnswer; a capped one only triggers a second request, whose answer arrives in
// OnThunderNetworkInfoV1Confirm.
void CKwelMonitor::OnThunderNetworkInfoConfirm(const CMACAddress& nic,
                                               const ThunderNetworkInfo::CConfirm& confirm) {
    Adapter* adapter = FindAdapter(nic);
    if (!adapter)
        return;
    const CMACAddress station = confirm.GetAddress();
    debug_outside_from(LogSource(nic), "[kwel] RX Thunder NetworkInfo %s (%s)\n", LogMac(station).c_str(),
                       LogMac(confirm.GetCCoAddress()).c_str());
    if (confirm.IsPhyRateCapped()) {
        // The 8-bit rates are capped: the version-1 layout carries them in full.
        debug_outside_from(LogSource(nic), "[kwel] TX Thunder NetworkInfoV1 %s\n", LogMac(station).c_str());
        // Nothing of the capped answer is stored. The node keeps its earlier links until the
        // version-1 answer comes in, so capped rates do not overwrite full ones.
        SendNow<ThunderNetworkInfoV1::CRequest>(nic, station);
        return;
    }
    NetworkInfoAnswer(*adapter, confirm);
}

// Has no cap to test and asks for nothing further. It ends in the same template as the older
// layout, so both fill the same node fields.
void CKwelMonitor::OnThunderNetworkInfoV1Confirm(const CMACAddress& nic,
                                                 const ThunderNetworkInfoV1::CConfirm& confirm) {
    Adapter* adapter = FindAdapter(nic);
    if (!adapter)
        return;
    const CMACAddress station = confirm.GetAddress();
    debug_outside_from(LogSource(nic), "[kwel] RX Thunder NetworkInfoV1 %s (%s)\n", LogMac(station).c_str(),
                       LogMac(confirm.GetCCoAddress()).c_str());
    NetworkInfoAnswer(*adapter, confirm);
}

// Shared by both layouts. If the peer records are the same as last time, it only renews the rates'
// age and stores the header fields; otherwise it decodes the whole station list through
// ThunderNetworkInfo.
template <class Confirm>
void CKwelMonitor::NetworkInfoAnswer(Adapter& adapter, const Confirm& confirm) {
    const CMACAddress station = confirm.GetAddress();
    NetwAdapter::HPAV::Node* node = HpavNode(adapter, station);
    if (!node)
        return; // refused before anything of the answer is decoded
    // A station that repeats its answer (as every station does, once per scan) costs no more
    // than a comparison, however many peers it names. The layout's size tells the layouts apart.
    const std::string_view records = confirm.StationRecords();
    // The record size is mixed in so that equal bytes under different layouts give different
    // digests: a hash of 0x50 becomes 0x40 with 16-byte records and 0x44 with 20-byte ones. sizeof
    // does not evaluate GetRecord(). std::hash is only required to be stable within one run of the
    // program, so the digest must not be saved or sent.
    const uint64_t digest = std::hash<std::string_view>()(records) ^ sizeof confirm.GetRecord();
    // The digest counts only while rates are held. Once they have expired there is nothing to
    // renew, and even an identical answer must be decoded in full.
    if (node->rates.is_set() && node->linksDigest == digest) {
        bool changed = false;
        // The age is reset by hand because the rates are not stored again on this path. Without it
        // AgeHpavNodes would let them expire although the station keeps confirming them.
        node->rates.m_age = 0;
        if (node->peers.empty()) // a full scan reset cleared the peers the view names
            UpdateValue(node->peers, PeersOf(node->rates.get()), changed);
        // The digest covers the station records only. These header fields can change while the
        // records stay the same, so they are stored on this path too.
        StoreValue(node->tei, static_cast<uint8_t>(confirm.GetTEI()), changed);
        StoreValue(node->ccoAddress, confirm.GetCCoAddress(), changed);
        StoreValue(node->nid, confirm.GetNID(), changed);
        StoreValue(node->snid, static_cast<uint8_t>(confirm.GetSNID()), changed);
        HpavInfoChanged(adapter, station, true, changed);
        return;
    }
    // The digest travels with the decoded list so that it can be kept beside the links it
    // describes.
    ThunderNetworkInfo(adapter, station, confirm.GetTEI(), confirm.GetCCoAddress(), confirm.GetNID(),
                       confirm.GetSNID(), confirm.GetStations(), digest);
}

// The full path: turns the station list into a RateMap bounded by the link limit, stores it with
// its digest, then stores the header fields. HpavInfoChanged comes last so that it sees the node
// with everything from this answer in place.
void CKwelMonitor::ThunderNetworkInfo(Adapter& adapter, const CMACAddress& station, uint8_t tei,
                                      const CMACAddress& cco, const ByteString& nid, uint8_t snid,
                                      const std::list<ThunderNetworkInfoCommon::StationInfo>& stations,
                                      uint64_t linksDigest) {
    NetwAdapter::HPAV::Node* node = HpavNode(adapter, station);
    if (!node)
        return;
    // Filled by HpavLinks and passed on to StoreHpavLinks, so the links have to be built before
    // they are stored.
    bool cut = false;
    RateMap links = HpavLinks(
        stations,
        [](const ThunderNetworkInfoCommon::StationInfo& peer) {
            // The order of the pair matters: transmit path first, receive path second.
            return std::make_pair(peer.GetTxPath(), peer.GetRxPath());
        },
        m_limits.Links(), cut);
    bool changed = false;
    // The map is moved from here; links must not be read after this call.
    StoreHpavLinks(adapter, *node, std::move(links), cut, changed, linksDigest);
    StoreValue(node->tei, tei, changed);
    StoreValue(node->ccoAddress, cco, changed);
    StoreValue(node->nid, nid, changed);
    StoreValue(node->snid, snid, changed);
    HpavInfoChanged(adapter, station, true, changed);
}

// Handles the answers to two different reads of the parameter-block module. They are told apart by
// the length and offset they carry, so the request and this test must use the same constants. An
// answer that fits neither is dropped before a node is looked up.
void CKwelMonitor::OnThunderReadModuleDataConfirm(const CMACAddress& nic,
                                                  const ThunderReadModuleData::CConfirm& confirm) {
    Adapter* adapter = FindAdapter(nic);
    if (!adapter || confirm.GetModuleID() != cPibModule)
        return;
    const CMACAddress station = confirm.GetAddress();
    const bool magic = confirm.GetLength() == cMagicReadLength && confirm.GetOffset() == cMagicReadOffset;
    // Only the user-data read needs status 0, because its bytes are decoded. The magic read is of
    // interest merely for having been answered.
    const bool userData = confirm.GetStatus() == 0 && confirm.GetLength() == cPibUserDataLength &&
                          confirm.GetOffset() == cPibUserDataOffset;
    if (!magic && !userData)
        return;
    NetwAdapter::HPAV::Node* node = HpavNode(*adapter, station);
    if (!node)
        return;
    bool changed = false;
    if (magic) {
        // Only the station on this NIC's own segment answers the magic read: whatever its status.
        debug_outside_from(LogSource(nic), "[kwel] RX Thunder ReadModData(Magic) %s: local\n",
                           LogMac(station).c_str());
        MarkHpavLocal(*adapter, station, *node, changed);
        // The type is not among the values AgeHpavNodes ages, hence UpdateValue here and not
        // StoreValue.
        UpdateValue(node->type, CKwelDevice::eTypeThunder, changed);
        HpavInfoChanged(*adapter, station, true, changed);
        return;
    }
    StorePibUserData(*node, confirm.GetDataBytes(), confirm.GetDataSize(), changed);
    debug_outside_from(LogSource(nic), "[kwel] RX Thunder ReadModData(PibUserData) %s: %s\n",
                       LogMac(station).c_str(), LogText(node->manufacturer).c_str());
    HpavInfoChanged(*adapter, station, false, changed);
}

// A chain in which each answer sends the next request: the NVM header locates the block, the user
// data give the identity, and the serial number is read for matching firmware only.
// node->pibOffset links the stages. If an answer is lost, the later stages are not requested until
// a header answer starts the chain again.
void CKwelMonitor::OnThunderModuleOperationReadConfirm(const CMACAddress& nic,
                                                       const ThunderModuleOperationRead::CConfirm& confirm) {
    Adapter* adapter = FindAdapter(nic);
    if (!adapter || confirm.GetModuleID() != cPantherNvmModule || confirm.GetModuleSubID() != 0)
        return;
    if (confirm.GetStatus() != 0)
        return; // no stage takes a failed read
    const CMACAddress station = confirm.GetAddress();
    NetwAdapter::HPAV::Node* node = HpavNode(*adapter, station);
    if (!node)
        return;
    const unsigned char* data = confirm.GetDataBytes();
    const unsigned long length = confirm.GetDataSize();
    const uint64_t offset = confirm.GetOffset();
    // Zero means that no block has been located yet, which closes the two later stages. The 64-bit
    // copy keeps the sums in the comparisons below from wrapping at 32 bits.
    const uint64_t pibOffset = node->pibOffset;

    if (confirm.GetLength() == cNvmHeaderLength && offset == 0) {
        debug_outside_from(LogSource(nic), "[kwel] RX Thunder ModOpRead(NvmHeader2) %s\n",
                           LogMac(station).c_str());
        // Assembles the field least significant byte first: bytes 00 00 02 00 give 0x20000, or
        // 131072. Each byte is widened before the shift so that the top one cannot land in the
        // sign bit of an int.
        const uint64_t next = static_cast<uint64_t>(data[cNextHeaderOffset]) |
                              static_cast<uint64_t>(data[cNextHeaderOffset + 1]) << 8 |
                              static_cast<uint64_t>(data[cNextHeaderOffset + 2]) << 16 |
                              static_cast<uint64_t>(data[cNextHeaderOffset + 3]) << 24;
        // The later reads address the block by 32-bit offsets: a header that points beyond
        // them (such as the chain's end marker) locates no block.
        if (next + cNvmHeaderLength + cSerialOffset > UINT32_MAX)
            return;
        // The block follows directly after the header found at next, so the header's length is
        // added. The bound above makes the cast lossless and leaves room for cSerialOffset as
        // well. A header refused there leaves the earlier pibOffset untouched.
        node->pibOffset = static_cast<uint32_t>(next + cNvmHeaderLength);
        const uint32_t userOffset = node->pibOffset + cPibUserDataOffset;
        debug_outside_from(LogSource(nic), "[kwel] TX Thunder ModOpRead(PibUserData@%u) %s\n", userOffset,
                           LogMac(station).c_str());
        // The answer has to carry this same length and offset to reach the second stage.
        SendNow<ThunderModuleOperationRead::CRequest>(nic, station, false, cPantherNvmModule,
                                                      static_cast<unsigned short>(0), cPibUserDataLength,
                                                      userOffset);
    } else if (confirm.GetLength() == cPibUserDataLength && pibOffset != 0 &&
               offset == pibOffset + cPibUserDataOffset) {
        // Second stage. If a newer header moved pibOffset after the request went out, the old
        // answer's offset no longer matches and its bytes are not taken for the block's.
        bool changed = false;
        StorePibUserData(*node, data, length, changed);
        debug_outside_from(LogSource(nic), "[kwel] RX Thunder ModOpRead(PibUserData@%u) %s: %s \"%s\"\n",
                           static_cast<unsigned>(offset), LogMac(station).c_str(),
                           LogText(node->manufacturer).c_str(), LogText(node->userDeviceName).c_str());
        // Compares only the first nine characters: MAC-QCA7550 would match, MAC-QCA7420 would not.
        // A shorter or empty version compares unequal, so no serial number is requested.
        const bool readSerial = node->version.get().compare(0, 9, cSerialFirmwarePrefix) == 0;
        // The firmware test was made beforehand, and the code below works from local values:
        // nothing after this call reads the node.
        HpavInfoChanged(*adapter, station, false, changed);
        if (readSerial) {
            // The first stage's bound included this offset, so the sum fits 32 bits. With a block
            // at 131072 the serial number is read at 150466.
            const uint32_t serialOffset = static_cast<uint32_t>(pibOffset + cSerialOffset);
            debug_outside_from(LogSource(nic), "[kwel] TX Thunder ModOpRead(PibSerialNo@%u) %s\n",
                               serialOffset, LogMac(station).c_str());
            SendNow<ThunderModuleOperationRead::CRequest>(nic, station, false, cPantherNvmModule,
                                                          static_cast<unsigned short>(0), cSerialLength,
                                                          serialOffset);
        }
    } else if (confirm.GetLength() == cSerialLength && pibOffset != 0 &&
               offset == pibOffset + cSerialOffset) {
        // The text ends at the first zero byte, or at the end of the data if there is none, so a
        // field filled to the last byte needs no terminator. AB12 followed by zeros gives four
        // characters; a leading zero gives an empty serial number, which is stored too.
        const unsigned char* end = std::find(data, data + length, 0);
        const std::string serial(data, end);
        bool changed = false;
        StoreValue(node->serialNumber, serial, changed);
        debug_outside_from(LogSource(nic), "[kwel] RX Thunder ModOpRead(PibSerialNo@%u) %s: %s\n",
                           static_cast<unsigned>(offset), LogMac(station).c_str(), LogText(serial).c_str());
        HpavInfoChanged(*adapter, station, false, changed);
    }
}

// Stores one link state per station, though two ports may have to be asked. node->ethPhyQuery
// holds the progress: at 1, a first port that is down leads to a second query; at 2, the answer is
// taken as the second port's and is final.
void CKwelMonitor::OnThunderEthernetPhySettingsConfirm(const CMACAddress& nic,
                                                       const ThunderEthernetPhySettings::CConfirm& confirm) {
    Adapter* adapter = FindAdapter(nic);
    if (!adapter)
        return;
    const CMACAddress station = confirm.GetAddress();
    const unsigned status = confirm.GetStatus();
    const unsigned link = confirm.GetLinkStatus();
    debug_outside_from(LogSource(nic), "[kwel] RX Thunder EthPhySettings %s (Status %u, LinkStatus %u)\n",
                       LogMac(station).c_str(), status, link);
    NetwAdapter::HPAV::Node* node = HpavNode(*adapter, station);
    if (!node)
        return;
    CKwelDevice::EthState state;
    // Only link code 2 carries a speed and duplex worth decoding; code 1 means down. Any other
    // code leaves the default-constructed state, which is still stored if the status is 0.
    if (status == 0 && link == 2)
        state = CKwelDevice::EthState(CKwelDevice::EthState::eLinkUp, Speed(confirm.GetLinkSpeed()),
                                      Duplex(confirm.GetDuplexMode()));
    else if (status == 0 && link == 1)
        state = CKwelDevice::EthState(CKwelDevice::EthState::eLinkDown);

    bool changed = false;
    // Only in this state does a failed status lead to a stored value. In the others a failure
    // stores nothing, and the previous state goes on ageing.
    if (node->ethPhyQuery == 2) {
        // The answer about a Panther's second port: a failed query counts as link down.
        StoreValue(node->ethState,
                   status == 0 ? state : CKwelDevice::EthState(CKwelDevice::EthState::eLinkDown), changed);
        HpavInfoChanged(*adapter, station, false, changed);
    } else if (status == 0 && link == 1 && node->ethPhyQuery == 1) {
        // A Panther's first port is down: ask about the second one.
        node->ethPhyQuery = 2;
        debug_outside_from(LogSource(nic), "[kwel] TX Thunder EthPhySettings (0x10) %s\n",
                           LogMac(station).c_str());
        SendNow<ThunderEthernetPhySettings::CRequest>(nic, station, cEthPhySecondPort);
    } else if (status == 0) {
        // Also reached when a first port is up, in which case the second one is not asked.
        StoreValue(node->ethState, state, changed);
        HpavInfoChanged(*adapter, station, false, changed);
    }
}

// Serves two queries with one answer type. Both deliver the security level; the one carrying the
// magic cookie also marks the station as local.
void CKwelMonitor::OnThunderGetDeviceAttributesConfirm(const CMACAddress& nic,
                                                       const ThunderGetDeviceAttributes::CConfirm& confirm) {
    Adapter* adapter = FindAdapter(nic);
    if (!adapter)
        return;
    const CMACAddress station = confirm.GetAddress();
    const unsigned level = confirm.GetSecurityLevel();
    NetwAdapter::HPAV::Node* node = HpavNode(*adapter, station);
    if (!node)
        return;
    const bool magic = confirm.GetCookie() == cMagicAttributesCookie;
    bool changed = false;
    if (magic) {
        debug_outside_from(LogSource(nic), "[kwel] RX Thunder GetDeviceAttributes(Magic) %s (%u)\n",
                           LogMac(station).c_str(), level);
        MarkHpavLocal(*adapter, station, *node, changed);
    } else {
        debug_outside_from(LogSource(nic), "[kwel] RX Thunder GetDeviceAttributes %s (%u)\n",
                           LogMac(station).c_str(), level);
    }
    // Stored for either kind of query, because OnThunderGetManufacturingStringConfirm reads the
    // level to decide whether the parameter block's fields need substitutes.
    StoreValue(node->securityLevel, static_cast<uint8_t>(level), changed);
    HpavInfoChanged(*adapter, station, magic, changed);
}

// Fills the same manufacturer field as the parameter block's user data, so whichever answer comes
// later decides its value. A failed status changes nothing.
void CKwelMonitor::OnThunderGetManufacturingStringConfirm(
    const CMACAddress& nic, const ThunderGetManufacturingString::CConfirm& confirm) {
    Adapter* adapter = FindAdapter(nic);
    if (!adapter || confirm.GetStatus() != 0)
        return;
    const CMACAddress station = confirm.GetAddress();
    NetwAdapter::HPAV::Node* node = HpavNode(*adapter, station);
    if (!node)
        return;
    bool changed = false;
    StoreValue(node->manufacturer, confirm.GetManufacturingString(), changed);
    // infoIsComplete requires the revision and both user names to be set. At a level where the
    // block is not read nothing else here would supply them, and the node would stay incomplete;
    // zero and empty strings count as known values.
    if (node->securityLevel.get() >= cSecurityLevelNoPibRead) {
        // The block is never read at this level: these values stand for it.
        StoreValue(node->revision, static_cast<uint16_t>(0), changed);
        StoreValue(node->userDeviceName, std::string(), changed);
        StoreValue(node->userNetworkName, std::string(), changed);
    }
    HpavInfoChanged(*adapter, station, false, changed);
}

void CKwelMonitor::OnBridgingInformationConfirm(const CMACAddress& nic,
                                                const BridgingInformation::CConfirm& confirm) {
    Adapter* adapter = FindAdapter(nic);
    if (!adapter)
        return;
    const CMACAddress station = confirm.GetAddress();
    const std::list<CMACAddress> entries = confirm.GetBridgeEntries();
    debug_outside_from(LogSource(nic), "[kwel] RX Thunder BridgingInformation %s (%u bridge entries)\n",
                       LogMac(station).c_str(), static_cast<unsigned>(entries.size()));
    NetwAdapter::HPAV::Node* node = HpavNode(*adapter, station);
    if (!node)
        return;
    bool changed = false;
    // The set drops duplicates, so entries A, B, A are logged as three but passed on as two. The
    // cap is applied before storing, so the comparison for a change is made against the capped
    // set. An empty answer is stored as well and makes the value known.
    StoreValue(node->bridged, CappedBridged(*adapter, MACSet(entries.begin(), entries.end())), changed);
    HpavInfoChanged(*adapter, station, false, changed);
}
