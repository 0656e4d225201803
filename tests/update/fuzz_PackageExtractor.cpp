#include "update/CPackageExtractor.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A scratch folder for the whole run: the cache, a sibling that must stay empty, and the
// package file.
// A plain array, so that it outlives the exit handler that removes the folder.
char gBase[] = "/tmp/vxfuzz.XXXXXX";

std::string Base() {
    static const bool made = [] {
        std::freopen("/dev/null", "w", stdout); // the archive library's messages and the log
        if (!mkdtemp(gBase))
            std::abort();
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(gBase, ec);
        });
        return true;
    }();
    (void)made;
    return gBase;
}

bool LeadsOut(const fs::path& target) {
    if (target.is_absolute())
        return true;
    for (const auto& part : target)
        if (part == "..")
            return true;
    return false;
}

} // namespace

// Unpacks the input as a package, then checks that nothing left the cache: the sibling
// folder stays empty, no link inside points out and no set-user-ID bit was restored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string cache = Base() + "/cache";
    const std::string outside = Base() + "/outside";
    const std::string package = Base() + "/package.deb";
    std::error_code ec;
    fs::remove_all(cache, ec);
    fs::create_directories(cache);
    fs::create_directories(outside);
    std::ofstream(package, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    std::list<std::string> names;
    int rc = CPackageExtractor(cache).extractPackage(package, names);
    if (rc != 0 && !names.empty())
        std::abort();
    if (!fs::is_empty(outside) || fs::exists(Base() + "/x"))
        std::abort();
    for (fs::recursive_directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec)) {
        fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status) && LeadsOut(fs::read_symlink(it->path())))
            std::abort();
        if ((status.permissions() & (fs::perms::set_uid | fs::perms::set_gid)) != fs::perms::none)
            std::abort();
    }
    return 0;
}
