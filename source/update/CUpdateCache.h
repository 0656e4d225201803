#pragma once

#include "update/CPackageInfo.h"

#include <string>
#include <vector>

// The update cache directory and what the updater keeps in it: the product list, one
// package list file per package whose files lie in the cache ("package_NAME.txt": name
// and version, then the package's files outside the installer directory), the installer
// directory "install", the firmware tools under "firmware" and the manuals.
class CUpdateCache {
public:
    // A package list file found in the cache.
    struct CachedPackage {
        std::string file;
        std::string name;
        std::string version;
    };

    explicit CUpdateCache(std::string directory) : m_directory(std::move(directory)) {}

    const std::string& GetTempDir() const { return m_directory; }
    std::string GetInstallDir() const { return Path("install"); }
    std::string GetFirmwareDir() const { return Path("firmware"); }
    std::string GetManualDir() const { return Path("manuals"); }
    std::string GetProductListFile() const { return Path("products.txt"); }
    std::string GetPackageInfoFile(const std::string& package) const {
        return Path("package_" + package + ".txt");
    }

    // The package list files of the cache whose name and version can be read, in
    // directory order.
    std::vector<CachedPackage> CachedPackages() const;
    // Removes what the cached version of the package left: the files its list names
    // (never through a link, never outside the cache), then its emptied directories
    // deepest first, then the list file itself.
    void RemovePackageFiles(const std::string& package) const;
    // Writes the package's list file when it brought files outside the installer
    // directory. False when it brought none or the file could not be written.
    bool WritePackageList(const CPackageInfo& package) const;
    // Removes the installer directory with everything in it; errors are ignored.
    void RemoveInstallerFiles() const;

    // Whether what lies at `relative` (a folder of the cache; empty: the cache folder
    // itself) may be run or installed: the cache folder, every folder on the way down to
    // it and, with `withContents`, everything below it belong to the service's effective
    // user, and nobody else may write them. Entries are examined themselves, links never
    // followed; a folder on the way is a folder, not a link. A missing part holds nothing
    // to run. `why` names the first entry that fails.
    bool IsTrusted(const std::string& relative, bool withContents, std::string& why) const;
    // Creates the cache folder (0755) when it is missing.
    void Create() const;
    // Removes the cache with everything in it (links as links) and creates it afresh.
    // False, with why, when it could not be removed or created: what was left stays.
    bool Renew(std::string& why) const;

    // True for an item under the installer directory (its name begins with "install").
    static bool IsInstallerItem(const std::string& item) { return item.compare(0, 7, "install") == 0; }

private:
    std::string Path(const std::string& name) const;

    std::string m_directory;
};
