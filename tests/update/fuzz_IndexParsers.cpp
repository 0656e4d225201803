#include "update/CPackageParser.h"
#include "update/CReleaseParser.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    {
        std::istringstream in(text);
        CReleaseParser release(in);
        release.getCheckSum("main/binary-i386/Packages");
    }
    {
        std::istringstream in(text);
        CPackageParser packages;
        packages.scan(in);
        for (const auto& info : packages.getPackageList())
            (void)info.package.size();
        (void)packages.getMD5Sum();
    }
    return 0;
}
