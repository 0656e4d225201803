/*
 * Decides which repository packages to download by marking them as selected in the package list.
 * Three passes run in order: installed components, downloaded packages, then known products. The
 * first two compare versions and record the packages they judged; the last takes any provider not
 * recorded, without comparing versions. The order matters because the last pass relies on that
 * record.
 */
#include "update/UpdateSelection.h"

#include "log/debug.h"
#include "update/CAptUpdate.h"
#include "update/CUpdateCache.h"
#include "util/DebianVersion.h"
#include "util/TextEscape.h"

namespace {

// The returned pointer belongs to keep and is valid until keep changes, so each argument of one
// debug call needs its own buffer.
const char* Esc(const std::string& text, std::string& keep) {
    keep = util::EscapeForLog(text);
    return keep.c_str();
}

// Strictly older: an equal version gives false and causes no download.
bool Older(const std::string& installed, const std::string& offered) {
    return util::DebianVersion(installed.c_str()) < util::DebianVersion(offered.c_str());
}

// Sets the mark on the caller's package itself. Selecting a package twice does no more than once,
// and nothing here clears a mark.
void Select(CPackageInfo& package, bool& found) {
    std::string a;
    debug("[autoupdates] selecting package %s for download\n", Esc(package.package, a));
    package.selected = true;
    found = true;
}

} // namespace

bool SelectUpdatePackages(CAptUpdate& apt, const std::map<std::string, std::string>& components,
                          const CUpdateCache& cache, const std::set<std::string>& products) {
    bool found = false;
    std::set<std::string> considered;
    std::string a, b, c, d;

    debug("[autoupdates] comparing repository with components from registry\n");
    for (const auto& component : components) {
        const auto providers = apt.findAllPackages(component.first);
        // With several providers none is recorded as considered, so the later passes may still
        // select one of them.
        if (providers.size() > 1) {
            debug("[autoupdates] warning: more than one package provides a component from registry, "
                  "ignoring\n");
        } else if (providers.size() == 1) {
            CPackageInfo& package = *providers.front();
            debug("[autoupdates] package %s (%s) provides component %s (%s)\n", Esc(package.package, a),
                  Esc(package.version, b), Esc(component.first, c), Esc(component.second, d));
            // Recorded even when it is up to date; otherwise the product pass would select it
            // regardless of its version.
            considered.insert(package.package);
            if (Older(component.second, package.version))
                Select(package, found);
        }
    }

    debug("[autoupdates] comparing repository with downloaded packages\n");
    for (const CUpdateCache::CachedPackage& cached : cache.CachedPackages()) {
        debug("[autoupdates] found %s with %s (%s)\n", Esc(cached.file, a), Esc(cached.name, b),
              Esc(cached.version, c));
        auto package = apt.findPackage(cached.name);
        if (package == apt.getPackageList().end())
            continue;
        debug("[autoupdates] package %s (%s) found in repository\n", Esc(cached.name, a),
              Esc(package->version, b));
        considered.insert(cached.name);
        // The downloaded copy is judged independently of the first pass, so a package whose
        // installed component is current is still selected when its cached file is older than the
        // repository's.
        if (Older(cached.version, package->version))
            Select(*package, found);
    }

    debug("[autoupdates] comparing repository with all products we have seen so far\n");
    for (const std::string& product : products) {
        debug("[autoupdates] checking product %s\n", Esc(product, a));
        for (CPackageInfo* package : apt.findAllPackages(product)) {
            debug("[autoupdates] package %s (%s) provides product %s\n", Esc(package->package, a),
                  Esc(package->version, b), Esc(product, c));
            // What remains here is a provider that neither earlier pass judged, so there is no
            // version to compare with and it is taken as it is.
            if (considered.count(package->package) == 0)
                Select(*package, found);
        }
    }
    return found;
}
