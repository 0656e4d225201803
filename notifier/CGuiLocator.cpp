/*
 * Tries two sources for the GUI's path in turn: the override, then one desktop entry name in each
 * folder. A path from a desktop entry must pass the prefix test as well as the file test, while
 * the override needs only a leading slash and the file test. A candidate that fails is passed over
 * without a message, and the disk is read anew at each Find.
 */
#include "notifier/CGuiLocator.h"

#include <cstdlib>
#include <glib.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kOverrideVariable = "VORLIX_GUI";
const char* const kDesktopGroup = "Desktop Entry";

struct KeyFileFree {
    void operator()(GKeyFile* p) const { g_key_file_free(p); }
};
struct GFree {
    void operator()(gchar* p) const { g_free(p); }
};
// Frees the words as well as the array that holds them; g_free would release the array alone.
struct StrvFree {
    void operator()(gchar** p) const { g_strfreev(p); }
};

// A text shorter than the prefix compares unequal, so "/op" does not start with "/opt/".
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

CGuiLocator::CGuiLocator(std::optional<std::string> overridePath, std::vector<std::string> folders,
                         std::string desktopEntry)
    : m_strOverride(std::move(overridePath)), m_Folders(std::move(folders)),
      m_strDesktopEntry(std::move(desktopEntry)) {}

CGuiLocator CGuiLocator::FromEnvironment() {
    std::optional<std::string> overridePath;
    if (const char* value = std::getenv(kOverrideVariable))
        overridePath = value;
    return CGuiLocator(overridePath, {"/usr/share/applications", "/usr/local/share/applications"},
                       WAKELET_GUI_DESKTOP_ENTRY);
}

std::optional<std::string> CGuiLocator::Find() const {
    if (m_strOverride && StartsWith(*m_strOverride, "/") && IsExecutableFile(*m_strOverride))
        return m_strOverride;
    for (const std::string& folder : m_Folders) {
        std::optional<std::string> program = ProgramOfDesktopEntry(folder + "/" + m_strDesktopEntry);
        if (program && IsUnderSystemPrefix(*program) && IsExecutableFile(*program))
            return program;
    }
    return std::nullopt;
}

std::optional<std::string> CGuiLocator::ProgramOfDesktopEntry(const std::string& file) {
    std::unique_ptr<GKeyFile, KeyFileFree> keys(g_key_file_new());
    if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, nullptr))
        return std::nullopt;
    std::unique_ptr<gchar, GFree> type(g_key_file_get_string(keys.get(), kDesktopGroup, "Type", nullptr));
    if (!type || std::string(type.get()) != "Application")
        return std::nullopt;
    // A hidden entry counts as deleted.
    if (g_key_file_get_boolean(keys.get(), kDesktopGroup, "Hidden", nullptr))
        return std::nullopt;
    std::unique_ptr<gchar, GFree> exec(g_key_file_get_string(keys.get(), kDesktopGroup, "Exec", nullptr));
    if (!exec)
        return std::nullopt;
    // The command line is split by the quoting rules of desktop entries (those of the
    // shell, which g_shell_parse_argv follows); only the program is used.
    gchar** words = nullptr;
    // For an Exec of "/opt/a b/gui" %U, quotes included, the first word is /opt/a b/gui and %U is
    // dropped.
    if (!g_shell_parse_argv(exec.get(), nullptr, &words, nullptr))
        return std::nullopt;
    std::unique_ptr<gchar*, StrvFree> owned(words);
    if (!words[0] || !*words[0])
        return std::nullopt;
    return std::string(words[0]);
}

bool CGuiLocator::IsUnderSystemPrefix(const std::string& path) {
    if (!StartsWith(path, "/opt/") && !StartsWith(path, "/usr/"))
        return false;
    // Starts past the leading slash and compares whole components: "/opt/../bin/x" fails at its
    // second part, while "/opt/a..b/x" passes.
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "." || part == "..")
            return false;
        start = end + 1;
    }
    // A trailing slash would name a folder. The prefix test has already ruled out an empty path,
    // on which back() is undefined.
    return path.back() != '/';
}

bool CGuiLocator::IsExecutableFile(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a program counts; the regular-file test is needed
    // because folders can pass X_OK too.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}
