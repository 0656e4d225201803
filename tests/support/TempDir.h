#pragma once

#include <string>

namespace vxtest {

// A fresh directory under /tmp, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    void Write(const std::string& name, const std::string& content) const;
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;

private:
    std::string m_path;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Runs a shell command line (test code only) and returns its standard output.
std::string RunCommand(const std::string& command, int* status = nullptr);

// True when the test process runs as root (namespaces, raw sockets).
bool IsRoot();

} // namespace vxtest

// Skips the current test, with a clear message, unless the process is root.
#define VX_REQUIRE_ROOT()                                                                                    \
    do {                                                                                                     \
        if (!::vxtest::IsRoot())                                                                             \
            GTEST_SKIP() << "needs root (network namespaces and raw sockets)";                               \
    } while (0)
