// DNS responses come from any host on the local network: parsing any bytes must stay
// inside the message, and an accepted message must hold only well-formed records.
#include "ipdevices/DnsMessage.h"
#include "ipdevices/DnsMsg_read_helper.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dns::Response response;
    if (dns::ParseResponse(data, size, response)) {
        for (const auto& r : response.ptr)
            Check(!r.name.empty() && !r.target.empty());
        for (const auto& r : response.srv)
            Check(!r.name.empty() && !r.target.empty());
        for (const auto& r : response.txt)
            for (const auto& line : r.lines)
                Check(!line.empty() && line.size() < 256);
    } else {
        Check(response.ptr.empty() && response.srv.empty() && response.txt.empty() && response.a.empty());
    }

    // Names at every position of the message.
    for (size_t offset = 0; offset < size && offset < 64; ++offset) {
        DnsMsg_read_helper<const uint8_t*> reader(data, data + size);
        reader.cur += offset;
        std::string name;
        if (reader.read_name(name)) {
            Check(!name.empty() && name.size() <= 253);
            Check(reader.cur > data + offset && reader.cur <= data + size);
        } else {
            Check(reader.cur == data + offset);
        }
    }
    return 0;
}
