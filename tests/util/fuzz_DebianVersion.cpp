// Versions come from downloaded repository indexes: parsing and ordering any text must
// be safe and consistent.
#include "util/DebianVersion.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t split = text.find('\n');
    std::string a = text.substr(0, split);
    std::string b = split == std::string::npos ? a : text.substr(split + 1);
    util::DebianVersion x(a.c_str()), y(b.c_str());
    int forward = x.compare(y);
    int backward = y.compare(x);
    if ((forward < 0) != (backward > 0) || (forward == 0) != (backward == 0))
        std::abort();
    if (x.compare(x) != 0)
        std::abort();
    return 0;
}
