#pragma once

#include "mme/GhnCfgLayerParam.h"
#include "mme/GhnTools.h"
#include "util/CSecureBytes.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Parameter lists of the G.hn configuration layer: a sequence of type-length-value entries
// (type byte, 16-bit little-endian length, value) that opens with a magic entry and a
// data-model entry. Under a key, the data-model entry becomes an envelope over the rest of
// the list, which is padded with 1 to 8 zero bytes and enciphered.
namespace GhnMMs {
namespace LCMP {

const unsigned char cCfgLayerMagicPattern[5] = {0x9D, 0x13, 0x00, 0x00, 0x00};

// Entry types.
const unsigned char cTlvMagic = 0x00;
const unsigned char cTlvDataModel = 0x20;
const unsigned char cTlvWriteParam = 0x21;
const unsigned char cTlvWriteStatus = 0x22;
const unsigned char cTlvReadName = 0x23;
const unsigned char cTlvReadParam = 0x24;
const unsigned char cTlvName = 0x25;
const unsigned char cTlvEnd = 0x26;
const unsigned char cTlvReadAllNames = 0x27;

// Field flags and the text type of a name field.
const unsigned char cFlagValue = 0;
const unsigned char cFlagName = 1;
const unsigned char cFlagStatus = 2;
const unsigned char cTypeText = 0x0A;

typedef std::map<std::string, CfgLayerParam> ParamMap;
typedef std::vector<std::string> NameList;

class CfgLayerParamList_build_helper {
public:
    util::CSecureBytes list; // the values in clear until encrypt()

    // Magic entry, then the data-model entry (length 1); the enciphered section starts after it.
    void append_info_and_datamodel(unsigned char dataModel);
    void append_tl(unsigned char type, size_t length);
    void append_tlv(unsigned char type, size_t length, const unsigned char* bytes);
    // A field inside an entry: count (flag, type and content), flag, type, content.
    void append_field(unsigned char flag, unsigned char type, const unsigned char* bytes, size_t length);

    // Empty key: nothing. A 32-byte key: pads the section to a multiple of 8 (1 to 8 bytes),
    // enciphers it and makes the data-model entry cover it. Any other key: false, and the
    // list must not be sent (it would be marked enciphered but stand in clear).
    bool encrypt(const GhnTools::KeyBytes& key);
    // The list's size without the cipher padding.
    size_t sizeBeforeEncrypt() const { return list.size() - m_padding; }
    // Whether `extra` more bytes keep the list, padded under `key`, within `limit` (0: no limit).
    bool would_fit(const GhnTools::KeyBytes& key, size_t limit, size_t extra) const;

private:
    size_t m_dataModelLength = 1;
    size_t m_dataModelLengthPos = 0;
    size_t m_sectionStart = 0;
    size_t m_padding = 0;
};

// Entries of the request lists.
void CfgLayerParamList_build_read(CfgLayerParamList_build_helper& helper, const std::string& name);
void CfgLayerParamList_build_getall(CfgLayerParamList_build_helper& helper);
void CfgLayerParamList_build_write(CfgLayerParamList_build_helper& helper, const std::string& name,
                                   const CfgLayerParam& param);
// Bytes that one name adds to a read list (entry header and name field).
inline size_t CfgLayerParamList_read_entry_size(const std::string& name) {
    return name.size() + 7;
}

// Reads a received list. It works on its own copy of the value bytes, so deciphering
// never changes the received record; the copy is wiped when it is freed.
class CfgLayerParamList_read_helper {
public:
    // `declared` is the value length the confirm declares (without cipher padding).
    CfgLayerParamList_read_helper(const unsigned char* value, size_t length, size_t declared);

    // Magic entry and data-model entry; false when the list has another shape.
    bool read_head();
    bool enciphered() const { return m_enciphered; }
    unsigned char dataModel() const { return m_dataModel; }
    // Deciphers the section after the envelope and drops the padding (nothing for a clear list).
    bool decrypt(const GhnTools::KeyBytes& key);

    // Head, deciphering and entries of `entryType`; values whose flag is `acceptedFlag` or a
    // status go into `params` (a later name replaces an earlier one). True when the whole
    // list was read; the end flag is only ever set.
    bool read_param_list(const GhnTools::KeyBytes& key, unsigned char entryType, unsigned char acceptedFlag,
                         ParamMap& params, bool& endSeen);
    // The same for name lists (0x25 entries), appending each name.
    bool read_name_list(const GhnTools::KeyBytes& key, NameList& names, bool& endSeen);

private:
    typedef std::function<bool(const unsigned char* begin, const unsigned char* end)> EntryReader;
    bool read_entries(unsigned char entryType, bool& endSeen, const EntryReader& entry);

    util::CSecureBytes m_bytes;
    size_t m_pos = 0;
    size_t m_end = 0;
    size_t m_declaredEnd = 0;
    bool m_enciphered = false;
    unsigned char m_dataModel = 0;
};

// The shape test of a received list, without copying or deciphering.
bool CfgLayerParamList_head_valid(const unsigned char* value, size_t length);

} // namespace LCMP
} // namespace GhnMMs
