/*
 * Checks and edits a chain of images, each behind a header that holds its length, checksums and
 * the offsets of its neighbours. Validate walks the chain from offset 0 and yields the header
 * offsets. ReplaceImage needs exactly that list for the same file, and updates file and list
 * together so that both stay usable for the next replacement.
 */
#include "mme/CThunderNvmChain2.h"

#include "mme/HomePlugTools.h"

#include <algorithm>

namespace HomePlugAvTools {

namespace NvmChain {

namespace {

const uint64_t cHeaderWords = 24;

// The length is in bytes and must be a multiple of four, or the tail would go unsummed; Validate
// tests this first and ReplaceImage rounds up.
uint32_t ImageChecksum(const unsigned char* image, uint64_t length) {
    return HomePlugTools::Checksum(image, length / 4);
}

void Add(unsigned char* header, eWord word, int64_t delta) {
    SetWord(header, word, static_cast<uint32_t>(GetWord(header, word) + delta));
}

} // namespace

uint32_t GetWord(const unsigned char* header, eWord word) {
    const unsigned char* p = header + 4 * word;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void SetWord(unsigned char* header, eWord word, uint32_t value) {
    unsigned char* p = header + 4 * word;
    for (int i = 0; i < 4; ++i, value >>= 8)
        p[i] = static_cast<unsigned char>(value & 0xFF);
}

// A failed test breaks out with offset still on the bad header, so only a chain that reached the
// end marker keeps its list. Bytes behind the last image are tolerated.
std::vector<uint32_t> Validate(const unsigned char* file, uint64_t size) {
    std::vector<uint32_t> headers;
    uint64_t offset = 0;
    uint64_t previous = cNone;
    while (offset != cNone && offset + cHeaderSize <= size) {
        const unsigned char* header = file + offset;
        if (HomePlugTools::Checksum(header, cHeaderWords) != 0)
            break;
        if (GetWord(header, eVersion) != 0x00010001 || GetWord(header, ePrevHeader) != previous)
            break;
        const uint64_t length = GetWord(header, eImageLength);
        if (length % 4 != 0 || length > size - offset - cHeaderSize)
            break;
        const uint64_t next = GetWord(header, eNextHeader);
        // Images must lie back to back: a header at 0 with length 200 needs next = 296. Offsets
        // thus only grow, and the walk cannot loop.
        if (next != offset + cHeaderSize + length && next != cNone)
            break;
        if (ImageChecksum(header + cHeaderSize, length) != GetWord(header, eImageChecksum))
            break;
        headers.push_back(static_cast<uint32_t>(offset));
        previous = offset;
        offset = next;
    }
    if (offset != cNone)
        headers.clear();
    return headers;
}

bool ReplaceImage(Bytes& file, std::vector<uint32_t>& headers, size_t n, const Bytes& image) {
    if (n >= headers.size())
        return false;
    const uint64_t imageOffset = headers[n] + cHeaderSize;
    const uint64_t oldLength = GetWord(file.data() + headers[n], eImageLength);
    const uint64_t newLength = (static_cast<uint64_t>(image.size()) + 3) / 4 * 4;
    // Offsets are 32-bit words, and the last one must stay below the end marker.
    if (file.size() - oldLength + newLength >= cNone)
        return false;
    const int64_t delta = static_cast<int64_t>(newLength) - static_cast<int64_t>(oldLength);

    const auto at = file.begin() + static_cast<std::ptrdiff_t>(imageOffset);
    // The gap is filled with zeros first, so the padding is already in place when the image is
    // copied over it. This may reallocate, hence the fresh begin() and header pointer below.
    file.insert(file.erase(at, at + static_cast<std::ptrdiff_t>(oldLength)), newLength, 0);
    std::copy(image.begin(), image.end(), file.begin() + static_cast<std::ptrdiff_t>(imageOffset));

    unsigned char* header = &file[headers[n]];
    SetWord(header, eImageLength, static_cast<uint32_t>(newLength));
    SetWord(header, eImageChecksum, ImageChecksum(header + cHeaderSize, newLength));
    if (GetWord(header, eNextHeader) != cNone)
        Add(header, eNextHeader, delta);
    // Example: 5 bytes replace 12, so newLength is 8 and delta -4; a following header moves from
    // 108 to 104 and its image address becomes 200. headers[k - 1] is already corrected when it is
    // stored.
    for (size_t k = n + 1; k < headers.size(); ++k) {
        headers[k] = static_cast<uint32_t>(headers[k] + delta);
        unsigned char* following = &file[headers[k]];
        SetWord(following, ePrevHeader, headers[k - 1]);
        SetWord(following, eImageAddress, static_cast<uint32_t>(headers[k] + cHeaderSize));
        if (GetWord(following, eNextHeader) != cNone)
            Add(following, eNextHeader, delta);
    }
    // Must come last, since the checksum covers the 23 words before it, including those just
    // changed.
    for (size_t k = n; k < headers.size(); ++k) {
        unsigned char* changed = &file[headers[k]];
        SetWord(changed, eHeaderChecksum, HomePlugTools::Checksum(changed, cHeaderWords - 1));
    }
    return true;
}

} // namespace NvmChain

} // namespace HomePlugAvTools
