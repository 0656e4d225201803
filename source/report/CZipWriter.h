#pragma once

#include <archive.h>
#include <cstdint>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The libarchive ZIP writer over an open support file, with the member bookkeeping of the
// archive's note: names are made unique, and what went in and what stayed out is recorded.
// Members are regular files of mode 0755 stamped with one time.
class CZipWriter {
public:
    // Throws std::runtime_error, with the writer freed, when the writer cannot be created,
    // set to ZIP or opened on `fd`.
    CZipWriter(int fd, const std::string& path, std::time_t now);
    CZipWriter(const CZipWriter&) = delete;
    CZipWriter& operator=(const CZipWriter&) = delete;

    void AddBuffer(const std::string& name, const char* data, size_t size);
    void AddBuffer(const std::string& name, const std::string& bytes);

    // Prefix, the files (a missing one counts as empty; each at most its last `tail`
    // bytes, from a line start when one is near), suffix.
    void AddFiles(const std::string& name, const std::vector<std::string>& paths, const std::string& prefix,
                  const std::string& suffix, uint64_t tail = UINT64_MAX);

    void LeftOut(const std::string& what) { m_leftOut.push_back(what); }

    // The text of the last member: what went in, what was left out, what was not gathered.
    std::string Note(const std::vector<std::string>& notGathered) const;

    // Completes the archive and frees the writer; throws std::runtime_error when that fails.
    void Close();

private:
    struct Free {
        void operator()(archive* writer) const { archive_write_free(writer); }
    };

    bool Header(const std::string& wanted, uint64_t size);
    std::string UniqueName(const std::string& name);
    std::string Error() const;

    std::unique_ptr<archive, Free> m_archive;
    const std::string m_path;
    const std::time_t m_now;
    std::set<std::string> m_names;
    std::vector<std::string> m_members;
    std::vector<std::string> m_leftOut;
};
