// Feeds arbitrary bytes as an HTTP response head, once whole and once in pieces. No
// reading may accept more than its cap of status line and headers; when the first line is
// a status line, both readings must end alike (result, status code, start of the body).
// (After a malformed first line, what arrived with it counts against the cap until the
// next call, so there the pieces matter.)
#include "log/debug.h"
#include "update/CHttpHeadReader.h"
#include "update/HttpSocket.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct Reading {
    CHttpHeadReader::Result result = CHttpHeadReader::kMore;
    int status = -1;
    std::string rest;
};

// Feeds `text` in pieces of `piece` bytes, then empty pieces until nothing changes (a
// malformed status line ends line taking for one call only).
Reading Read(const std::string& text, size_t piece, uint64_t cap) {
    CHttpHeadReader reader(cap, "fuzz");
    reader.StartTakingLines();
    Reading reading;
    size_t fed = 0;
    while (fed < text.size() && reading.result == CHttpHeadReader::kMore) {
        const size_t size = std::min(piece, text.size() - fed);
        reading.result = reader.Feed(text.data() + fed, size);
        fed += size;
    }
    for (size_t i = 0; i <= text.size() && reading.result == CHttpHeadReader::kMore; ++i)
        reading.result = reader.Feed(nullptr, 0);
    if (reader.HasStatus())
        reading.status = reader.Status();
    if (reading.result == CHttpHeadReader::kComplete)
        reading.rest = reader.TakeRest() + text.substr(fed);
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_debug_file(nullptr);
    if (size < 2)
        return 0;
    // The first byte chooses the piece size, the second the cap.
    const size_t piece = (data[0] & 0x3f) + 1;
    const uint64_t cap = 16 + static_cast<uint64_t>(data[1]) * 8;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    const Reading whole = Read(text, text.size() + 1, cap);
    const Reading pieces = Read(text, piece, cap);
    for (const Reading& reading : {whole, pieces})
        if (reading.result == CHttpHeadReader::kComplete &&
            (text.size() - reading.rest.size() > cap || reading.status < 0))
            std::abort();
    const size_t feed = text.find('\n');
    std::string first = text.substr(0, feed);
    if (!first.empty() && first.back() == '\r')
        first.pop_back();
    int status = 0;
    if (feed != std::string::npos && ParseHttpStatusLine(first, status) &&
        (whole.result != pieces.result || whole.status != pieces.status || whole.rest != pieces.rest))
        std::abort();
    return 0;
}
