#pragma once

#include "support/TempDir.h"

#include <stdexcept>
#include <string>
#include <unistd.h>

namespace vxtest {

// A fresh temporary directory that is the working directory while the object lives.
class WorkDir : public TempDir {
public:
    WorkDir() {
        char here[4096];
        m_previous = getcwd(here, sizeof here) ? here : "/";
        if (chdir(Path().c_str()) != 0)
            throw std::runtime_error("chdir failed");
    }
    ~WorkDir() {
        if (chdir(m_previous.c_str()) != 0) {
        }
    }

private:
    std::string m_previous;
};

} // namespace vxtest
