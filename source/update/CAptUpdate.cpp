/*
 * Checks a signed package index over HTTP and brings selected packages into a cache directory.
 * update() has to succeed first, because it fills the list in m_parser that the other calls
 * search, mark and download. Trust passes from the configured key to the Release text, from there
 * to the MD5 of Packages, and from each Packages entry to the size and MD5 of its package file.
 * Between update() and download() the caller sets selected on entries and checkDependencies()
 * widens that selection. update() and download() catch exceptions and report failure as false.
 */
#include "update/CAptUpdate.h"

#include "log/debug.h"
#include "update/CPackageExtractor.h"
#include "update/CPublicKey.h"
#include "update/CReleaseParser.h"
#include "update/CVerifyGPGSignature.h"
#include "update/HttpGet.h"
#include "util/CSettings.h"
#include "util/ParseDecimal.h"
#include "util/TextEscape.h"
#include "util/md5.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/iostreams/device/file_descriptor.hpp>
#include <boost/iostreams/stream.hpp>
#include <fcntl.h>
#include <sstream>
#include <unordered_map>

namespace fs = boost::filesystem;

namespace {

// Index fields, URLs and exception texts go through here before they reach the log, since their
// content can come from the server.
std::string Esc(const std::string& text) {
    return util::EscapeForLog(text);
}

// Splits a Depends or Provides text at commas together with the blanks around them (the
// pattern "[ ]*,[ ]*"): blanks away from a comma stay, and an empty last piece is dropped.
std::vector<std::string> SplitAtCommas(const std::string& text) {
    // For example "a , b,,c," gives "a", "b", "" and "c": an empty piece between two commas is
    // kept, only the one after the final comma is dropped.
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const bool last = comma == std::string::npos;
        size_t first = start;
        size_t end = last ? text.size() : comma;
        // Blanks are skipped only behind a comma, so those at the very start of the text stay part
        // of the first piece; likewise the last piece keeps its trailing blanks.
        if (start > 0)
            while (first < end && text[first] == ' ')
                ++first;
        if (!last)
            while (end > first && text[end - 1] == ' ')
                --end;
        std::string piece = text.substr(first, end - first);
        if (last) {
            if (!piece.empty())
                pieces.push_back(piece);
            return pieces;
        }
        pieces.push_back(piece);
        start = comma + 1;
    }
}

} // namespace

// Reads the settings each time an options object is made, so a later settings change does not
// reach an existing client. The timeout, stop flag and clock keep the defaults from their
// declarations.
CAptUpdateOptions::CAptUpdateOptions()
    : keyModulus(util::CSettings::Get().RepositoryKeyModulus()),
      keyExponent(util::CSettings::Get().RepositoryKeyExponent()),
      indexCap(util::CSettings::Get().HttpResponseCap()) {}

// The options are copied with their stop pointer, not the flag behind it, so that flag must
// outlive this object.
CAptUpdate::CAptUpdate(const CAptConfig& config, CAptUpdateOptions options)
    : m_config(config), m_options(std::move(options)) {}

std::string CAptUpdate::getDistsPath() const {
    return m_config.baseUrl + "/dists/" + m_config.distribution;
}

// With component "main" and architecture "i386" this gives "main/binary-i386/Packages". update()
// uses the same string as the end of the URL and as the key to look up the checksum in Release, so
// both uses must keep the same form.
std::string CAptUpdate::getPackagesFileName() const {
    return m_config.component + "/binary-" + m_config.architecture + "/Packages";
}

// Collects the body in memory and hands it over whatever the status was, so the text may be used
// only after a true result.
bool CAptUpdate::fetchIndex(const std::string& url, const std::string& userAgent, std::string& text) {
    std::ostringstream body;
    HttpGetLimits limits;
    limits.stop = m_options.stop;
    limits.maxBody = m_options.indexCap; // held in memory
    int status = HttpGet(url, userAgent, ResponseToStream(body), m_options.timeout, limits);
    text = body.str();
    return status == 200;
}

bool CAptUpdate::update(const std::string& userAgent) {
    // Emptied before anything is fetched, so that each early return below leaves no packages from
    // a previous check.
    m_parser.clear();
    try {
        const std::string dists = getDistsPath();
        std::string release;
        debug("[apt] get %s/Release ...\n", Esc(dists).c_str());
        if (!fetchIndex(dists + "/Release", userAgent, release)) {
            debug("[apt] get %s/Release failed\n", Esc(dists).c_str());
            return false;
        }
        std::string signature;
        debug("[apt] get %s/Release.gpg ...\n", Esc(dists).c_str());
        if (!fetchIndex(dists + "/Release.gpg", userAgent, signature)) {
            debug("[apt] get %s/Release.gpg failed\n", Esc(dists).c_str());
            return false;
        }
        CVerifyGPGSignature verifier(
            std::make_unique<CGPGPublicKey>(m_options.keyModulus, m_options.keyExponent));
        std::istringstream signatureIn(signature);
        std::istringstream releaseIn(release);
        // The signature is checked over the same string that is parsed afterwards, so nothing in
        // Release is used before it has been verified. Zero is the only result accepted.
        if (verifier.execute(signatureIn, releaseIn) != 0) {
            debug("[apt] Release file signature INVALID\n");
            return false;
        }

        std::istringstream releaseText(release);
        CReleaseParser releaseParser(releaseText);
        // Comes after the signature check, because the expiry date counts only when it is part of
        // the signed text.
        if (!isCurrent(releaseParser))
            return false;
        const std::string packagesName = getPackagesFileName();
        const std::string listed = releaseParser.getCheckSum(packagesName);
        // An empty checksum means that Release does not list this Packages file, so there is
        // nothing to verify it against and the fetch is not attempted.
        if (listed.empty()) {
            debug("[apt] Packages file md5sum not found in Release file\n");
            return false;
        }

        std::string packages;
        debug("[apt] get %s/%s ...\n", Esc(dists).c_str(), Esc(packagesName).c_str());
        if (!fetchIndex(dists + "/" + packagesName, userAgent, packages)) {
            debug("[apt] get %s/%s failed\n", Esc(dists).c_str(), Esc(packagesName).c_str());
            return false;
        }
        std::istringstream packagesIn(packages);
        // Scanning fills the package list before its MD5 has been compared, so the mismatch branch
        // must clear it again; otherwise unverified entries could be selected and downloaded.
        m_parser.scan(packagesIn);
        if (m_parser.getMD5Sum() != listed) {
            m_parser.clear();
            debug("[apt] Packages file md5sum INVALID\n");
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        m_parser.clear();
        debug("[apt] error: repository check failed: %s\n", Esc(e.what()).c_str());
    } catch (...) {
        m_parser.clear();
        debug("[apt] error: repository check failed\n");
    }
    return false;
}

// An old signed Release must not be replayed for ever: one past its Valid-Until is refused,
// as apt does; one without Valid-Until is valid.
bool CAptUpdate::isCurrent(const CReleaseParser& release) const {
    const std::optional<std::string>& validUntil = release.getValidUntil();
    if (!validUntil)
        return true;
    boost::posix_time::ptime until;
    // A date that is present but cannot be parsed counts as a refusal, unlike a missing one.
    if (!CReleaseParser::parseDate(*validUntil, until)) {
        debug("[apt] Release file Valid-Until unreadable (%s)\n",
              util::EscapeForLog(*validUntil, 64).c_str());
        return false;
    }
    const boost::posix_time::ptime now =
        m_options.utcNow ? m_options.utcNow() : boost::posix_time::second_clock::universal_time();
    // The limit itself still passes: with Valid-Until at 12:00:00 a check at 12:00:00 succeeds and
    // one at 12:00:01 is refused.
    if (now > until) {
        debug("[apt] Release file expired (Valid-Until %s)\n", util::EscapeForLog(*validUntil, 64).c_str());
        return false;
    }
    return true;
}

CAptUpdate::PackageList::iterator CAptUpdate::findPackage(const std::string& name) {
    auto& packages = getPackageList();
    for (auto it = packages.begin(); it != packages.end(); ++it)
        if (it->package == name)
            return it;
    return packages.end();
}

// The pointers refer to entries of the parsed list, so they must not be kept across another
// update().
std::list<CPackageInfo*> CAptUpdate::findAllPackages(const std::string& name) {
    std::list<CPackageInfo*> found;
    for (auto& package : getPackageList())
        if (package.package == name)
            found.push_back(&package);
    for (auto& package : getPackageList()) {
        // Already added by the first loop; without this, a package that also provides its own name
        // would appear twice.
        if (package.package == name)
            continue;
        for (const auto& piece : SplitAtCommas(package.provides))
            if (piece == name)
                found.push_back(&package);
    }
    return found;
}

void CAptUpdate::checkDependencies() {
    // The first package of each name, as findPackage would find it; an explicit stack
    // instead of recursion, so that a long dependency chain cannot exhaust the stack.
    std::unordered_map<std::string, CPackageInfo*> byName;
    // emplace() leaves an existing key alone, so with duplicate names the first entry in the list
    // wins.
    for (auto& package : getPackageList())
        byName.emplace(package.package, &package);
    std::vector<CPackageInfo*> pending;
    for (auto& package : getPackageList())
        if (package.selected)
            pending.push_back(&package);
    while (!pending.empty()) {
        CPackageInfo* package = pending.back();
        pending.pop_back();
        const auto pieces = SplitAtCommas(package->depends);
        // Pieces are pushed in reverse so that the first dependency is popped first. For "b, c"
        // the stack receives c and then b, and b with its own dependencies is handled before c.
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
            auto dependency = byName.find(*it);
            if (dependency != byName.end() && !dependency->second->selected) {
                // Marking before pushing puts each package on the stack at most once, so the loop
                // ends even when two packages depend on each other.
                dependency->second->selected = true;
                pending.push_back(dependency->second);
            }
        }
    }
}

bool CAptUpdate::download(const std::string& userAgent) {
    try {
        boost::system::error_code ec;
        // With an error code passed in, this does not throw. An existing directory is no error,
        // and a missing parent is not created; if the directory cannot be made, opening the file
        // in fetchPackage() fails instead.
        fs::create_directory(m_config.cacheDirectory, ec);
        // One file name serves every package, so each archive has to be unpacked and removed
        // before the next download.
        const std::string file = (fs::path(m_config.cacheDirectory) / "cache.deb").string();
        CPackageExtractor extractor(m_config.cacheDirectory, m_options.stop);
        for (auto& package : getPackageList()) {
            if (!package.selected)
                continue;
            debug("[apt] download package %s\n", Esc(package.package).c_str());
            // The signed index bounds the download: without a valid size it could be endless.
            uint64_t size = 0;
            if (!util::ParseDecimal(package.size, size)) {
                debug("[apt] error: no valid size for package %s, refused\n", Esc(package.package).c_str());
                return false;
            }
            // The index gives the file name relative to the repository base, not to the dists
            // path.
            if (!downloadPackage(m_config.baseUrl + "/" + package.filename, file, package.md5sum, size,
                                 userAgent)) {
                debug("[apt] error: download failed\n");
                return false;
            }
            debug("[apt] extract package %s\n", Esc(package.package).c_str());
            int rc = extractor.extractPackage(file, package.files);
            // Removed before the result is tested, so that a failed extraction leaves no archive
            // behind either.
            fs::remove(file, ec);
            if (rc != 0) {
                debug("[apt] error: extract failed\n");
                return false;
            }
        }
        return true;
    } catch (const std::exception& e) {
        debug("[apt] error: download failed: %s\n", Esc(e.what()).c_str());
    } catch (...) {
        debug("[apt] error: download failed\n");
    }
    return false;
}

// Wraps fetchPackage() so that its many failure exits share one cleanup. The output stream is
// local to that method and therefore already closed when the file is removed.
bool CAptUpdate::downloadPackage(const std::string& url, const std::string& file, const std::string& md5,
                                 uint64_t size, const std::string& userAgent) {
    if (fetchPackage(url, file, md5, size, userAgent))
        return true;
    // A refused download is no use to anybody, and a cut one must not fill the disk.
    boost::system::error_code ec;
    fs::remove(file, ec);
    return false;
}

bool CAptUpdate::fetchPackage(const std::string& url, const std::string& file, const std::string& md5,
                              uint64_t size, const std::string& userAgent) {
    namespace io = boost::iostreams;
    try {
        debug("[apt] get %s ...\n", Esc(url).c_str());
        // The cache lies at a configured path and the service runs as root: never write
        // through a link planted there.
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        // A link under this name makes the open fail; downloadPackage() then removes the link
        // itself, not its target.
        if (fd < 0) {
            debug("[apt] writing to output file %s failed\n", Esc(file).c_str());
            return false;
        }
        // The stream takes over the descriptor and closes it on every return and on an exception.
        io::stream<io::file_descriptor_sink> out(fd, io::close_handle);
        util::md5 digest;
        uint64_t received = 0;
        const ResponseToFileWithMd5 toFile(out, digest);
        HttpGetLimits limits;
        limits.stop = m_options.stop;
        // The transfer ends, with nothing more written, as soon as the body runs longer.
        limits.maxBody = size;
        int status = HttpGet(
            url, userAgent,
            [&](const char* data, size_t count) {
                // Counted and digested as the data arrives, so the checks below need not read the
                // file back.
                received += count;
                toFile(data, count);
            },
            m_options.timeout, limits);
        // Pushes buffered bytes out now, so that a late write error such as a full disk shows in
        // the stream state tested below.
        out.flush();
        if (status != 200) {
            debug("[apt] get %s failed\n", Esc(url).c_str());
            return false;
        }
        if (!out) {
            debug("[apt] writing to output file %s failed\n", Esc(file).c_str());
            return false;
        }
        // The transfer limit deals with a body that is too long; this catches one that is too
        // short, such as 600 bytes where the index says 1000.
        if (received != size) {
            debug("[apt] deb package size INVALID\n");
            return false;
        }
        if (digest.to_string() != md5) {
            debug("[apt] deb package md5sum INVALID\n");
            return false;
        }
        return true;
    } catch (...) {
        debug("[apt] oups, exception catched in CAptUpdate::downloadPackage()\n");
        return false;
    }
}
