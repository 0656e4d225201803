#pragma once

#include "packet/IPacketFilter.h"

#include <memory>
#include <string>

// The two representations a filter class can offer. A filter class derives from one of
// them and supplies its content as statics (CRTP): `Self::Program` and
// `Self::ProgramLength` for BPF, `Self::Expression` for pcap. Each class offers exactly
// one representation; asked for another one it answers null.
template <class Self>
class TBpfInstrFilter : public IPacketFilter {
public:
    class CBpfInstrFilter : public IPacketFilterBpfInstructions {
    public:
        IPacketFilter* GetFilterByType(const std::string& type) const override {
            return type == IPacketFilterBpfInstructions::IdString
                       ? std::make_unique<CBpfInstrFilter>().release()
                       : nullptr;
        }
        bool Release() override {
            delete this; // the object was handed out by GetFilterByType
            return true;
        }
        const platform::BpfInstruction* GetBpfInstructions(unsigned long* count) const override {
            *count = Self::ProgramLength;
            return Self::Program;
        }
    };

    IPacketFilter* GetFilterByType(const std::string& type) const override {
        return type == IPacketFilterBpfInstructions::IdString ? std::make_unique<CBpfInstrFilter>().release()
                                                              : nullptr;
    }
    bool Release() override {
        delete this; // filters are made by the factory and freed only here
        return true;
    }
};

template <class Self>
class TPcapStringFilter : public IPacketFilter {
public:
    class CPcapStringFilter : public IPacketFilterPcapString {
    public:
        IPacketFilter* GetFilterByType(const std::string& type) const override {
            return type == IPacketFilterPcapString::IdString ? std::make_unique<CPcapStringFilter>().release()
                                                             : nullptr;
        }
        bool Release() override {
            delete this;
            return true;
        }
        std::string GetPcapString() const override { return Self::Expression; }
    };

    IPacketFilter* GetFilterByType(const std::string& type) const override {
        return type == IPacketFilterPcapString::IdString ? std::make_unique<CPcapStringFilter>().release()
                                                         : nullptr;
    }
    bool Release() override {
        delete this;
        return true;
    }
};
