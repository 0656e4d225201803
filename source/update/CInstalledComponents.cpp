#include "update/CInstalledComponents.h"

#include "util/CSettings.h"

#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <sstream>

namespace fs = boost::filesystem;

namespace {

// A record is two short words; anything past this much of a file is never read.
const std::streamsize kRecordReadLimit = 4096;

bool IsRecordName(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.compare(0, 8, "version_") == 0 && path.extension() == ".txt";
}

} // namespace

CInstalledComponents::CInstalledComponents() : CInstalledComponents(util::CSettings::Get().InstallRoot()) {}

CInstalledComponents::CInstalledComponents(const std::string& directory) {
    boost::system::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        // Only regular files: a pipe planted here must not block the reader.
        if (!IsRecordName(path) || !fs::is_regular_file(it->status(ec)))
            continue;
        std::ifstream in(path.string(), std::ios::binary);
        std::string head(static_cast<size_t>(kRecordReadLimit), '\0');
        in.read(&head[0], kRecordReadLimit);
        head.resize(static_cast<size_t>(in.gcount()));
        std::istringstream words(head);
        std::string name;
        std::string version;
        if (words >> name >> version)
            components[name] = version;
    }
}
