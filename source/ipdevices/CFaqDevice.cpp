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

// False when the text is not well-formed XML; running out of memory still throws.
bool ReadTree(const std::string& xml, ptree& tree) {
    try {
        std::istringstream in(xml);
        boost::property_tree::read_xml(in, tree, boost::property_tree::xml_parser::trim_whitespace);
        return true;
    } catch (const boost::property_tree::ptree_error&) {
        tree.clear();
        return false;
    }
}

// Flattens depth first with an explicit stack, so that the flattening itself never
// recurses. Keys are built in one path buffer that each level truncates back to its own
// prefix, and each key's cost is checked before it is built: the work stays within the
// budget of keys and bytes however long the names and however many the children.
class Flattener {
public:
    explicit Flattener(std::map<std::string, std::string>& out) : m_out(out) {}

    bool Flatten(const ptree& tree) {
        std::vector<Level> stack{{tree.begin(), tree.end(), 0}};
        while (!stack.empty()) {
            Level& top = stack.back();
            if (top.next == top.end) {
                stack.pop_back();
                continue;
            }
            const ptree::value_type& child = *top.next++;
            if (!MakeKey(top.prefixLength, child.first))
                return false;
            if (child.second.empty()) {
                if (!Charge(child.second.data().size()))
                    return false;
                m_out[m_path] = child.second.data();
            } else {
                m_path += '.';
                stack.push_back({child.second.begin(), child.second.end(), m_path.size()});
            }
        }
        return true;
    }

private:
    struct Level {
        ptree::const_iterator next, end;
        size_t prefixLength; // of the path buffer
    };

    bool Charge(size_t bytes) {
        if (bytes > CFaqDevice::kMaxStatusTextBytes - m_bytes)
            return false;
        m_bytes += bytes;
        return true;
    }

    // Leaves the key of the next child in the path buffer: prefix, name and, for a repeat,
    // "<n>" with the number of earlier ones.
    bool MakeKey(size_t prefixLength, const std::string& name) {
        if (++m_keys > CFaqDevice::kMaxStatusEntries || !Charge(prefixLength + name.size()))
            return false;
        m_path.resize(prefixLength);
        m_path += name;
        const unsigned long earlier = m_seen[m_path]++;
        if (earlier > 0) {
            const std::string number = "<" + std::to_string(earlier) + ">";
            if (!Charge(number.size()))
                return false;
            m_path += number;
        }
        return true;
    }

    std::map<std::string, std::string>& m_out;
    std::map<std::string, unsigned long> m_seen; // how often each key has occurred
    std::string m_path;
    size_t m_keys = 0;
    size_t m_bytes = 0;
};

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
                                                                            uint64_t maxSize) noexcept {
    clear();
    if (xml.size() > maxSize)
        return too_large;
    // The XML reader recurses per nesting level: a deep document must never reach it. Nor
    // must a document with more nodes than flattening may make keys: its tree alone
    // would take a hundred times its size.
    switch (ScanXmlLimits(xml, kMaxXmlNesting, kMaxStatusEntries)) {
    case XmlScanResult::too_deep:
        return too_deep;
    case XmlScanResult::too_many_nodes:
        return too_many;
    case XmlScanResult::within:
        break;
    }
    try {
        ptree tree;
        if (!ReadTree(xml, tree))
            return malformed;
        if (Flattener(*this).Flatten(tree))
            return loaded;
    } catch (...) { // out of memory: refused like an oversized document
    }
    clear();
    return too_many;
}

CFaqDevice::CFaqDevice() : CFaqDevice(std::string(), std::string(), 0, 0) {}

CFaqDevice::CFaqDevice(const std::string& type, const std::string& macAddress, uint32_t ifcAddress,
                       uint32_t ifcNetmask)
    : m_strType(type), m_strMacAddress(macAddress), m_uIpAddress(0), m_uNetmask(0), m_uIfcAddress(ifcAddress),
      m_uIfcNetmask(ifcNetmask), m_ulStatusTime(0), m_bStatusInline(false) {}
