#include "update/CManualLookup.h"

#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// True when `path` is `root` or lies below it (both canonical).
bool IsWithin(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p)
        if (p == path.end() || *p != *r)
            return false;
    return true;
}

// The canonical path of `name` relative to `directory`, or "" when it does not exist or
// would lie outside `root`.
std::string Resolve(const fs::path& directory, const std::string& name, const fs::path& root) {
    fs::path relative(name);
    if (relative.empty() || relative.has_root_path() || relative.has_root_directory())
        return "";
    for (const auto& part : relative)
        if (part == "..")
            return "";
    boost::system::error_code ec;
    fs::path resolved = fs::canonical(directory / relative, ec);
    if (ec || !IsWithin(resolved, root))
        return "";
    return resolved.string();
}

} // namespace

CManualLookup::CManualLookup(std::string manualDirectory) : m_directory(std::move(manualDirectory)) {}

std::string CManualLookup::GetManualForProduct(const std::string& product,
                                               const std::string& language) const {
    std::string result;
    boost::system::error_code ec;
    const fs::path root = fs::canonical(m_directory, ec);
    if (ec)
        return result;

    // Depth first: a subdirectory is walked completely before the rest of its parent.
    // Symbolic links to directories are not followed, so the walk stays inside and ends.
    std::vector<fs::directory_iterator> stack;
    stack.emplace_back(root, ec);
    if (ec)
        return result;
    while (!stack.empty()) {
        fs::directory_iterator& top = stack.back();
        if (top == fs::directory_iterator()) {
            stack.pop_back();
            continue;
        }
        const fs::path entry = top->path();
        const fs::file_type type = top->symlink_status(ec).type();
        top.increment(ec);
        if (ec) {
            stack.pop_back();
            continue;
        }
        if (type == fs::directory_file) {
            fs::directory_iterator child(entry, ec);
            if (!ec)
                stack.push_back(child);
            continue;
        }
        if (type != fs::regular_file || entry.filename() != "manuals.txt")
            continue;

        std::ifstream in(entry.string());
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string file;
            std::string lineLanguage;
            if (!(words >> file >> lineLanguage))
                continue;
            std::string name;
            while (words >> name) {
                if (name != product)
                    continue;
                if (lineLanguage == language || (lineLanguage == "en" && result.empty()))
                    result = Resolve(entry.parent_path(), file, root);
            }
        }
    }
    return result;
}
