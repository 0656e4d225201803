// Status objects come from devices on the local network: any text must either flatten
// or leave the object empty, and the nesting check must never let the XML reader go
// deeper than it allows.
#include "ipdevices/CFaqDevice.h"
#include "ipdevices/XmlNesting.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

using boost::property_tree::ptree;

// Element levels of the tree (attribute and comment nodes are not elements).
int ElementDepth(const ptree& tree, int limit) {
    int deepest = 0;
    for (const auto& child : tree) {
        if (child.first == "<xmlattr>" || child.first == "<xmlcomment>")
            continue;
        int depth = 1 + (limit > 0 ? ElementDepth(child.second, limit - 1) : 0);
        if (depth > deepest)
            deepest = depth;
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    CFaqDevice::CStatusObjectMap map;
    auto result = map.Load(text, 1 << 20);
    if (result != CFaqDevice::CStatusObjectMap::loaded && !map.empty())
        std::abort();
    if (map.size() > CFaqDevice::kMaxStatusEntries)
        std::abort();

    // With a small limit the check must agree with what the reader actually builds.
    const int limit = 4;
    if (XmlNestingWithin(text, limit)) {
        ptree tree;
        std::istringstream in(text);
        try {
            boost::property_tree::read_xml(in, tree, boost::property_tree::xml_parser::trim_whitespace);
        } catch (const std::exception&) {
            return 0;
        }
        if (ElementDepth(tree, limit + 1) > limit)
            std::abort();
    }
    return 0;
}
