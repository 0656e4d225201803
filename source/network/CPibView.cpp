/*
 * Turns a raw parameter block into the values shown for an adapter. Decode fills both fields from
 * the same block: the password state by comparing the key bytes stored there with the key of the
 * default password, the options through PibOptions::Get. A family or block that the key lookup
 * can't handle gives "unknown" rather than an error.
 */
#include "network/CPibView.h"

#include "mme/CThunderNvmChain2.h"
#include "mme/HomePlugAvTools.h"
#include "tasks/ParameterBlockLayout.h"

#include <algorithm>

namespace {

using HomePlugAvTasks::ParameterBlockLayout::cKeySize;
using HomePlugAvTasks::ParameterBlockLayout::cNmk;
using HomePlugAvTasks::ParameterBlockLayout::cPantherPibImage;
using HomePlugAvTasks::ParameterBlockLayout::cPantherPibType;

// The network membership key of the default password. Its derivation costs thousands of
// digests, so it is made once.
const HomePlugAvTools::Bytes& DefaultNetworkKey() {
    static const HomePlugAvTools::Bytes key =
        HomePlugAvTools::NetworkKeyFromPassword(HomePlugAvTools::DefaultPassword);
    return key;
}

std::string PasswordState(CKwelDevice::teType type, const util::CSecureBytes& cached) {
    // Declared out here because block may point to it until the comparison at the end.
    util::CSecureBytes pantherBlock;
    const util::CSecureBytes* block = nullptr;
    if (type == CKwelDevice::eTypeThunder) {
        block = &cached;
    } else if (type == CKwelDevice::eTypePanther) {
        // A Panther adapter's block is image 1 of its NVM chain of two images.
        const auto chain = HomePlugAvTools::ThunderNvmChain2(cached);
        if (chain.GetImageCount() == 2 && chain.GetImageType(cPantherPibImage) == cPantherPibType) {
            pantherBlock = chain.GetImageData(cPantherPibImage);
            block = &pantherBlock;
        }
    }
    // Without the size test the comparison would read past the end of a short block.
    if (block == nullptr || block->size() < cNmk + cKeySize)
        return "unknown";
    const HomePlugAvTools::Bytes& defaultKey = DefaultNetworkKey();
    // The form with four iterators compares lengths too, so a default key of another length counts
    // as different.
    const bool isDefault = std::equal(block->begin() + cNmk, block->begin() + cNmk + cKeySize,
                                      defaultKey.begin(), defaultKey.end());
    return isDefault ? "default" : "secure";
}

} // namespace

CPibView CPibView::Decode(CKwelDevice::teType type, const std::string& firmware,
                          const util::CSecureBytes& block) {
    CPibView view;
    view.passwordState = PasswordState(type, block);
    view.options = PibOptions::Get(type, firmware, block);
    return view;
}
