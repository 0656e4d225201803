#include "update/CPackageExtractor.h"

#include "log/debug.h"
#include "util/TextEscape.h"

#include <archive.h>
#include <archive_entry.h>
#include <boost/filesystem/operations.hpp>
#include <cstdio>
#include <memory>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const size_t kBlockSize = 10240;
// A longer path would make the disk writer change the process's working directory,
// which every other thread shares.
const size_t kMaxPathLength = 4000;
// Skipped entries logged one by one per package; the rest are counted in one line.
const unsigned kMaxSkipLines = 20;
// How much of a skipped entry's name its log line shows.
const size_t kMaxLoggedName = 256;
const char kDataMember[] = "data.tar";

struct ReaderFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
struct WriterFree {
    void operator()(archive* writer) const { archive_write_free(writer); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;
using Writer = std::unique_ptr<archive, WriterFree>;

const char* ErrorText(archive* handle) {
    const char* text = archive_error_string(handle);
    return text ? text : "unknown error";
}

// These lines go to standard output, not to the log.
void SayArchiveError(const char* call, archive* handle) {
    std::printf("%s: %s\n", call, util::EscapeForLog(ErrorText(handle)).c_str());
    std::fflush(stdout);
}

Reader NewReader() {
    Reader reader(archive_read_new());
    if (reader) {
        archive_read_support_filter_all(reader.get());
        archive_read_support_format_all(reader.get());
    }
    return reader;
}

// The name without its leading run of '.', '/' and '\'.
std::string StripLeading(const std::string& name) {
    size_t first = name.find_first_not_of("./\\");
    return first == std::string::npos ? "" : name.substr(first);
}

// The components of a path, without empty and "." ones.
std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

bool HasDotDot(const std::string& path) {
    for (const auto& part : Components(path))
        if (part == "..")
            return true;
    return false;
}

std::string Join(const std::string& root, const std::vector<std::string>& parts, size_t count) {
    std::string path = root;
    for (size_t i = 0; i < count && i < parts.size(); ++i)
        path += "/" + parts[i];
    return path;
}

fs::file_type TypeOf(const std::string& path) {
    boost::system::error_code ec;
    return fs::symlink_status(path, ec).type();
}

const char* SpecialFile(mode_t type) {
    switch (type) {
    case AE_IFCHR:
    case AE_IFBLK:
        return "device node";
    case AE_IFIFO:
        return "FIFO";
    case AE_IFSOCK:
        return "socket";
    default:
        return "special file";
    }
}

// Why an entry may not be written under `root`, or "" when it may. Notes what it will
// create so that the package can be taken back.
class CEntryCheck {
public:
    CEntryCheck(const std::string& root, archive_entry* entry) : m_root(root), m_entry(entry) {}

    std::string Refusal(const std::string& rawName, const std::string& name) {
        if (HasDotDot(rawName))
            return "name with \"..\"";
        m_parts = Components(name);
        m_path = Join(m_root, m_parts, m_parts.size());
        if (m_path.size() > kMaxPathLength)
            return "name too long";
        const char* hardlink = archive_entry_hardlink(m_entry);
        mode_t type = archive_entry_filetype(m_entry);
        if (hardlink) {
            std::string reason = HardLinkRefusal(hardlink);
            if (!reason.empty())
                return reason;
        } else if (type == AE_IFLNK) {
            // A target without ".." leads only downwards from the link, whatever other
            // links it passes, so every chain of such links stays inside.
            const char* target = archive_entry_symlink(m_entry);
            std::string text = target ? target : "";
            if (text.empty() || text[0] == '/' || HasDotDot(text))
                return "symbolic link with an absolute or \"..\" target";
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return SpecialFile(type);
        }
        if (m_parts.empty() && (hardlink || type != AE_IFDIR))
            return "replaces the directory";
        return ThroughLink(m_parts, m_parts.size() - (m_parts.empty() ? 0 : 1));
    }

    // Notes what writing the entry creates or replaces (the disk writer replaces a
    // non-directory in the way of a directory).
    void Note(std::vector<std::string>& files, std::vector<std::string>& directories) const {
        bool created = false;
        for (size_t i = 1; i < m_parts.size(); ++i) {
            std::string prefix = Join(m_root, m_parts, i);
            created = created || TypeOf(prefix) != fs::directory_file;
            if (created)
                directories.push_back(prefix);
        }
        bool directory = archive_entry_filetype(m_entry) == AE_IFDIR && !archive_entry_hardlink(m_entry);
        if (!directory)
            files.push_back(m_path);
        else if (TypeOf(m_path) != fs::directory_file)
            directories.push_back(m_path);
    }

    const std::string& Path() const { return m_path; }
    const std::string& HardLinkPath() const { return m_hardlinkPath; }

private:
    std::string HardLinkRefusal(const std::string& target) {
        if (HasDotDot(target))
            return "hard link with \"..\"";
        std::vector<std::string> parts = Components(StripLeading(target));
        if (parts.empty())
            return "hard link to the directory";
        m_hardlinkPath = Join(m_root, parts, parts.size());
        if (m_hardlinkPath.size() > kMaxPathLength)
            return "hard link too long";
        return ThroughLink(parts, parts.size() - 1);
    }

    // Refuses when one of the first `count` components exists as a symbolic link.
    std::string ThroughLink(const std::vector<std::string>& parts, size_t count) const {
        for (size_t i = 1; i <= count; ++i) {
            fs::file_type type = TypeOf(Join(m_root, parts, i));
            if (type == fs::symlink_file)
                return "written through a symbolic link";
            if (type == fs::file_not_found)
                break;
        }
        return "";
    }

    const std::string& m_root;
    archive_entry* m_entry;
    std::vector<std::string> m_parts;
    std::string m_path;
    std::string m_hardlinkPath;
};

// Reads the bytes of the outer archive's current member, for a reader opened over it.
struct CNestedSource {
    archive* outer;
    std::vector<char> buffer = std::vector<char>(65536);

    static la_ssize_t Read(archive* inner, void* data, const void** block) {
        auto* source = static_cast<CNestedSource*>(data);
        la_ssize_t got = archive_read_data(source->outer, source->buffer.data(), source->buffer.size());
        if (got < 0) {
            archive_set_error(inner, archive_errno(source->outer), "%s", ErrorText(source->outer));
            return -1;
        }
        *block = source->buffer.data();
        return got;
    }
};

// Counts the members whose name contains "data.tar".
int CountDataMembers(const std::string& packageFile) {
    Reader reader = NewReader();
    if (!reader || archive_read_open_filename(reader.get(), packageFile.c_str(), kBlockSize) != ARCHIVE_OK) {
        if (reader)
            SayArchiveError("archive_read_open_file()", reader.get());
        return 0;
    }
    int count = 0;
    archive_entry* entry = nullptr;
    for (int rc; (rc = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK || rc == ARCHIVE_WARN;) {
        const char* name = archive_entry_pathname(entry);
        if (name && StripLeading(name).find(kDataMember) != std::string::npos)
            ++count;
    }
    return count;
}

} // namespace

CPackageExtractor::CPackageExtractor(std::string directory, const std::atomic<bool>* stop)
    : m_directory(std::move(directory)), m_stop(stop) {}

int CPackageExtractor::extractPackage(const std::string& packageFile, std::list<std::string>& names) {
    if (CountDataMembers(packageFile) != 1)
        return -1;

    // Symbolic links in the directory's own path are resolved once, so that the check
    // against writing through links looks only at what lies inside it.
    boost::system::error_code ec;
    std::string root = fs::canonical(m_directory, ec).string();
    if (ec || root.empty()) {
        debug("[apt] error: cache directory %s not usable\n", util::EscapeForLog(m_directory).c_str());
        return ARCHIVE_FATAL;
    }

    Reader outer = NewReader();
    if (!outer || archive_read_open_filename(outer.get(), packageFile.c_str(), kBlockSize) != ARCHIVE_OK) {
        if (outer)
            SayArchiveError("archive_read_open_file()", outer.get());
        return ARCHIVE_FATAL;
    }
    archive_entry* entry = nullptr;
    for (;;) {
        int rc = archive_read_next_header(outer.get(), &entry);
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
            return rc == ARCHIVE_EOF ? ARCHIVE_FATAL : rc; // the member went away
        const char* name = archive_entry_pathname(entry);
        if (name && StripLeading(name).find(kDataMember) != std::string::npos)
            break;
    }

    // The data member is read straight out of the package: it never lands on disk.
    CNestedSource source{outer.get()};
    Reader inner = NewReader();
    if (!inner ||
        archive_read_open(inner.get(), &source, nullptr, &CNestedSource::Read, nullptr) != ARCHIVE_OK) {
        if (inner)
            SayArchiveError("archive_read_open_file()", inner.get());
        return ARCHIVE_FATAL;
    }
    size_t before = names.size();
    m_writtenFiles.clear();
    m_createdDirectories.clear();
    int rc = extractArchive(inner.get(), root, names);
    if (rc != 0) {
        undo();
        while (names.size() > before)
            names.pop_back();
    }
    return rc;
}

void CPackageExtractor::undo() {
    boost::system::error_code ec;
    for (auto it = m_writtenFiles.rbegin(); it != m_writtenFiles.rend(); ++it)
        fs::remove(*it, ec); // removes a link itself, never what it points to
    for (auto it = m_createdDirectories.rbegin(); it != m_createdDirectories.rend(); ++it)
        fs::remove(*it, ec); // only when empty
}

int CPackageExtractor::extractArchive(archive* reader, const std::string& root,
                                      std::list<std::string>& names) {
    Writer writer(archive_write_disk_new());
    if (!writer)
        return ARCHIVE_FATAL;
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    archive_entry* entry = nullptr;
    int rc = ARCHIVE_OK;
    unsigned skipped = 0;
    for (;;) {
        rc = archive_read_next_header(reader, &entry);
        if (rc == ARCHIVE_EOF) {
            rc = ARCHIVE_OK;
            break;
        }
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
            break;
        if (Stopped()) {
            debug("[apt] unpacking stopped\n");
            rc = ARCHIVE_FATAL;
            break;
        }
        const char* rawName = archive_entry_pathname(entry);
        CEntryCheck check(root, entry);
        std::string name = rawName ? StripLeading(rawName) : "";
        std::string refusal = rawName ? check.Refusal(rawName, name) : "unreadable name";
        if (!refusal.empty()) {
            if (++skipped <= kMaxSkipLines)
                debug("[apt] skipping entry '%s': %s\n",
                      util::EscapeForLog(rawName ? rawName : "", kMaxLoggedName).c_str(), refusal.c_str());
            continue;
        }
        names.push_back(name);
        check.Note(m_writtenFiles, m_createdDirectories);
        archive_entry_set_pathname(entry, check.Path().c_str());
        if (archive_entry_hardlink(entry))
            archive_entry_set_hardlink(entry, check.HardLinkPath().c_str());

        // A failure to write one entry does not end the unpacking.
        int header = archive_write_header(writer.get(), entry);
        if (header < ARCHIVE_WARN)
            debug("[apt] warning: %s\n", util::EscapeForLog(ErrorText(writer.get())).c_str());
        else if (archive_entry_size(entry) > 0)
            copyArchiveData(reader, writer.get());
        archive_write_finish_entry(writer.get());
    }
    archive_write_close(writer.get()); // directory times are set here
    if (skipped > kMaxSkipLines)
        debug("[apt] skipped %u more entries\n", skipped - kMaxSkipLines);
    return rc;
}

int CPackageExtractor::copyArchiveData(archive* reader, archive* writer) {
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int rc = archive_read_data_block(reader, &block, &size, &offset);
        if (rc == ARCHIVE_EOF)
            return ARCHIVE_OK;
        if (rc < ARCHIVE_OK)
            return rc;
        if (Stopped())
            return ARCHIVE_FATAL;
        la_ssize_t put = archive_write_data_block(writer, block, size, offset);
        if (put < ARCHIVE_OK) {
            SayArchiveError("archive_write_data_block()", writer);
            return static_cast<int>(put);
        }
    }
}
