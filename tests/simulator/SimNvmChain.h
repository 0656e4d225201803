#pragma once

#include "SimBytes.h"

#include <cstdint>
#include <vector>

namespace sim {

// The NVM image chain of a Panther adapter's module 0x7002: images behind 96-byte
// headers that carry length, checksums, image type and the links between headers.
class CSimNvmChain {
public:
    struct Image {
        uint32_t type = 0;
        Bytes data;
    };
    static const uint32_t kPibType = 15;

    // The images of a valid chain; false (and nothing) when any header or image is wrong.
    static bool Parse(const Bytes& file, std::vector<Image>& images);
    // A chain file holding the images in order, lengths rounded up to whole words.
    static Bytes Build(const std::vector<Image>& images);
};

} // namespace sim
