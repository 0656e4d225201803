#pragma once

#include "support/TempDir.h"

#include <filesystem>
#include <set>
#include <string>

namespace updatetest {

inline std::string Fixture(const std::string& name) {
    return std::string(VX_UPDATE_FIXTURES) + "/" + name;
}

inline std::string ReadFixture(const std::string& name) {
    return vxtest::ReadFile(Fixture(name));
}

// Everything below a directory, as relative paths (links named as themselves, not resolved).
inline std::set<std::string> Tree(const std::string& directory) {
    std::set<std::string> names;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(directory, ec), end; !ec && it != end;
         it.increment(ec))
        names.insert(it->path().lexically_relative(directory).string());
    return names;
}

} // namespace updatetest
