#pragma once

#include "mme/HomePlugAvTools.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace HomePlugAvTools {

// The word-level rules of an NVM image chain, shared by every view.
namespace NvmChain {

const uint64_t cHeaderSize = 96;
const uint32_t cNone = 0xFFFFFFFF;

// Word indexes of the 96-byte header (24 little-endian 32-bit words).
enum eWord : unsigned {
    eVersion = 0, // major (low half) and minor (high half) header version
    eImageAddress = 2,
    eImageLength = 4,
    eImageChecksum = 5,
    eNextHeader = 7,
    ePrevHeader = 8,
    eImageType = 9,
    eHeaderChecksum = 23,
};

uint32_t GetWord(const unsigned char* header, eWord word);
void SetWord(unsigned char* header, eWord word, uint32_t value);

// The header offsets of a valid chain in chain order; empty when any test fails anywhere.
std::vector<uint32_t> Validate(const unsigned char* file, uint64_t size);

// Replaces image n of a valid chain in `file` and fixes every header after it.
bool ReplaceImage(Bytes& file, std::vector<uint32_t>& headers, size_t n, const Bytes& image);

} // namespace NvmChain

// A view of an NVM image file as a chain of images, each behind a 96-byte header. Built
// over a constant byte string it only reads; over a modifiable one it can also replace an
// image. The file must stay alive and unchanged by others while the view exists. A file
// that is not a valid chain has no images at all, never part of them.
template <class String>
class CThunderNvmChain2 {
public:
    explicit CThunderNvmChain2(String& file) : m_file(file) { Validate(); }

    size_t GetImageCount() const { return m_headers.size(); }
    uint32_t GetImageType(size_t n) const { return n < GetImageCount() ? Word(n, NvmChain::eImageType) : 0; }
    uint32_t GetImageSize(size_t n) const {
        return n < GetImageCount() ? Word(n, NvmChain::eImageLength) : 0;
    }
    Bytes GetImageData(size_t n) const {
        if (n >= GetImageCount())
            return Bytes();
        const auto begin = m_file.begin() + static_cast<std::ptrdiff_t>(GetImageOffs(n));
        return Bytes(begin, begin + GetImageSize(n));
    }

    // Replaces image n by `data` padded with zero bytes to a multiple of four; false, with
    // nothing changed, when n is out of range (or the file would outgrow 32-bit offsets).
    bool SetImageData(size_t n, const Bytes& data) {
        static_assert(!std::is_const<String>::value, "a read-only view cannot replace images");
        return NvmChain::ReplaceImage(m_file, m_headers, n, data);
    }

private:
    void Validate() { m_headers = NvmChain::Validate(m_file.data(), m_file.size()); }
    const unsigned char* GetHeaderPtr(size_t n) const { return m_file.data() + m_headers[n]; }
    uint64_t GetImageOffs(size_t n) const { return m_headers[n] + NvmChain::cHeaderSize; }
    uint32_t Word(size_t n, NvmChain::eWord word) const { return NvmChain::GetWord(GetHeaderPtr(n), word); }

    String& m_file;
    std::vector<uint32_t> m_headers;
};

// A read-only view.
inline CThunderNvmChain2<const Bytes> ThunderNvmChain2(const Bytes& file) {
    return CThunderNvmChain2<const Bytes>(file);
}

} // namespace HomePlugAvTools
