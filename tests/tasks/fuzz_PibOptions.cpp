// Parameter blocks come from the adapters: whatever bytes a block holds, reading its options
// and setting one must stay inside the block, leave a refused block unchanged and leave a
// changed one valid. The input chooses the chip family, the firmware, the option and the
// value; the rest is the parameter block (for a Panther adapter wrapped into a valid chain of
// two images, so that the input reaches the patching, unless the input asks for raw bytes).
#include "SimNvmChain.h"
#include "log/debug.h"
#include "mme/CThunderNvmChain2.h"
#include "mme/HomePlugTools.h"
#include "tasks/PibOptions.h"

#include <cstdint>
#include <cstdlib>

namespace {

const size_t cMaxInput = 65536;
const char* const cFirmware[] = {"INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B",
                                 "INT7400-MAC-5-2-5203-01-1200-20110113-FINAL-B",
                                 "INT7400-MAC-5-3-5304-00-1200-20120101-FINAL-B",
                                 "QCA7450-MAC-5-2-5203-01-1200-20110113-FINAL-B",
                                 "MAC-QCA7420-1.1.0.727-04-20130310-CS",
                                 "FW-QCA7420-1.1.0.727-04-20130310-CS",
                                 "MAC-QCA7500-2.8.0.30-01-20190614-CS",
                                 "MAC-QCA7520-2.8.0.30-01-20190614-CS",
                                 ""};
const char* const cOptions[] = {"disable_leds",    "disable_standby",       "disable_traffic",
                                "identify_device", "vdsl_compat_siso_mode", "vdsl_compat_profile_35b",
                                "vdsl_compat",     "no_such_option"};
const char* const cValues[] = {"0", "1", "2", "mimo_vdsl17a", "mimo_vdsl35b", "siso_full"};

template <class T, size_t N>
const T& Pick(const T (&list)[N], uint8_t byte) {
    return list[byte % N];
}

bool ValidThunderChecksum(util::CSecureBytes block) {
    const uint32_t stored =
        block[8] | block[9] << 8 | block[10] << 16 | static_cast<uint32_t>(block[11]) << 24;
    block[8] = block[9] = block[10] = block[11] = 0;
    return stored == HomePlugTools::Checksum(block.data(), block.size() / 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > cMaxInput)
        return 0;
    set_debug_file(nullptr);
    const uint8_t mode = data[0];
    const CKwelDevice::teType type = mode & 1 ? CKwelDevice::eTypePanther : CKwelDevice::eTypeThunder;
    const std::string firmware = Pick(cFirmware, data[1]);
    const std::string option = Pick(cOptions, static_cast<uint8_t>(mode >> 1));
    const std::string value = Pick(cValues, data[2]);
    const sim::Bytes image(data + 3, data + size);

    util::CSecureBytes block(image.begin(), image.end());
    if (type == CKwelDevice::eTypePanther && !(mode & 0x80)) {
        const sim::Bytes chain = sim::CSimNvmChain::Build(
            {sim::CSimNvmChain::Image{1, sim::Bytes(64, 0x5A)}, sim::CSimNvmChain::Image{15, image}});
        block.assign(chain.begin(), chain.end());
    }

    PibOptions::Get(type, firmware, block);
    const util::CSecureBytes before = block;
    if (!PibOptions::Set(type, firmware, block, option, value)) {
        if (block != before)
            std::abort(); // a refused change must leave the block as it was
        return 0;
    }
    if (type == CKwelDevice::eTypeThunder && (block.size() != before.size() || !ValidThunderChecksum(block)))
        std::abort();
    if (type == CKwelDevice::eTypePanther) {
        const auto chain = HomePlugAvTools::ThunderNvmChain2(block);
        if (chain.GetImageCount() != 2 || chain.GetImageType(1) != 15)
            std::abort();
    }
    PibOptions::Get(type, firmware, block);
    return 0;
}
