/*
 * Builds LCMP requests and checks and decodes their confirms. The request constructors gather a
 * value or a parameter list and pass it to Build, which sets a nonzero size only when the request
 * could be made. On the receiving side the static IsValid must accept a packet before a confirm is
 * constructed from it, because the getters use the counts and lengths in the record without
 * testing them again. Configuration-layer lists are encrypted on the way out and read back with
 * the same key through ListReader.
 */
#include "mme/GhnLcmpMessages.h"

#include <cstring>

namespace GhnMMs {
namespace LCMP {
namespace {

// The 22-byte header, the type, the value length and the transaction id come first: 22 + 1 + 2 + 2
// = 27.
const size_t cValueOffset = 27; // confirm value, from the start of the frame
// Type, source address, value length and transaction id, which the header's length field counts
// along with the value: 1 + 6 + 2 + 2 = 11.
const size_t cRequestOverhead = 11;

// Call it only after CnfData::IsValid, which refuses a complete length below 5; the unsigned
// subtraction would otherwise wrap to a huge length.
bool ConfirmHeadValid(const IPacket& packet) {
    unsigned long length = MMH::CompleteLen(packet) - 5;
    return CfgLayerParamList_head_valid(packet.Data() + cValueOffset, length);
}

} // namespace

ReqData::ReqData() {
    // Runs after the members' own constructors, so the whole record, with the unused tail of the
    // value, starts as zero bytes.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

unsigned long CnfData::lcmpValueLength() const {
    unsigned long length = hdr.completeLen();
    // The complete length also counts the type, value length and transaction id, 5 bytes in all:
    // 105 gives a value of 100 bytes, and anything below 5 gives 0 instead of wrapping.
    if (length < 5)
        return 0;
    length -= 5;
    return length < sizeof value ? length : sizeof value;
}

bool CnfData::IsValid(const IPacket& packet, unsigned short opcode, unsigned char type) {
    // The size test stands before the read of byte 22, so a short frame is refused without
    // touching it.
    if (!MMH::IsValid(packet, opcode) || packet.Size() < cValueOffset || packet.Data()[22] != type)
        return false;
    unsigned long complete = MMH::CompleteLen(packet);
    if (complete < 5)
        return false;
    const unsigned char* p = packet.Data();
    unsigned long declared = static_cast<unsigned long>(p[23] | p[24] << 8);
    // The declared length leaves out cipher padding, so it may be smaller than what is carried: a
    // complete length of 21 leaves 16 bytes, which accepts a declared 13 and refuses 17.
    return complete - 5 >= declared;
}

void CRequestPacket::Build(const CMACAddress& destination, const CMACAddress& source, unsigned short opcode,
                           unsigned char type, unsigned short transactionId, const unsigned char* value,
                           size_t carried, size_t declared) {
    // Cleared first, so that a refused build reads as not built even if the object held a request
    // before.
    m_size = 0;
    // Keeps the copy below inside the record's value array.
    if (carried > cMaxRequestValue)
        return;
    // For a 4-byte value the length field is 4 + 11 = 15, and Size() then gives 15 + 22 = 37 bytes
    // to send.
    m_data.hdr =
        MMH(destination, source, opcode, 0, static_cast<unsigned short>(carried + cRequestOverhead), 0, 0);
    m_data.type = type;
    std::memcpy(m_data.source, static_cast<const unsigned char*>(source), 6);
    // This is the length before padding, while the header counts the padded bytes: a 13-byte list
    // padded to 16 declares 13.
    m_data.valueLength = static_cast<uint16_t>(declared);
    m_data.transactionId = transactionId;
    std::memcpy(m_data.value, value, carried);
    m_size = m_data.Size();
}

void CRequestPacket::Build(const CMACAddress& destination, const CMACAddress& source, unsigned short opcode,
                           unsigned short transactionId, const GhnTools::KeyBytes& key,
                           CfgLayerParamList_build_helper& list) {
    m_size = 0;
    // Encryption has to come before the list's data and size are taken, because padding can
    // lengthen it. A failure leaves the size at 0.
    if (!list.encrypt(key))
        return;
    Build(destination, source, opcode, cTypeCfgLayer, transactionId, list.list.data(), list.list.size(),
          list.sizeBeforeEncrypt());
}

CConfirmRecord::CConfirmRecord(const IPacket& packet) {
    InitFromPacket(&m_data, sizeof m_data, packet);
}

CfgLayerParamList_read_helper CConfirmRecord::ListReader() const {
    // The reader gets both lengths: the bytes carried, padding included, and the declared length
    // without it.
    return CfgLayerParamList_read_helper(m_data.value, m_data.lcmpValueLength(), m_data.valueLength);
}

namespace ReadTopoTable {

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned short transactionId) {
    // Same shape as the confirm's value: a leading byte, a little-endian length of 1, then 0x1E,
    // which the confirm must show at byte 30.
    const unsigned char value[4] = {0x12, 0x01, 0x00, 0x1E};
    Build(destination, source, cOpcodeReadRequest, cTypeTopology, transactionId, value, sizeof value,
          sizeof value);
}

bool CConfirm::IsValid(const IPacket& packet) {
    if (!CnfData::IsValid(packet, cOpcodeReadConfirm, cTypeTopology))
        return false;
    unsigned long length = MMH::CompleteLen(packet) - 5;
    // Bytes 27 to 32 are read below, so the value needs at least 6 bytes.
    if (length < 6)
        return false;
    const unsigned char* p = packet.Data();
    unsigned long n = static_cast<unsigned long>(p[28] | p[29] << 8);
    unsigned long entries = static_cast<unsigned long>(p[31]) + p[32];
    // n counts the bytes from 30 on: 0x1E, the two entry counts and 7 bytes for each entry. Two
    // remote and one local entry need n of at least 7 x 3 + 3 = 24 and a value of at least 27
    // bytes.
    return p[27] == 0x10 && n >= 3 && n <= length - 3 && p[30] == 0x1E && n >= 7 * entries + 3;
}

// Entry k takes 7 bytes from offset 33 + 7k, and its address is the last 6 of them, so entry 2 has
// its address at 48. IsValid has checked that the entries fit. Being a set, the result holds a
// repeated address once.
std::set<CMACAddress> CConfirm::Entries(unsigned first, unsigned count) const {
    std::set<CMACAddress> addresses;
    for (unsigned k = first; k < first + count; ++k)
        addresses.insert(CMACAddress(m_data.value + (34 - cValueOffset) + 7 * k));
    return addresses;
}

std::set<CMACAddress> CConfirm::GetRemoteAddressTable() const {
    return Entries(0, m_data.value[31 - cValueOffset]);
}

std::set<CMACAddress> CConfirm::GetLocalAddressTable() const {
    // Local entries follow the remote ones: with 2 remote and 1 local, only entry 2 is read.
    return Entries(m_data.value[31 - cValueOffset], m_data.value[32 - cValueOffset]);
}

bool CConfirm::IsLocalDevice() const {
    return GetLocalAddressTable().count(m_data.hdr.eth.Destination()) != 0;
}

} // namespace ReadTopoTable

namespace ReadCfgLayer {

// Takes the names as they are, without measuring them: a list over cMaxRequestValue leaves the
// request at size 0. The constructor with iterators splits a long list instead.
CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned short transactionId,
                   const GhnTools::KeyBytes& key, const NameList& names) {
    CfgLayerParamList_build_helper list;
    list.append_info_and_datamodel(0);
    for (const std::string& name : names)
        CfgLayerParamList_build_read(list, name);
    Build(destination, source, cOpcodeReadRequest, transactionId, key, list);
}

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned short transactionId,
                   const GhnTools::KeyBytes& key, const std::string& name)
    : CRequest(destination, source, transactionId, key, NameList{name}) {}

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned short transactionId,
                   const GhnTools::KeyBytes& key) {
    CfgLayerParamList_build_helper list;
    list.append_info_and_datamodel(0);
    CfgLayerParamList_build_getall(list);
    Build(destination, source, cOpcodeReadRequest, transactionId, key, list);
}

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, unsigned short transactionId,
                   const GhnTools::KeyBytes& key, NameList::const_iterator& first,
                   NameList::const_iterator last) {
    CfgLayerParamList_build_helper list;
    list.append_info_and_datamodel(0);
    NameList::const_iterator start = first;
    // The fit is tested before a name is appended, so the list stays within the limit. With A, B,
    // an oversized X and C, the first request carries A and B, the second has size 0 and moves
    // past X, and the third carries C.
    for (; first != last && list.would_fit(key, cMaxRequestValue, CfgLayerParamList_read_entry_size(*first));
         ++first)
        CfgLayerParamList_build_read(list, *first);
    // An empty range does not enter here; it goes on to build a request without names.
    if (first == start && first != last) {
        // A name that no request can carry: step past it, so that a caller sending the rest
        // in further requests gets on, and build nothing for it.
        ++first;
        return;
    }
    Build(destination, source, cOpcodeReadRequest, transactionId, key, list);
}

bool CConfirm::IsValid(const IPacket& packet) {
    return CnfData::IsValid(packet, cOpcodeReadConfirm, cTypeCfgLayer) && ConfirmHeadValid(packet);
}

bool CConfirm::GetParams(const GhnTools::KeyBytes& key, ParamMap& params, bool& endSeen) const {
    return ListReader().read_param_list(key, cTlvReadParam, cFlagValue, params, endSeen);
}

bool CConfirm::GetParams(const GhnTools::KeyBytes& key, ParamMap& params) const {
    bool endSeen = false;
    return GetParams(key, params, endSeen);
}

ParamMap CConfirm::GetParams(const GhnTools::KeyBytes& key) const {
    ParamMap params;
    // Clearing on failure keeps a partly read list from passing for a complete one.
    if (!GetParams(key, params))
        params.clear();
    return params;
}

bool CConfirm::GetNames(const GhnTools::KeyBytes& key, NameList& names, bool& endSeen) const {
    return ListReader().read_name_list(key, names, endSeen);
}

} // namespace ReadCfgLayer

namespace WriteCfgLayer {
namespace {
// Serves both the map and the vector of pairs, as their elements have first and second. The vector
// form keeps the caller's order and may repeat a name.
template <class Params>
void BuildWrite(CfgLayerParamList_build_helper& list, const Params& params) {
    list.append_info_and_datamodel(0);
    for (const auto& param : params)
        CfgLayerParamList_build_write(list, param.first, param.second);
}
} // namespace

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, const GhnTools::KeyBytes& key,
                   const ParamMap& params) {
    CfgLayerParamList_build_helper list;
    BuildWrite(list, params);
    // Writes all carry the same transaction id, whereas the caller chooses that of a read.
    Build(destination, source, cOpcodeWriteRequest, cTransactionId, key, list);
}

CRequest::CRequest(const CMACAddress& destination, const CMACAddress& source, const GhnTools::KeyBytes& key,
                   const std::vector<std::pair<std::string, CfgLayerParam>>& params) {
    CfgLayerParamList_build_helper list;
    BuildWrite(list, params);
    Build(destination, source, cOpcodeWriteRequest, cTransactionId, key, list);
}

bool CConfirm::IsValid(const IPacket& packet) {
    return CnfData::IsValid(packet, cOpcodeWriteConfirm, cTypeCfgLayer) && ConfirmHeadValid(packet);
}

ParamMap CConfirm::GetParams(const GhnTools::KeyBytes& key) const {
    ParamMap params;
    bool endSeen = false;
    // Same walk as for a read confirm, but it looks for status entries; whether the end was seen
    // is not passed on.
    if (!ListReader().read_param_list(key, cTlvWriteStatus, cFlagStatus, params, endSeen))
        params.clear();
    return params;
}

} // namespace WriteCfgLayer

} // namespace LCMP
} // namespace GhnMMs
