/*
 * Builds a small signed apt repository with the real packaging tools and serves it over HTTP on
 * the loopback address. Packages go into numbered pool folders, and publishing indexes the folders
 * recorded so far, so a package is listed only after the next Publish. The order there is fixed:
 * the package index, the Release file that hashes it, then the signature over Release. The web
 * server starts when its address is first asked for; Config and Options give a client that address
 * and the key numbers.
 */
#include "AptTestRepository.h"

#include "Fixtures.h"
#include "util/CSettings.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace updatetest {
namespace {

const char kPython[] = "/usr/bin/python3";

std::vector<uint8_t> FixtureHex(const std::string& name) {
    std::vector<uint8_t> bytes;
    if (!util::ParseHex(ReadFixture(name), bytes))
        throw std::runtime_error("bad fixture " + name);
    return bytes;
}

void WriteFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

} // namespace

CTestRepository::CTestRepository() {
    std::filesystem::create_directories(Path("dists/stable/main/binary-i386"));
    std::filesystem::create_directories(Path("pool/main"));
    std::filesystem::create_directory(m_dir.File("gnupg"));
    std::filesystem::permissions(m_dir.File("gnupg"), std::filesystem::perms::owner_all);
    Run("gpg --homedir " + m_dir.File("gnupg") + " --batch --quiet --import " +
        Fixture("repo-signing-key.asc") + " 2>&1");
}

CTestRepository::~CTestRepository() {
    // kill with pid 0 would signal the test's own process group, so the guard matters. The wait
    // reaps the child.
    if (m_server > 0) {
        kill(m_server, SIGTERM);
        waitpid(m_server, nullptr, 0);
    }
    if (m_serverOutput >= 0)
        close(m_serverOutput);
    // gpg can leave an agent running for this home directory. RunCommand is used directly because
    // Run throws on failure, which in a destructor would end the program.
    vxtest::RunCommand("gpgconf --homedir " + m_dir.File("gnupg") + " --kill gpg-agent 2>/dev/null");
}

std::string CTestRepository::Run(const std::string& command) const {
    int status = 0;
    std::string output = vxtest::RunCommand(command, &status);
    if (status != 0)
        throw std::runtime_error("failed: " + command + "\n" + output);
    return output;
}

std::string CTestRepository::Add(const TestPackage& package) {
    const std::string tree = m_dir.File("build/" + package.name);
    std::string control = "Package: " + package.name + "\nVersion: " + package.version +
                          "\nArchitecture: i386\nMaintainer: Test <t@test.invalid>\n";
    if (!package.depends.empty())
        control += "Depends: " + package.depends + "\n";
    if (!package.provides.empty())
        control += "Provides: " + package.provides + "\n";
    control += "Description: test package\n";
    WriteFile(tree + "/DEBIAN/control", control);
    for (const auto& file : package.files)
        WriteFile(tree + "/" + file.first, file.second);
    // For package foo 1.0 added first this is pool/main/0/foo_1.0_i386.deb, relative to the
    // repository root.
    const std::string pool = PoolPath(package.name + "_" + package.version + "_i386.deb");
    Run("dpkg-deb --root-owner-group -Z" + package.compression + " -b " + tree + " " + Path(pool) + " 2>&1");
    return pool;
}

std::string CTestRepository::AddCrafted(const std::string& fileName, const std::string& specJson) {
    const std::string spec = m_dir.File("spec.json");
    WriteFile(spec, specJson);
    const std::string pool = PoolPath(fileName);
    Run(std::string(kPython) + " " + Fixture("craft_deb.py") + " " + spec + " " + Path(pool) + " 2>&1");
    return pool;
}

// Each package in a folder of its own, so that Packages lists them in the order added.
std::string CTestRepository::PoolPath(const std::string& fileName) {
    const std::string folder = "pool/main/" + std::to_string(m_folders.size());
    std::filesystem::create_directories(Path(folder));
    m_folders.push_back(folder);
    return folder + "/" + fileName;
}

void CTestRepository::Publish(const std::string& digest) {
    // Emptied first because the commands below append; a second Publish would otherwise list the
    // packages twice. Running them from the root makes the recorded file names relative to it.
    Write("dists/stable/main/binary-i386/Packages", "");
    for (const auto& folder : m_folders)
        Run("cd " + Path("") + " && apt-ftparchive packages " + folder +
            " >> dists/stable/main/binary-i386/Packages");
    WriteRelease("");
    Sign(digest);
}

// Leaves Packages as it stands, so an index altered through Write gets a Release with matching
// hashes and a fresh signature.
void CTestRepository::PublishRelease(const std::string& options) {
    WriteRelease(options);
    Sign();
}

void CTestRepository::WriteRelease(const std::string& options) {
    // The old files go first and the new Release is written outside dists/stable, so that the scan
    // does not meet a stale or half-written Release.
    std::filesystem::remove(Path("dists/stable/Release"));
    std::filesystem::remove(Path("dists/stable/Release.gpg"));
    Run("cd " + Path("") + " && apt-ftparchive " + options + " release dists/stable > " +
        m_dir.File("Release") + " && mv " + m_dir.File("Release") + " " + Path("dists/stable/Release"));
}

void CTestRepository::Sign(const std::string& digest) {
    const std::string dists = Path("dists/stable");
    Run("gpg --homedir " + m_dir.File("gnupg") + " --batch --yes --quiet --digest-algo " + digest +
        " --armor --detach-sign -o " + dists + "/Release.gpg " + dists + "/Release 2>&1");
}

void CTestRepository::Write(const std::string& relative, const std::string& content) const {
    WriteFile(Path(relative), content);
}

std::string CTestRepository::Host() {
    if (!m_host.empty())
        return m_host;
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the server; the dup2 onto its standard output
    // drops the flag for that one descriptor.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string www = m_dir.File("www");
    // -u sends the port line through the pipe at once instead of buffering it, and port 0 lets the
    // system choose a free port.
    const char* argv[] = {kPython,     "-u", "-m",          "http.server", "--bind",
                          "127.0.0.1", "0",  "--directory", www.c_str(),   nullptr};
    int rc = posix_spawn(&m_server, kPython, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a server that exits gives end of file in the loop below.
    close(pipeFds[1]);
    // Stored before the check so that the destructor closes it even if this throws.
    m_serverOutput = pipeFds[0];
    if (rc != 0)
        throw std::runtime_error("cannot start http.server");

    // "Serving HTTP on 127.0.0.1 port 40123 (http://127.0.0.1:40123/) ..."
    std::string output;
    std::smatch match;
    const std::regex portLine("port ([0-9]+) ");
    // The line may arrive in pieces. The space after the digits in the pattern keeps a cut number,
    // such as 401 of 40123, from matching.
    while (!std::regex_search(output, match, portLine)) {
        pollfd wait{m_serverOutput, POLLIN, 0};
        char buffer[256];
        ssize_t got = 0;
        if (poll(&wait, 1, 10000) != 1 || (got = read(m_serverOutput, buffer, sizeof buffer)) <= 0)
            throw std::runtime_error("http.server did not say its port: " + output);
        output.append(buffer, static_cast<size_t>(got));
    }
    m_host = "127.0.0.1:" + match[1].str();
    return m_host;
}

CAptConfig CTestRepository::Config(const std::string& cacheDirectory) {
    return CAptConfig{"http://" + Host() + "/osx/apt", "stable", "main", "i386", cacheDirectory};
}

CAptUpdateOptions CTestRepository::Options() {
    CAptUpdateOptions options;
    // These must belong to the key the constructor imports, or signatures made by Sign would not
    // verify.
    options.keyModulus = FixtureHex("repo-signing-key.modulus.hex");
    options.keyExponent = FixtureHex("repo-signing-key.exponent.hex");
    options.timeout = 5;
    return options;
}

} // namespace updatetest
