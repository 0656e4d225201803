#pragma once

#include "update/CAptConfig.h"
#include "update/CPackageParser.h"

#include <atomic>
#include <boost/date_time/posix_time/ptime.hpp>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

class CReleaseParser;

// How a CAptUpdate reaches and trusts the repository. The defaults come from the settings.
struct CAptUpdateOptions {
    CAptUpdateOptions();

    // The repository's signing key (RSA public modulus and exponent, big-endian).
    std::vector<uint8_t> keyModulus;
    std::vector<uint8_t> keyExponent;
    // Largest Release, Release.gpg or Packages text held in memory.
    uint64_t indexCap = 0;
    // Seconds without activity after which a transfer gives up.
    long timeout = 30;
    // When set, transfers and unpacking end early and fail (checked every 100 ms or block).
    const std::atomic<bool>* stop = nullptr;
    // UTC now, against which the Release file's Valid-Until is checked; empty: the system clock.
    std::function<boost::posix_time::ptime()> utcNow;
};

// Client of the apt-style update repository for one update check: fetches and verifies
// the signed index and the package list, completes the caller's selection with the
// dependencies, and downloads, verifies and unpacks the selected packages into the
// update cache. Used by one thread at a time; every call blocks for its transfers and
// never throws.
class CAptUpdate {
public:
    using PackageList = CPackageParser::PackageList;

    explicit CAptUpdate(const CAptConfig& config, CAptUpdateOptions options = CAptUpdateOptions());
    CAptUpdate(const CAptUpdate&) = delete;
    CAptUpdate& operator=(const CAptUpdate&) = delete;

    // Fetches Release and Release.gpg, checks the signature and that the Release is not
    // past its Valid-Until (one without is valid), fetches Packages and checks it against
    // the MD5 that the signed Release lists. True when the package list is loaded and
    // verified; otherwise the list is empty.
    bool update(const std::string& userAgent);

    // The parsed packages in index order; the caller sets `selected` on entries.
    PackageList& getPackageList() { return m_parser.getPackageList(); }

    // The first package named exactly so, or the end of the list.
    PackageList::iterator findPackage(const std::string& name);

    // Every package named so (list order), then every other package whose Provides has a
    // piece equal to the name (list order, once per matching piece).
    std::list<CPackageInfo*> findAllPackages(const std::string& name);

    // Selects, depth first, every package that a selected package depends on by exact
    // name; version constraints and alternatives name no package and are ignored.
    void checkDependencies();

    // Downloads, verifies and unpacks every selected package in list order, filling its
    // file-name list; stops at the first failure (earlier packages stay unpacked, the
    // failing one leaves nothing behind). A package whose entry has no valid Size is
    // refused. True when all succeeded.
    bool download(const std::string& userAgent);

    std::string getDistsPath() const;
    std::string getPackagesFileName() const;
    std::string getTempDir() const { return m_config.cacheDirectory; }

    // Fetches `url` into `file`; true with status 200, exactly `size` bytes written (the
    // transfer ends as soon as the body runs longer) and their MD5 equal to `md5`
    // (lower-case hexadecimal). On failure the file is removed.
    bool downloadPackage(const std::string& url, const std::string& file, const std::string& md5,
                         uint64_t size, const std::string& userAgent);

private:
    bool fetchIndex(const std::string& url, const std::string& userAgent, std::string& text);
    bool fetchPackage(const std::string& url, const std::string& file, const std::string& md5, uint64_t size,
                      const std::string& userAgent);
    bool isCurrent(const CReleaseParser& release) const;

    CPackageParser m_parser;
    const CAptConfig m_config; // a copy: the client may outlive the settings object it came from
    CAptUpdateOptions m_options;
};
