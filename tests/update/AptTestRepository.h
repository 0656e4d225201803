#pragma once

#include "support/TempDir.h"
#include "update/CAptConfig.h"
#include "update/CAptUpdate.h"

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace updatetest {

// One package for dpkg-deb.
struct TestPackage {
    std::string name;
    std::string version = "1.0";
    std::string depends;
    std::string provides;
    std::map<std::string, std::string> files; // path inside the package -> content
    std::string compression = "xz";           // dpkg-deb -Z
};

// A signed apt repository, laid out as the update server lays it out, built in a
// temporary directory with dpkg-deb, apt-ftparchive and gpg (the test signing key) and
// served by python's http.server on 127.0.0.1.
class CTestRepository {
public:
    CTestRepository();
    ~CTestRepository();
    CTestRepository(const CTestRepository&) = delete;
    CTestRepository& operator=(const CTestRepository&) = delete;

    // Builds the package into the pool; returns its path below the repository root.
    std::string Add(const TestPackage& package);
    // Builds a package with fixtures/craft_deb.py from a JSON description.
    std::string AddCrafted(const std::string& fileName, const std::string& specJson);
    // Writes Packages and Release with apt-ftparchive, then signs.
    void Publish(const std::string& digest = "SHA1");
    // Writes Release for the Packages file as it stands with apt-ftparchive (`options` are
    // passed on to it), then signs.
    void PublishRelease(const std::string& options = "");
    // (Re-)signs the Release file as it stands: Release.gpg, detached, armored.
    void Sign(const std::string& digest = "SHA1");

    // Starts the server on first use; "127.0.0.1:PORT".
    std::string Host();
    // The repository settings as the service builds them, with this server as update host.
    CAptConfig Config(const std::string& cacheDirectory);
    // Client options with the test signing key.
    static CAptUpdateOptions Options();

    // Files below the repository root (the ".../osx/apt" folder).
    std::string Path(const std::string& relative) const { return m_dir.File("www/osx/apt/" + relative); }
    std::string Read(const std::string& relative) const { return vxtest::ReadFile(Path(relative)); }
    void Write(const std::string& relative, const std::string& content) const;

private:
    std::string Run(const std::string& command) const;
    void WriteRelease(const std::string& options);
    std::string PoolPath(const std::string& fileName);

    vxtest::TempDir m_dir;
    pid_t m_server = -1;
    int m_serverOutput = -1;
    std::string m_host;
    std::vector<std::string> m_folders;
};

// The names of the packages the update selected, in list order.
inline std::vector<std::string> Selected(CAptUpdate& apt) {
    std::vector<std::string> names;
    for (const auto& package : apt.getPackageList())
        if (package.selected)
            names.push_back(package.package);
    return names;
}

} // namespace updatetest
