#pragma once

#include <list>
#include <string>

// One package of the update repository, as its Packages stanza describes it.
struct CPackageInfo {
    std::string package;
    std::string version;
    std::string depends;
    std::string provides;
    std::string md5sum;
    std::string size; // the "Size" text: the package file's length in bytes
    std::string filename;
    bool selected = false;        // marked for download by the updater
    std::list<std::string> files; // names unpacked for the package
};
