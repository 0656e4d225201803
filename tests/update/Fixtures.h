#pragma once

#include "support/TempDir.h"

#include <string>

namespace updatetest {

inline std::string Fixture(const std::string& name) {
    return std::string(VX_UPDATE_FIXTURES) + "/" + name;
}

inline std::string ReadFixture(const std::string& name) {
    return vxtest::ReadFile(Fixture(name));
}

} // namespace updatetest
