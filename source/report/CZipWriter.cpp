/*
 * Writes a ZIP archive member by member through libarchive onto a file descriptor that the caller
 * has opened. Each added member goes through one header step that makes its name unique, announces
 * its size and records it for the note. The note therefore has to be composed after the members it
 * should list. A member whose header is refused is skipped, while a failed start or completion
 * throws.
 */
#include "report/CZipWriter.h"

#include "report/SupportFiles.h"

#include <archive_entry.h>
#include <stdexcept>

// The format is set before the descriptor is opened because libarchive accepts that setting only
// on a writer not yet opened. The given time becomes the modification time of each member.
CZipWriter::CZipWriter(int fd, const std::string& path, std::time_t now)
    : m_archive(archive_write_new()), m_path(path), m_now(now) {
    if (!m_archive)
        throw std::runtime_error("cannot create an archive writer for " + path);
    // On failure the member frees the writer as the exception leaves the constructor.
    if (archive_write_set_format_zip(m_archive.get()) != ARCHIVE_OK ||
        archive_write_open_fd(m_archive.get(), fd) != ARCHIVE_OK)
        throw std::runtime_error("cannot start the archive " + path + ": " + Error());
}

void CZipWriter::AddBuffer(const std::string& name, const char* data, size_t size) {
    if (Header(name, size))
        archive_write_data(m_archive.get(), data, size);
}

void CZipWriter::AddBuffer(const std::string& name, const std::string& bytes) {
    AddBuffer(name, bytes.data(), bytes.size());
}

// Joins several files into one member between a prefix and a suffix. The header carries the total
// size, so each file is measured before anything is written: 10 bytes of prefix, files giving 100
// and 200 and 5 bytes of suffix announce 315. The tail limit applies to each file, not to the sum.
void CZipWriter::AddFiles(const std::string& name, const std::vector<std::string>& paths,
                          const std::string& prefix, const std::string& suffix, uint64_t tail) {
    std::vector<SupportFiles::CAnnouncedFile> files;
    uint64_t size = prefix.size() + suffix.size();
    for (const std::string& path : paths) {
        files.emplace_back(path, tail, SupportFiles::CAnnouncedFile::eTail);
        size += files.back().Size();
    }
    if (!Header(name, size))
        return;
    archive_write_data(m_archive.get(), prefix.data(), prefix.size());
    for (const auto& file : files)
        file.Copy([this](const char* data, size_t n) { archive_write_data(m_archive.get(), data, n); });
    archive_write_data(m_archive.get(), suffix.data(), suffix.size());
}

// Lists the members added so far, so the note does not name itself. The last two sections appear
// only when they have entries.
std::string CZipWriter::Note(const std::vector<std::string>& notGathered) const {
    std::string note = "This archive holds:\r\n";
    for (const std::string& member : m_members)
        note += "  " + member + "\r\n";
    note += "Parameter blocks are stored without their device access key, network key and network id; "
            "configuration-layer values that name a password, key or secret are written as ***.\r\n";
    if (!m_leftOut.empty()) {
        note += "Left out because they hold keys:\r\n";
        for (const std::string& what : m_leftOut)
            note += "  " + what + "\r\n";
    }
    if (!notGathered.empty()) {
        note += "Not gathered:\r\n";
        for (const std::string& what : notGathered)
            note += "  " + what + "\r\n";
    }
    return note;
}

void CZipWriter::Close() {
    const int result = archive_write_close(m_archive.get());
    // The text is copied before the reset because it belongs to the writer being freed. The writer
    // is gone even when this throws, so nothing can be added after Close.
    const std::string error = Error();
    m_archive.reset();
    if (result != ARCHIVE_OK)
        throw std::runtime_error("cannot complete the archive " + m_path + ": " + error);
}

bool CZipWriter::Header(const std::string& wanted, uint64_t size) {
    const std::string name = UniqueName(wanted);
    archive_entry* entry = archive_entry_new();
    if (entry == nullptr)
        return false;
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0755);
    archive_entry_set_size(entry, static_cast<la_int64_t>(size));
    archive_entry_set_mtime(entry, m_now, 0);
    const int result = archive_write_header(m_archive.get(), entry);
    // Freed before the result is checked, so both ways out release the entry. A mere warning still
    // counts as written.
    archive_entry_free(entry);
    if (result < ARCHIVE_WARN)
        return false;
    m_members.push_back(name + " (" + std::to_string(size) + " bytes)");
    return true;
}

// Two labels may leave the same name once cleaned: the later one gets "-2", "-3"... before
// its extension.
std::string CZipWriter::UniqueName(const std::string& name) {
    std::string unique = name;
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    // The insert tests and reserves a name in one step, and numbered names are tested too: if
    // "a.txt" and "a-2.txt" are taken, another "a.txt" becomes "a-3.txt".
    for (unsigned n = 2; !m_names.insert(unique).second; ++n)
        unique = stem + "-" + std::to_string(n) + extension;
    return unique;
}

std::string CZipWriter::Error() const {
    // libarchive returns null when no error is recorded, and a std::string must not be built from
    // null.
    const char* text = m_archive ? archive_error_string(m_archive.get()) : nullptr;
    return text ? text : "unknown error";
}
