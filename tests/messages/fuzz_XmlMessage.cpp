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

// The first byte chooses how much of a well-formed prefix the input gets, so that the
// fuzzer reaches every message's element reader without having to discover the header
// and the type names first.
std::string BuildBody(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (input.empty())
        return input;
    const uint8_t mode = static_cast<uint8_t>(input[0]) % 3;
    if (mode == 0)
        return input.substr(1);
    if (mode == 1)
        return kHeader + input.substr(1);
    if (input.size() < 2)
        return {};
    const auto& registry = CMessageFactory::getFactoryMap();
    auto type = registry.begin();
    std::advance(type, static_cast<uint8_t>(input[1]) % registry.size());
    return kHeader +
           std::string("<Message class_id=\"0\" tracking_level=\"0\" version=\"0\">\n\t<MessageType>") +
           type->first + "</MessageType>\n" + input.substr(2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body = BuildBody(data, size);
    auto payload = LoadXmlMessageBody(body);
    if (!payload)
        return 0;
    const std::string written = SaveXmlMessageBody(CXmlMessage(payload));
    auto again = LoadXmlMessageBody(written);
    if (!again || SaveXmlMessageBody(CXmlMessage(again)) != written)
        std::abort();
    return 0;
}
