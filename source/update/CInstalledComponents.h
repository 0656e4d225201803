#pragma once

#include <map>
#include <string>

// The version records that installed software components leave in the installation
// directory: files "version_*.txt" directly in it, each holding the component's name and
// its Debian-style version as the first two words. Read once, when constructed.
class CInstalledComponents {
public:
    CInstalledComponents(); // the installation directory of the settings
    explicit CInstalledComponents(const std::string& directory);

    // Component name -> installed version. A later record of the same component (in
    // directory listing order) replaces an earlier one.
    std::map<std::string, std::string> components;
};
