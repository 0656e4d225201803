// Repository indexes are downloaded: scanning any text must be safe, digest exactly the
// bytes scanned, and leave a stanza that follows a blank line unharmed by what came before.
#include "update/CPackageParser.h"
#include "update/CReleaseParser.h"
#include "util/md5.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string digest = util::md5(text).to_string();
    {
        std::istringstream in(text);
        CReleaseParser release(in);
        Check(release.getMD5Sum() == digest);
        (void)release.getCheckSum("main/binary-i386/Packages");
    }
    {
        std::istringstream in(text);
        CPackageParser packages;
        packages.scan(in);
        Check(packages.getMD5Sum() == digest);
        for (const auto& info : packages.getPackageList())
            (void)info.package.size();
    }
    // A stanza of our own after the text is read as written.
    {
        std::istringstream in(text + "\n\nMD5Sum:\n 0123abcd 7 fuzz/probe\n");
        CReleaseParser release(in);
        Check(release.getCheckSum("fuzz/probe") == "0123abcd");
    }
    {
        std::istringstream in(text + "\n\nPackage: probe\nVersion: 1.0\n");
        CPackageParser packages;
        packages.scan(in);
        Check(!packages.getPackageList().empty() && packages.getPackageList().back().package == "probe" &&
              packages.getPackageList().back().version == "1.0");
    }
    return 0;
}
