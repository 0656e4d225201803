#include "ipdevices/CFaqDevice.h"

#include "ipdevices/XmlNesting.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <sstream>
#include <utility>
#include <vector>

namespace {

using boost::property_tree::ptree;

const std::string& EmptyValue() {
    static const std::string emptyValue;
    return emptyValue;
}

bool ReadTree(const std::string& xml, ptree& tree) {
    try {
        std::istringstream in(xml);
        boost::property_tree::read_xml(in, tree, boost::property_tree::xml_parser::trim_whitespace);
        return true;
    } catch (const std::exception&) {
        tree.clear();
        return false;
    }
}

// Depth first with an explicit stack, so that the flattening itself never recurses.
void Flatten(const ptree& tree, std::map<std::string, std::string>& out) {
    struct Level {
        ptree::const_iterator next, end;
        std::string prefix;
    };
    std::map<std::string, unsigned long> seen;
    std::vector<Level> stack{{tree.begin(), tree.end(), std::string()}};
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next == top.end) {
            stack.pop_back();
            continue;
        }
        const ptree::value_type& child = *top.next++;
        std::string key = top.prefix + child.first;
        unsigned long earlier = seen[key]++;
        if (earlier > 0)
            key += "<" + std::to_string(earlier) + ">";
        if (child.second.empty())
            out[key] = child.second.data();
        else
            stack.push_back({child.second.begin(), child.second.end(), key + "."});
    }
}

} // namespace

bool CFaqDevice::CStatusObjectMap::IsValuePresent(const std::string& key) const {
    return find(key) != end();
}

const std::string& CFaqDevice::CStatusObjectMap::GetValue(const std::string& key) const {
    return GetValue(key, EmptyValue());
}

const std::string& CFaqDevice::CStatusObjectMap::GetValue(const std::string& key,
                                                          const std::string& fallback) const {
    auto found = find(key);
    return found == end() ? fallback : found->second;
}

CFaqDevice::CStatusObjectMap::LoadResult CFaqDevice::CStatusObjectMap::Load(const std::string& xml,
                                                                            uint64_t maxSize) {
    clear();
    if (xml.size() > maxSize)
        return too_large;
    // The XML reader recurses per nesting level: a deep document must never reach it.
    if (!XmlNestingWithin(xml))
        return too_deep;
    ptree tree;
    if (!ReadTree(xml, tree))
        return malformed;
    Flatten(tree, *this);
    return loaded;
}

CFaqDevice::CFaqDevice() : CFaqDevice(std::string(), std::string(), 0, 0) {}

CFaqDevice::CFaqDevice(const std::string& type, const std::string& macAddress, uint32_t ifcAddress,
                       uint32_t ifcNetmask)
    : m_strType(type), m_strMacAddress(macAddress), m_uIpAddress(0), m_uNetmask(0), m_uIfcAddress(ifcAddress),
      m_uIfcNetmask(ifcNetmask), m_ulStatusTime(0), m_bStatusInline(false) {}
