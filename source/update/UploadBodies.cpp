/*
 * Builds the statistics upload from the inside out: the file's text is read, wrapped, filtered and
 * compressed, and the result becomes the second part of a multipart body whose first part names
 * the client. Everything stays in memory. Rolling a file over is separate work: it copies through
 * descriptors and empties the source only after a full copy. The last helper cuts a server's
 * answer down to one word.
 */
#include "update/UploadBodies.h"

#include "platform/CFileDescriptor.h"
#include "update/CMultipartBody.h"
#include "update/CUpdateFiles.h"
#include "util/iostreams_concatenate_filter.h"
#include "util/md5.h"

#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filter/regex.hpp>
#include <boost/iostreams/filtering_stream.hpp>
#include <boost/regex.hpp>
#include <cctype>
#include <fcntl.h>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

const char kStatisticsBoundary[] = "----------------b3e8cf8b2b31c97ab654c1841fe561f8e0513392----------------";
const char kSupportBoundary[] = "----------------cdd06255551cd0eada5187ae462db79b76459365----------------";

namespace {

const char kOctetStream[] = "application/octet-stream";
const size_t kWholeFile = std::numeric_limits<size_t>::max();

bool CopyFileNoFollow(const std::string& from, const std::string& to) {
    platform::CFileDescriptor in(open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    // The check runs on the open descriptor, not the path, so the file tested is the one that is
    // read.
    if (in.Get() < 0 || fstat(in.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    platform::CFileDescriptor out(
        open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 0777));
    if (out.Get() < 0)
        return false;
    char block[65536];
    ssize_t got = 0;
    while ((got = read(in.Get(), block, sizeof(block))) > 0) {
        // A write may take fewer bytes than asked. Of 65536 bytes read, a write of 40000 leaves
        // 25536 for the next turn, starting at offset 40000.
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(out.Get(), block + done, static_cast<size_t>(got - done));
            if (put <= 0)
                return false;
            done += put;
        }
    }
    // read gives 0 at the end and -1 on an error, so a copy cut short by an error reports false
    // and the caller leaves its source alone.
    return got == 0;
}

} // namespace

std::string CompressStatisticsDocument(const std::string& statisticsFile) {
    namespace io = boost::iostreams;
    std::string content;
    CUpdateFiles::ReadRegularFile(statisticsFile, kWholeFile, content); // a missing file reads as empty

    io::gzip_params params; // default level, 15 window bits, memory level 8, mtime 0, no name
    io::filtering_istream chain;
    // Data flows from the last item pushed to the first: source, wrapper, regex, gzip. Compression
    // must therefore be pushed first, or the regex would see compressed bytes.
    chain.push(io::gzip_compressor(params, 4096));
    chain.push(io::regex_filter(
        boost::regex("[ ]*(<rxtonemap>[^<]*</rxtonemap>|<txtonemap>[^<]*</txtonemap>)\n", boost::regex::perl),
        ""));
    chain.push(util::iostreams_concatenate_filter(
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<kwelstats>\n", "</kwelstats>\n"));
    chain.push(io::array_source(content.data(), content.size()));
    std::string compressed;
    io::copy(chain, io::back_inserter(compressed));
    return compressed;
}

std::string BuildStatisticsUploadBody(const std::string& installationId, bool debugClient,
                                      const std::string& statisticsFile) {
    // Both parts carry the same hash, but only the client value takes the prefix: a debug client
    // sends "dbg_" plus the hash, while the file name stays the hash plus ".gz".
    const std::string id = util::md5(installationId).to_string();
    CMultipartBody body(kStatisticsBoundary);
    body.BeginPart("form-data; name=\"client\"") << (debugClient ? "dbg_" : "") << id;
    body.BeginPart("form-data; name=\"kwelstats\"; filename=\"" + id + ".gz\"", kOctetStream)
        << CompressStatisticsDocument(statisticsFile);
    return body.Finish();
}

void RollOverFile(const std::string& current, const std::string& previous) {
    // The current file is emptied only once its data is safe in the previous one.
    if (!CopyFileNoFollow(current, previous))
        return;
    // The open itself empties the file through O_TRUNC; no write follows.
    platform::CFileDescriptor truncate(open(current.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
}

std::string FirstWord(const std::string& answer) {
    std::istringstream words(answer);
    std::string word;
    words >> word;
    return word;
}
