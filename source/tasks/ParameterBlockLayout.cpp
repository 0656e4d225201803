/*
 * Checks the shape of parameter blocks and writes single fields into them. The Put functions do no
 * range checks, so a block has to pass its shape check first. After the last change a Thunder
 * block needs SealThunderBlock, and a Panther block goes back into its file through
 * ReplacePantherBlock.
 */
#include "tasks/ParameterBlockLayout.h"

#include "mme/CThunderNvmChain2.h"
#include "mme/HomePlugAvTools.h"
#include "mme/HomePlugTools.h"

#include <algorithm>

namespace HomePlugAvTasks {
namespace ParameterBlockLayout {

namespace {
// 248 + 7 = 255 bytes, because the network identifier is the field that ends last.
const size_t cMinThunderBlock = cNid + 7; // every field this code writes lies inside

void PutLE32(util::CSecureBytes& block, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        block[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}
} // namespace

bool IsChangeableThunderBlock(const util::CSecureBytes& block) {
    // The size test comes first because the length field is read from the block itself. That field
    // is little-endian: 0x34, 0x12 at offsets 4 and 5 mean 0x1234 = 4660 bytes.
    return block.size() >= std::max<size_t>(12, cMinThunderBlock) &&
           block.size() == static_cast<size_t>(block[cLength] | block[cLength + 1] << 8);
}

void SealThunderBlock(util::CSecureBytes& block) {
    // The checksum field lies within the summed words, so it has to be zero while the sum is
    // taken. Up to three bytes after the last whole word stay outside the sum.
    PutLE32(block, cChecksum, 0);
    PutLE32(block, cChecksum, HomePlugTools::Checksum(block.data(), block.size() / 4));
}

bool IsChangeablePantherFile(const util::CSecureBytes& file) {
    const auto chain = HomePlugAvTools::ThunderNvmChain2(file);
    return chain.GetImageCount() == 2 && chain.GetImageType(cPantherPibImage) == cPantherPibType &&
           chain.GetImageSize(cPantherPibImage) >= cMinPantherImage;
}

util::CSecureBytes PantherBlock(const util::CSecureBytes& file) {
    return HomePlugAvTools::ThunderNvmChain2(file).GetImageData(cPantherPibImage);
}

bool ReplacePantherBlock(util::CSecureBytes& file, const util::CSecureBytes& block) {
    HomePlugAvTools::CThunderNvmChain2<util::CSecureBytes> chain(file);
    return chain.SetImageData(cPantherPibImage, block);
}

void PutNetworkKey(util::CSecureBytes& block, const unsigned char key[cKeySize]) {
    std::copy(key, key + cKeySize, block.begin() + cNmk);
    unsigned char nid[7];
    // The identifier follows from the key, so both change together: bytes 100 to 115 and bytes 248
    // to 254.
    HomePlugAvTools::PreferredNidFromNetworkKey(key, nid);
    std::copy(nid, nid + 7, block.begin() + cNid);
}

void PutDeviceAccessKey(util::CSecureBytes& block, const unsigned char key[cKeySize]) {
    std::copy(key, key + cKeySize, block.begin() + cDak);
}

HomePlugAvMMEs::ByteString NameField(const std::string& name) {
    HomePlugAvMMEs::ByteString field(cNameSize, 0);
    // A name of 64 bytes or more fills the field and leaves no zero byte at its end.
    std::copy_n(name.begin(), std::min(name.size(), cNameSize), field.begin());
    return field;
}

void PutUserName(util::CSecureBytes& block, const std::string& name) {
    const HomePlugAvMMEs::ByteString field = NameField(name);
    std::copy(field.begin(), field.end(), block.begin() + cUserName);
}

} // namespace ParameterBlockLayout

bool CheckNVM2File(const util::CSecureBytes& file) {
    return HomePlugAvTools::ThunderNvmChain2(file).GetImageCount() > 0;
}

} // namespace HomePlugAvTasks
