/*
 * Builds and reads the type-length-value lists of the configuration layer. When building, the head
 * goes in first because it records where the section starts; entries follow, and encrypt() comes
 * last, padding and enciphering that section in place and patching the length in the head. Reading
 * runs the other way: the head sets the read position, decrypt() moves the end back over the
 * padding, and read_entries() walks what is left, passing each matching entry to a callback. Both
 * directions depend on the same head layout and the same 8-byte block size.
 */
#include "mme/GhnCfgLayerList.h"

#include <cstring>

namespace GhnMMs {
namespace LCMP {
namespace {

const size_t cTlHeader = 3;
const size_t cFieldHeader = 4;

size_t ReadLE16(const unsigned char* p) {
    return static_cast<size_t>(p[0] | p[1] << 8);
}

// Only the low 16 bits are stored, so a length above 65535 would be cut.
void PutLE16(unsigned char* p, size_t value) {
    p[0] = static_cast<unsigned char>(value & 0xFF);
    p[1] = static_cast<unsigned char>(value >> 8 & 0xFF);
}

// A TLV header at `pos` whose value lies within `end`.
bool ReadTl(const unsigned char* data, size_t end, size_t pos, unsigned char& type, size_t& length) {
    // Testing `pos` first keeps the unsigned subtraction from wrapping round.
    if (pos > end || end - pos < cTlHeader)
        return false;
    type = data[pos];
    length = ReadLE16(data + pos + 1);
    return length <= end - pos - cTlHeader;
}

// The magic entry and the data-model entry. On success `pos` stands after the data-model
// byte; the list is enciphered when the data-model entry covers everything after it.
bool ParseHead(const unsigned char* data, size_t end, size_t& pos, bool& enciphered,
               unsigned char& dataModel) {
    unsigned char type = 0;
    size_t length = 0;
    pos = 0;
    if (!ReadTl(data, end, pos, type, length) || type != cTlvMagic ||
        length != sizeof cCfgLayerMagicPattern ||
        std::memcmp(data + pos + cTlHeader, cCfgLayerMagicPattern, sizeof cCfgLayerMagicPattern) != 0)
        return false;
    pos += cTlHeader + length;
    if (!ReadTl(data, end, pos, type, length) || type != cTlvDataModel || length == 0)
        return false;
    // Bytes from the data-model byte to the end. With 17 left, a length of 17 means an enciphered
    // section of 16 bytes and a length of 1 means a clear list; other lengths are refused. A list
    // that ends at the data-model byte counts as enciphered with an empty section.
    size_t left = end - pos - cTlHeader;
    if (length != 1 && length != left)
        return false;
    enciphered = length == left;
    dataModel = data[pos + cTlHeader];
    pos += cTlHeader + 1;
    return true;
}

struct Field {
    unsigned char flag;
    unsigned char type;
    const unsigned char* content;
    size_t length;
};

// Moves `p` past the field only on success. The content points into the caller's buffer and is
// valid only as long as that buffer.
bool ReadField(const unsigned char*& p, const unsigned char* end, Field& field) {
    if (end - p < 2)
        return false;
    // The count covers flag, type and content but not itself: 3 content bytes give a count of 5
    // and a field of 7 bytes.
    size_t n = ReadLE16(p);
    if (n < 2 || n + 2 > static_cast<size_t>(end - p))
        return false;
    field.flag = p[2];
    field.type = p[3];
    field.content = p + cFieldHeader;
    field.length = n - 2;
    p += n + 2;
    return true;
}

bool ReadName(const unsigned char*& p, const unsigned char* end, std::string& name) {
    Field field;
    if (!ReadField(p, end, field) || field.flag != cFlagName || field.type != cTypeText)
        return false;
    name.assign(reinterpret_cast<const char*>(field.content), field.length);
    return true;
}

} // namespace

void CfgLayerParamList_build_helper::append_info_and_datamodel(unsigned char dataModel) {
    append_tlv(cTlvMagic, sizeof cCfgLayerMagicPattern, cCfgLayerMagicPattern);
    // The length follows the type byte, hence the 1. On an empty list the magic entry takes 8
    // bytes, so the length sits at 9 and the section starts at 12. encrypt() needs both positions.
    m_dataModelLengthPos = list.size() + 1;
    m_dataModelLength = 1;
    append_tlv(cTlvDataModel, 1, &dataModel);
    m_sectionStart = list.size();
}

// Writes only the header; the caller must then append exactly `length` bytes, or the reader loses
// its place in the list.
void CfgLayerParamList_build_helper::append_tl(unsigned char type, size_t length) {
    list.push_back(type);
    list.push_back(0);
    list.push_back(0);
    PutLE16(&list[list.size() - 2], length);
}

void CfgLayerParamList_build_helper::append_tlv(unsigned char type, size_t length,
                                                const unsigned char* bytes) {
    append_tl(type, length);
    list.insert(list.end(), bytes, bytes + length);
}

void CfgLayerParamList_build_helper::append_field(unsigned char flag, unsigned char type,
                                                  const unsigned char* bytes, size_t length) {
    size_t pos = list.size();
    list.resize(pos + cFieldHeader);
    PutLE16(&list[pos], length + 2);
    list[pos + 2] = flag;
    list[pos + 3] = type;
    list.insert(list.end(), bytes, bytes + length);
}

bool CfgLayerParamList_build_helper::encrypt(const GhnTools::KeyBytes& key) {
    if (key.empty())
        return true;
    if (key.size() != GhnTools::CfgLayerKey::cSize)
        return false;
    // A section that already is a multiple of 8 still gets a full block: 16 bytes gain 8, 13 bytes
    // gain 3. Run this once per list, as a second call would pad and encipher the section again.
    m_padding = 8 - (list.size() - m_sectionStart) % 8;
    list.insert(list.end(), m_padding, 0);
    GhnTools::CfgLayerEncrypt(key, list.data() + m_sectionStart, list.size() - m_sectionStart);
    // The extra 1 is the data-model byte, which the entry covers but which stays in clear: a
    // 24-byte section gives 25.
    m_dataModelLength = list.size() - m_sectionStart + 1;
    PutLE16(&list[m_dataModelLengthPos], m_dataModelLength);
    return true;
}

bool CfgLayerParamList_build_helper::would_fit(const GhnTools::KeyBytes& key, size_t limit,
                                               size_t extra) const {
    if (limit == 0)
        return true;
    size_t size = list.size() + extra;
    // Must follow the same padding rule as encrypt(). With the section at 12 and a size of 30, the
    // 18 section bytes gain 6, giving 36.
    if (!key.empty())
        size += 8 - (size - m_sectionStart) % 8;
    return size <= limit;
}

void CfgLayerParamList_build_read(CfgLayerParamList_build_helper& helper, const std::string& name) {
    // The entry length counts the name field with its header: a 5-letter name gives 9, and 12
    // bytes with the entry header.
    helper.append_tl(cTlvReadName, name.size() + cFieldHeader);
    helper.append_field(cFlagName, cTypeText, reinterpret_cast<const unsigned char*>(name.data()),
                        name.size());
}

void CfgLayerParamList_build_getall(CfgLayerParamList_build_helper& helper) {
    const unsigned char zero = 0;
    helper.append_tlv(cTlvReadAllNames, 1, &zero);
}

void CfgLayerParamList_build_write(CfgLayerParamList_build_helper& helper, const std::string& name,
                                   const CfgLayerParam& param) {
    const util::CSecureBytes& value = param.bytes();
    // Two fields, each with its own header: a 4-letter name and a 2-byte value give 14. The name
    // goes first, the order in which read_param_list() takes the fields.
    helper.append_tl(cTlvWriteParam, name.size() + value.size() + 2 * cFieldHeader);
    helper.append_field(cFlagName, cTypeText, reinterpret_cast<const unsigned char*>(name.data()),
                        name.size());
    helper.append_field(cFlagValue, param.type(), value.data(), value.size());
}

// `declared` is capped at the real length, so the end set by decrypt() cannot pass the copied
// bytes.
CfgLayerParamList_read_helper::CfgLayerParamList_read_helper(const unsigned char* value, size_t length,
                                                             size_t declared)
    : m_bytes(value, value + length), m_end(length), m_declaredEnd(declared < length ? declared : length) {}

bool CfgLayerParamList_read_helper::read_head() {
    return ParseHead(m_bytes.data(), m_end, m_pos, m_enciphered, m_dataModel);
}

bool CfgLayerParamList_read_helper::decrypt(const GhnTools::KeyBytes& key) {
    if (!m_enciphered)
        return true;
    // With 36 bytes received, 30 declared and a head of 12, the section is 24 bytes and the end
    // drops to 30, leaving out 6 padding bytes. A declared end before the section is refused, as
    // it would put the end before the read position.
    size_t section = m_end - m_pos;
    if (section % 8 != 0 || m_pos > m_declaredEnd)
        return false;
    if (section != 0) {
        // Without a usable key the section would be read as if it were clear text.
        if (key.size() != GhnTools::CfgLayerKey::cSize)
            return false;
        GhnTools::CfgLayerDecrypt(key, m_bytes.data() + m_pos, section);
    }
    m_end = m_declaredEnd;
    return true;
}

// The position moves only past accepted entries, so stopping at a bad header, a foreign type or a
// refused entry leaves it short of the end and the result is false. Running out exactly at the end
// gives true, even without an end entry.
bool CfgLayerParamList_read_helper::read_entries(unsigned char entryType, bool& endSeen,
                                                 const EntryReader& entry) {
    for (;;) {
        unsigned char type = 0;
        size_t length = 0;
        if (!ReadTl(m_bytes.data(), m_end, m_pos, type, length))
            break;
        const unsigned char* begin = m_bytes.data() + m_pos + cTlHeader;
        if (type == entryType) {
            if (!entry(begin, begin + length))
                break;
            m_pos += cTlHeader + length;
        } else if (type == cTlvEnd) {
            // Bytes after the end entry still make the result false, although `endSeen` is already
            // set.
            endSeen = true;
            m_pos += cTlHeader + length;
            break;
        } else {
            break;
        }
    }
    return m_pos == m_end;
}

bool CfgLayerParamList_read_helper::read_param_list(const GhnTools::KeyBytes& key, unsigned char entryType,
                                                    unsigned char acceptedFlag, ParamMap& params,
                                                    bool& endSeen) {
    if (!read_head() || !decrypt(key))
        return false;
    // Entries stored before a failure stay in `params`, so the caller has to look at the result as
    // well. Bytes after the value field inside an entry are not examined.
    return read_entries(entryType, endSeen, [&](const unsigned char* p, const unsigned char* end) {
        std::string name;
        Field value;
        if (!ReadName(p, end, name) || !ReadField(p, end, value))
            return false;
        if (value.flag != acceptedFlag && value.flag != cFlagStatus)
            return false;
        // The parameter copies the content, so it outlives this helper's buffer.
        params[name] = CfgLayerParam(value.type, value.flag == cFlagStatus, value.content, value.length);
        return true;
    });
}

bool CfgLayerParamList_read_helper::read_name_list(const GhnTools::KeyBytes& key, NameList& names,
                                                   bool& endSeen) {
    // The head must be read first: decrypt() relies on the position and the enciphered mark it
    // sets.
    if (!read_head() || !decrypt(key))
        return false;
    return read_entries(cTlvName, endSeen, [&](const unsigned char* p, const unsigned char* end) {
        std::string name;
        if (!ReadName(p, end, name))
            return false;
        names.push_back(name);
        return true;
    });
}

bool CfgLayerParamList_head_valid(const unsigned char* value, size_t length) {
    size_t pos = 0;
    bool enciphered = false;
    unsigned char dataModel = 0;
    return ParseHead(value, length, pos, enciphered, dataModel);
}

} // namespace LCMP
} // namespace GhnMMs
