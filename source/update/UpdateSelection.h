#pragma once

#include <map>
#include <set>
#include <string>

class CAptUpdate;
class CUpdateCache;

// Marks the repository packages that an update check wants, in three passes: a package
// that updates an installed component (component name -> installed version), one that
// updates a package whose files are in the cache, and one that provides a product seen
// on the network and is neither of those (whatever its version). True when any package
// was selected; the dependencies are not yet added.
bool SelectUpdatePackages(CAptUpdate& apt, const std::map<std::string, std::string>& components,
                          const CUpdateCache& cache, const std::set<std::string>& products);
