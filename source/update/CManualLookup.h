#pragma once

#include <string>

// Finds a product's manual among those that update packages unpacked into the manual
// directory of the update cache. Index files "manuals.txt" anywhere below it list, per
// line, the manual's file name (relative to that index file's directory), its language
// code and the products it covers.
class CManualLookup {
public:
    explicit CManualLookup(std::string manualDirectory);

    // The canonical absolute path of the product's manual in the language, else in "en",
    // else "". A manual in the language wins over an English one; among several in the
    // language the last one met wins (directories are walked depth first). A line naming
    // a file that is missing or lies outside the manual directory (an absolute name, a
    // ".." component, a symbolic link out) clears the result found so far.
    std::string GetManualForProduct(const std::string& product, const std::string& language) const;

private:
    std::string m_directory;
};
