#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// A device found by the "whoisthere"/"hello" device engine: its identity as announced,
// its address, the host interface that heard it, and its status object flattened into
// dotted keys ("status.serial-number", "status.iface<1>.name").
class CFaqDevice {
public:
    // Key text to value text, in byte order of the keys; lookups are case-sensitive.
    class CStatusObjectMap : public std::map<std::string, std::string> {
    public:
        bool IsValuePresent(const std::string& key) const;
        // The value, or one shared empty text when the key is absent.
        const std::string& GetValue(const std::string& key) const;
        // The value, or `fallback` itself when the key is absent.
        const std::string& GetValue(const std::string& key, const std::string& fallback) const;

        enum LoadResult { loaded, malformed, too_large, too_deep, too_many };

        // Replaces the content with the flattened XML document: depth first in document
        // order, a repeated key gets "<n>" appended (n counting the earlier ones), leaves
        // store their text. A document that is malformed, larger than `maxSize` bytes,
        // nested deeper than the reader allows, or whose flattening passes
        // kMaxStatusEntries keys or kMaxStatusTextBytes of keys and values (too_many)
        // leaves the map empty. Never throws.
        LoadResult Load(const std::string& xml, uint64_t maxSize) noexcept;
    };

    // The largest status document a device may have; larger ones are refused unread.
    static constexpr uint64_t kMaxStatusObjectBytes = 1024 * 1024;
    // What flattening one document may make: keys (elements, attributes and comments,
    // the ones with children included) and the bytes of all keys and values together.
    static constexpr size_t kMaxStatusEntries = 10000;
    static constexpr size_t kMaxStatusTextBytes = 1024 * 1024;

    CFaqDevice();
    CFaqDevice(const std::string& type, const std::string& macAddress, uint32_t ifcAddress,
               uint32_t ifcNetmask);

    bool IsStatusValuePresent(const std::string& key) const { return m_StatusObject.IsValuePresent(key); }
    const std::string& GetStatusValue(const std::string& key) const { return m_StatusObject.GetValue(key); }
    const std::string& GetStatusValue(const std::string& key, const std::string& fallback) const {
        return m_StatusObject.GetValue(key, fallback);
    }

    std::string m_strType;
    std::string m_strMacAddress; // as received; readers parse it
    uint32_t m_uIpAddress;       // network order as CIPAddress holds it; 0 while unreachable
    uint32_t m_uNetmask;
    uint32_t m_uIfcAddress; // host interface that received the "hello"
    uint32_t m_uIfcNetmask;
    uint64_t m_ulStatusTime; // monotonic ms of the last status-object update, 0 when none
    bool m_bStatusInline;    // the last status object came inside the "hello"
    CStatusObjectMap m_StatusObject;
};
