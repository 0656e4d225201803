/*
 * Reads and writes a file of images, each behind a header linked by file offset to its neighbours,
 * with 0xFFFFFFFF marking both ends. Parse follows the forward links and checks each header before
 * it uses the image behind it. Build lays images end to end in the same layout, so a new header
 * field or rule has to be changed in both.
 */
#include "SimNvmChain.h"

namespace sim {

namespace {
const size_t kHeader = 96;
const uint32_t kNone = 0xFFFFFFFF;
} // namespace

bool CSimNvmChain::Parse(const Bytes& file, std::vector<Image>& images) {
    std::vector<Image> found;
    uint64_t o = 0;
    uint32_t previous = kNone;
    while (o != kNone) {
        if (o + kHeader > file.size())
            return false;
        if (Checksum32(file, o, kHeader / 4) != 0 || Get16(file, o) != 1 || Get16(file, o + 2) != 1 ||
            Get32(file, o + 32) != previous)
            return false;
        uint64_t length = Get32(file, o + 16);
        // Cannot wrap below zero, because the header was already found to fit in the file.
        if (length % 4 != 0 || length > file.size() - o - kHeader)
            return false;
        uint32_t next = Get32(file, o + 28);
        // The next header must start right behind this image, so the offset grows with each step
        // and the loop ends.
        if (next != kNone && next != o + kHeader + length)
            return false;
        if (Checksum32(file, o + kHeader, length / 4) != Get32(file, o + 20))
            return false;
        Image image;
        image.type = Get32(file, o + 36);
        image.data = GetRange(file, o + kHeader, length);
        found.push_back(image);
        previous = static_cast<uint32_t>(o);
        o = next;
    }
    // Handed over only after the whole walk, so a failure leaves the caller's list as it was.
    images = found;
    return !images.empty();
}

Bytes CSimNvmChain::Build(const std::vector<Image>& images) {
    Bytes file;
    uint32_t previous = kNone;
    for (size_t i = 0; i < images.size(); ++i) {
        Bytes data = images[i].data;
        // Five bytes become (5 + 3) / 4 * 4 = 8, and Parse later returns the added zeros too.
        data.resize((data.size() + 3) / 4 * 4, 0);
        uint32_t o = static_cast<uint32_t>(file.size());
        Bytes header(kHeader, 0);
        Put16(header, 0, 1);
        Put16(header, 2, 1);
        Put32(header, 8, o + static_cast<uint32_t>(kHeader));
        Put32(header, 16, static_cast<uint32_t>(data.size()));
        Put32(header, 20, Checksum32(data, 0, data.size() / 4));
        bool last = i + 1 == images.size();
        Put32(header, 28, last ? kNone : o + static_cast<uint32_t>(kHeader + data.size()));
        Put32(header, 32, previous);
        Put32(header, 36, images[i].type);
        // Comes last because it covers the 23 words before it, bytes 0 to 91.
        Put32(header, 92, Checksum32(header, 0, 23));
        file.insert(file.end(), header.begin(), header.end());
        file.insert(file.end(), data.begin(), data.end());
        previous = o;
    }
    return file;
}

} // namespace sim
