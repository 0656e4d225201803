// Client frame bodies are outside input: loading any bytes must end in a payload or a
// refusal, never a crash, and what loads must write and read back to the same bytes.
#include "messages/CMessageFactory.h"
#include "messages/XmlMessageBody.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

namespace {

const char kHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
                       "<!DOCTYPE boost_serialization>\n"
                       "<boost_serialization signature=\"serialization::archive\" version=\"19\">\n";

const char kMessageOpen[] = "<Message class_id=\"0\" tracking_level=\"0\" version=\"0\">\n\t<MessageType>";
const char kClosing[] = "</Message>\n</boost_serialization>\n\n";

// The first bytes choose how much of a well-formed body surrounds the input, so that the
// fuzzer reaches every message's element reader without having to discover the header,
// the type names and the element names first:
//   0: the input alone;  1: header + input;
//   2: header, a registered "MessageType", the input, the closing tags;
//   3: the body of a fresh message of a registered type with a slice replaced by the input.
std::string BuildBody(const std::string& input) {
    if (input.size() < 5)
        return input;
    const uint8_t mode = static_cast<uint8_t>(input[0]) % 4;
    if (mode == 0)
        return input.substr(1);
    if (mode == 1)
        return kHeader + input.substr(1);
    const auto& registry = CMessageFactory::getFactoryMap();
    auto type = registry.begin();
    std::advance(type, static_cast<uint8_t>(input[1]) % registry.size());
    if (mode == 2)
        return kHeader + (kMessageOpen + type->first) + "</MessageType>\n" + input.substr(2) + kClosing;
    std::string body = SaveXmlMessageBody(CXmlMessage(type->second()));
    const std::size_t at =
        (static_cast<uint8_t>(input[2]) << 8 | static_cast<uint8_t>(input[3])) % body.size();
    const std::size_t length = static_cast<uint8_t>(input[4]) % 16;
    return body.replace(at, length, input.substr(5));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body = BuildBody(std::string(reinterpret_cast<const char*>(data), size));
    auto payload = LoadXmlMessageBody(body);
    if (!payload)
        return 0;
    const std::string written = SaveXmlMessageBody(CXmlMessage(payload));
    auto again = LoadXmlMessageBody(written);
    if (!again || SaveXmlMessageBody(CXmlMessage(again)) != written)
        std::abort();
    return 0;
}
