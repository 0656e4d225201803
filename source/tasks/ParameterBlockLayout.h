#pragma once

#include "mme/ThunderDeviceMessages.h"
#include "util/CSecureBytes.h"

#include <cstddef>
#include <string>

// The places in a parameter block that the device operations change, and the shape
// checks that decide whether a block read from an adapter may be changed at all. A
// Thunder block is the raw module; a Panther block is image 1 of the NVM chain file.
namespace HomePlugAvTasks {
namespace ParameterBlockLayout {

const size_t cLength = 4;     // 16-bit block length (Thunder)
const size_t cChecksum = 8;   // 32-bit block checksum (Thunder)
const size_t cKeySize = 16;   // a network membership key or a device access key
const size_t cDak = 18;       // device access key, 16 bytes
const size_t cNmk = 100;      // network membership key, 16 bytes
const size_t cUserName = 116; // user device name, 64 bytes
const size_t cNameSize = 64;
const size_t cNid = 248; // preferred network identifier, 7 bytes
const size_t cMinPantherImage = 255;
const unsigned cPantherPibImage = 1;
const unsigned cPantherPibType = 15;

// A Thunder block that may be changed: at least 12 bytes (and long enough for the fields
// above), and as long as its length field says.
bool IsChangeableThunderBlock(const util::CSecureBytes& block);
// Stores the checksum of a changed Thunder block over its whole 32-bit words.
void SealThunderBlock(util::CSecureBytes& block);

// An NVM chain file whose parameter block may be changed: exactly two images, image 1 of
// type 15 and at least 255 bytes long.
bool IsChangeablePantherFile(const util::CSecureBytes& file);
// The parameter block (image 1) of such a file.
util::CSecureBytes PantherBlock(const util::CSecureBytes& file);
// Puts a changed parameter block back as image 1, fixing the chain's lengths and checksums.
bool ReplacePantherBlock(util::CSecureBytes& file, const util::CSecureBytes& block);

// Puts the network membership key and the identifier derived from it into a block.
void PutNetworkKey(util::CSecureBytes& block, const unsigned char key[cKeySize]);
// Puts the device access key into a block.
void PutDeviceAccessKey(util::CSecureBytes& block, const unsigned char key[cKeySize]);
// Puts a name into the 64-byte user name field: its first 64 bytes, zero-padded.
void PutUserName(util::CSecureBytes& block, const std::string& name);
// The 64-byte field a name takes: cut to 64 bytes or padded with zero bytes. A name is no
// secret: the same field is a parameter value of a Gigle adapter.
HomePlugAvMMEs::ByteString NameField(const std::string& name);

} // namespace ParameterBlockLayout

// True when the bytes form a valid NVM chain with at least one image.
bool CheckNVM2File(const util::CSecureBytes& file);

} // namespace HomePlugAvTasks
