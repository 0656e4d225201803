#include "update/CUpdateCache.h"

#include "log/debug.h"
#include "update/CUpdateFiles.h"
#include "util/TextEscape.h"

#include <boost/filesystem/operations.hpp>
#include <functional>
#include <set>
#include <sstream>

namespace fs = boost::filesystem;

namespace {

std::string Esc(const std::string& text) {
    return util::EscapeForLog(text);
}

// The name without its leading run of '.', '/' and '\'.
std::string StripLeading(const std::string& name) {
    const size_t first = name.find_first_not_of("./\\");
    return first == std::string::npos ? std::string() : name.substr(first);
}

bool IsPackageListName(const fs::path& path) {
    return path.filename().string().compare(0, 8, "package_") == 0 && path.extension() == ".txt";
}

} // namespace

std::string CUpdateCache::Path(const std::string& name) const {
    return (fs::path(m_directory) / name).string();
}

std::vector<CUpdateCache::CachedPackage> CUpdateCache::CachedPackages() const {
    std::vector<CachedPackage> packages;
    boost::system::error_code ec;
    for (fs::directory_iterator it(m_directory, ec), end; !ec && it != end; it.increment(ec)) {
        if (!IsPackageListName(it->path()))
            continue;
        std::string text;
        if (!CUpdateFiles::ReadRegularFile(it->path().string(), CUpdateFiles::kMaxListFileSize, text))
            continue;
        std::istringstream words(text);
        CachedPackage package{it->path().string(), "", ""};
        if (words >> package.name >> package.version)
            packages.push_back(package);
    }
    return packages;
}

void CUpdateCache::RemovePackageFiles(const std::string& package) const {
    if (!CUpdateFiles::IsSafeName(package))
        return;
    const std::string listFile = GetPackageInfoFile(package);
    std::string text;
    if (!CUpdateFiles::ReadRegularFile(listFile, CUpdateFiles::kMaxListFileSize, text))
        return;
    std::istringstream in(text);
    std::string name, version;
    if (in >> name >> version)
        debug("[autoupdates] deleting old files of package %s (%s)\n", Esc(name).c_str(),
              Esc(version).c_str());
    // Names come from the file, which the cache may have been given by anyone who could
    // write there: nothing outside the cache is touched, and links are removed as links.
    std::set<std::string, std::greater<std::string>> directories;
    std::string line;
    while (std::getline(in, line)) {
        const std::string item = StripLeading(line);
        if (item.empty() || !CUpdateFiles::StaysBelow(m_directory, item))
            continue;
        const std::string path = Path(item);
        boost::system::error_code ec;
        if (fs::is_directory(fs::symlink_status(path, ec)))
            directories.insert(item);
        else
            fs::remove(path, ec);
    }
    for (const std::string& directory : directories) {
        boost::system::error_code ec;
        fs::remove(Path(directory), ec); // only when empty
    }
    boost::system::error_code ec;
    fs::remove(listFile, ec);
}

bool CUpdateCache::WritePackageList(const CPackageInfo& package) const {
    std::string text = package.package + " " + package.version + "\n";
    bool listed = false;
    for (const std::string& item : package.files) {
        if (item.empty() || IsInstallerItem(item))
            continue;
        text += item + "\n";
        listed = true;
    }
    if (!listed)
        return false;
    if (!CUpdateFiles::IsSafeName(package.package)) {
        debug("[autoupdates] package name %s cannot name a file, its files are not recorded\n",
              Esc(package.package).c_str());
        return false;
    }
    return CUpdateFiles::WriteNoFollow(GetPackageInfoFile(package.package), text);
}

void CUpdateCache::RemoveInstallerFiles() const {
    boost::system::error_code ec;
    fs::remove_all(GetInstallDir(), ec); // removes links, never what they point to
}
