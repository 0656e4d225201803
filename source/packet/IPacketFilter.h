#pragma once

#include "platform/BpfInstruction.h"

#include <string>

// Identifiers of the filters and of their representations.
namespace PacketFilterIds {
extern const char* const PcapString;
extern const char* const BpfInstructions;
extern const char* const KwelFilter;
extern const char* const KwelUnicastFilter;
extern const char* const KwelAndTarvoFilter;
} // namespace PacketFilterIds

// A kernel packet filter. It hands out representations of itself by type id; the caller
// owns what it gets and frees it with Release.
class IPacketFilter {
public:
    // A new object of the requested representation, or null when there is none.
    virtual IPacketFilter* GetFilterByType(const std::string& type) const = 0;
    // Deletes the object.
    virtual bool Release() = 0;
    virtual ~IPacketFilter() = default;
};

// The filter as a pcap filter expression.
class IPacketFilterPcapString : public IPacketFilter {
public:
    static const std::string IdString;
    virtual std::string GetPcapString() const = 0;
};

// The filter as a classic BPF program. The array is static and outlives every filter.
class IPacketFilterBpfInstructions : public IPacketFilter {
public:
    static const std::string IdString;
    virtual const platform::BpfInstruction* GetBpfInstructions(unsigned long* count) const = 0;
};

// Deleter for owners that hold a filter or a representation in a smart pointer.
struct PacketFilterReleaser {
    void operator()(IPacketFilter* filter) const {
        if (filter)
            filter->Release();
    }
};
