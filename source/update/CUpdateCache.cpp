#include "update/CUpdateCache.h"

#include "log/debug.h"
#include "update/CUpdateFiles.h"
#include "util/TextEscape.h"

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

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

// The most entries of a folder that IsTrusted examines; a cache that holds more is not
// trusted (no package brings that many).
const size_t kMaxTrustedEntries = 100000;

// Why the entry at `path` may not be trusted; empty when it may. A link is judged by its
// owner alone: its own mode bits mean nothing.
std::string Distrust(const std::string& path, const struct stat& info) {
    if (info.st_uid != geteuid())
        return path + " belongs to user " + std::to_string(info.st_uid);
    if (!S_ISLNK(info.st_mode) && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return path + " is writable by others";
    return "";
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

bool CUpdateCache::IsTrusted(const std::string& relative, bool withContents, std::string& why) const {
    fs::path folder(m_directory);
    std::vector<fs::path> chain{folder};
    for (const fs::path& part : fs::path(relative))
        if (!part.empty() && part != ".")
            chain.push_back(folder /= part);
    for (const fs::path& path : chain) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT)
                return true;
            why = path.string() + " cannot be examined: " + std::strerror(errno);
            return false;
        }
        why = Distrust(path.string(), info);
        if (why.empty() && !S_ISDIR(info.st_mode))
            why = path.string() + " is no folder";
        if (!why.empty())
            return false;
    }
    if (!withContents)
        return true;
    // A folder is judged before its entries are listed, and nobody else can change a
    // folder that passed: what is listed is what the service itself put there.
    boost::system::error_code ec;
    size_t count = 0;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (++count > kMaxTrustedEntries) {
            why = folder.string() + " holds too many entries";
            return false;
        }
        struct stat info {};
        if (lstat(it->path().c_str(), &info) != 0) {
            why = it->path().string() + " cannot be examined: " + std::strerror(errno);
            return false;
        }
        why = Distrust(it->path().string(), info);
        if (!why.empty())
            return false;
    }
    if (ec)
        why = folder.string() + " cannot be listed: " + ec.message();
    return !ec;
}

void CUpdateCache::Create() const {
    mkdir(m_directory.c_str(), 0755); // an existing folder stays as it is
}

bool CUpdateCache::Renew(std::string& why) const {
    boost::system::error_code ec;
    fs::remove_all(m_directory, ec); // removes links, never what they point to
    if (ec) {
        // An entry that cannot go (a mount point, say) stops it; the folder stays.
        why = m_directory + " cannot be removed: " + ec.message();
        return false;
    }
    if (mkdir(m_directory.c_str(), 0755) != 0) {
        why = m_directory + " cannot be created: " + std::strerror(errno);
        return false;
    }
    return true;
}
