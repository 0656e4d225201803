#pragma once

#include <atomic>
#include <list>
#include <string>
#include <vector>

struct archive;

// Unpacks the data archive of a Debian package into one directory (the update cache),
// confined to it: the leading run of '.', '/' and '\' of every entry name is dropped and
// the rest placed under the directory (hard-link targets alike). An entry that would leave
// it or does not belong in it (a ".." name or hard-link target, a symbolic link whose target
// is absolute or holds "..", a write through a symbolic link, a device, FIFO, socket or
// other special file, a name over the length limit, an entry that would replace the
// directory itself) is skipped with a log line and not recorded; the rest is unpacked.
// Ownership and set-user-ID, set-group-ID and sticky bits are not restored; permissions
// follow the file-creation mask; modification times are restored.
class CPackageExtractor {
public:
    // `stop`, when set, ends an unpacking early, which then fails.
    explicit CPackageExtractor(std::string directory, const std::atomic<bool>* stop = nullptr);

    // Unpacks the one member of the package whose name contains "data.tar", appending the
    // stripped entry names to `names`. 0 on success; -1 when the package has no such
    // member or more than one; otherwise the archive library's error code. On failure what
    // this package had written is removed again and `names` is left as it was.
    int extractPackage(const std::string& packageFile, std::list<std::string>& names);

    // Writes the current entry's data blocks; 0 at the end of the entry, else the
    // reader's or writer's error code.
    int copyArchiveData(archive* reader, archive* writer);

private:
    int extractArchive(archive* reader, const std::string& root, std::list<std::string>& names);
    // Removes what the current package has written.
    void undo();
    bool Stopped() const { return m_stop && m_stop->load(); }

    std::string m_directory;
    const std::atomic<bool>* m_stop;
    // What the current package has written: files, links and replaced entries, and the
    // directories it created, each in the order written.
    std::vector<std::string> m_writtenFiles;
    std::vector<std::string> m_createdDirectories;
};
