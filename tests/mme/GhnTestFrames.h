/*
 * Builds byte vectors and frames for the G.hn tests from the inside out: fields go into entries,
 * entries into a list, the list into a confirm payload and that into a frame. Lengths are worked
 * out from the content at each level, except the declared length, which the caller may set to
 * disagree with it. The helpers check nothing, so malformed input can be built with the same calls
 * as good input.
 */
#pragma once

#include "MmeTestFrames.h"
#include "mme/GhnCfgLayerList.h"
#include "mme/GhnTools.h"

#include <string>
#include <vector>

namespace vxtest {

const CMACAddress kGhnDevice(0x02, 0x13, 0x9D, 0x00, 0x00, 0x07);

typedef std::vector<unsigned char> ByteVector;

// Low byte first. Bits above the lowest 16 are dropped, so a size of 65536 would be written as 0.
inline void AppendLE16(ByteVector& bytes, size_t value) {
    bytes.push_back(static_cast<unsigned char>(value & 0xFF));
    bytes.push_back(static_cast<unsigned char>(value >> 8 & 0xFF));
}

// A field inside a list entry: count, flag, type, content.
inline ByteVector Field(unsigned char flag, unsigned char type, const std::string& content) {
    ByteVector bytes;
    // The count includes flag and type but not itself: "A.B" gives 5, and the field takes 7 bytes.
    AppendLE16(bytes, content.size() + 2);
    bytes.push_back(flag);
    bytes.push_back(type);
    bytes.insert(bytes.end(), content.begin(), content.end());
    return bytes;
}

inline ByteVector Tlv(unsigned char type, const ByteVector& value) {
    ByteVector bytes{type};
    // Here the length covers the value alone, so an entry is 3 bytes longer than its value.
    AppendLE16(bytes, value.size());
    bytes.insert(bytes.end(), value.begin(), value.end());
    return bytes;
}

inline ByteVector Concat(std::initializer_list<ByteVector> parts) {
    ByteVector bytes;
    for (const ByteVector& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// A name entry (0x23, 0x25) or a name-and-value entry (0x21, 0x22, 0x24).
inline ByteVector NameEntry(unsigned char type, const std::string& name) {
    return Tlv(type, Field(1, 0x0A, name));
}
inline ByteVector ParamEntry(unsigned char type, const std::string& name, unsigned char flag,
                             unsigned char valueType, const std::string& value) {
    return Tlv(type, Concat({Field(1, 0x0A, name), Field(flag, valueType, value)}));
}

// A parameter list in clear text (magic, data model, entries) or enciphered under a key.
inline ByteVector List(const ByteVector& entries) {
    return Concat({Tlv(0x00, {0x9D, 0x13, 0x00, 0x00, 0x00}), Tlv(0x20, {0}), entries});
}
inline ByteVector EncipheredList(const GhnTools::KeyBytes& key, const ByteVector& entries, size_t* declared) {
    ByteVector section = entries;
    // Adds 1 to 8 zero bytes. Entries that already fill whole blocks get a further block: 32 bytes
    // become 40.
    section.insert(section.end(), 8 - section.size() % 8, 0);
    GhnTools::CfgLayerEncrypt(key, section.data(), section.size());
    // The enciphered section sits inside the 0x20 entry behind the data model byte, so the length
    // of that entry counts both.
    ByteVector dataModel{0};
    dataModel.insert(dataModel.end(), section.begin(), section.end());
    ByteVector bytes = Concat({Tlv(0x00, {0x9D, 0x13, 0x00, 0x00, 0x00}), Tlv(0x20, dataModel)});
    *declared = bytes.size() - (8 - entries.size() % 8);
    return bytes;
}

// An LCMP frame to the host: header with this opcode, segment byte and sequence number,
// then `payload` (for confirms: type, declared length, transaction id, value).
inline MmeFrame LcmpFrame(unsigned short opcode, const ByteVector& payload, unsigned char segment = 0,
                          unsigned short sequence = 0, const CMACAddress& destination = kHost,
                          const CMACAddress& source = kGhnDevice) {
    // Starts from 22 zero bytes, so header positions not set below stay 0.
    MmeFrame frame(ByteVector(22, 0));
    frame.Put(0, destination).Put(6, source).Bytes(12, {0x22, 0xE3});
    size_t length = payload.size();
    // The length has 12 bits and shares byte 15 with the low digit of the opcode. Opcode 0x161
    // with 300 bytes (0x12C) gives 2C 11 16. Payloads over 4095 bytes do not fit.
    frame.Bytes(14, {static_cast<unsigned char>(length & 0xFF),
                     static_cast<unsigned char>((length >> 8 & 0x0F) | (opcode & 0x0F) << 4),
                     static_cast<unsigned char>(opcode >> 4), 0, segment});
    frame.Set16(19, sequence).Bytes(21, {0x10});
    frame.Raw().insert(frame.Raw().end(), payload.begin(), payload.end());
    return frame;
}

// `declared` is passed apart from the value because an enciphered list declares less than it
// carries, and some tests need a false figure. The value starts 5 bytes into the payload.
inline ByteVector ConfirmPayload(unsigned char type, const ByteVector& value, size_t declared,
                                 unsigned short transactionId = 0x1234) {
    ByteVector payload{type};
    AppendLE16(payload, declared);
    AppendLE16(payload, transactionId);
    payload.insert(payload.end(), value.begin(), value.end());
    return payload;
}

inline MmeFrame CfgConfirm(unsigned short opcode, const ByteVector& list, size_t declared,
                           unsigned short sequence = 0) {
    return LcmpFrame(opcode, ConfirmPayload(3, list, declared), 0, sequence);
}
// For lists without padding, where declared and real length agree. Enciphered lists need the form
// above.
inline MmeFrame CfgConfirm(unsigned short opcode, const ByteVector& list) {
    return CfgConfirm(opcode, list, list.size());
}

} // namespace vxtest
