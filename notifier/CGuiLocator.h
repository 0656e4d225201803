#pragma once

#include <optional>
#include <string>
#include <vector>

// Finds the executable of the desktop management GUI that the notifier starts on
// activation. The environment variable VORLIX_GUI, when it holds an absolute path to an
// executable file, names it directly (for packagers and tests). Otherwise the GUI's
// desktop entry is read from the system application folders, and its program is taken
// only when it is an absolute path under /opt or /usr: a program anywhere else (a user's
// download folder, for example) is never started.
class CGuiLocator {
public:
    CGuiLocator(std::optional<std::string> overridePath, std::vector<std::string> folders,
                std::string desktopEntry);

    // VORLIX_GUI, the system application folders and the built-in desktop entry name.
    static CGuiLocator FromEnvironment();

    // The GUI's executable, or none when no acceptable one is found.
    std::optional<std::string> Find() const;

    // The program (first word of "Exec") of a desktop entry file; none when the file is
    // not a readable, visible application entry.
    static std::optional<std::string> ProgramOfDesktopEntry(const std::string& file);

    // True for an absolute path below /opt or /usr without "." or ".." components.
    static bool IsUnderSystemPrefix(const std::string& path);

    // True for a regular file the caller may execute.
    static bool IsExecutableFile(const std::string& path);

private:
    std::optional<std::string> m_strOverride;
    std::vector<std::string> m_Folders;
    std::string m_strDesktopEntry;
};
