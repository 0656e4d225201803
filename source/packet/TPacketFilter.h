#pragma once

#include "packet/IPacketFilter.h"

#include <memory>
#include <string>

// Every filter object is handed out by the factory or by GetFilterByType and frees
// itself when its owner calls Release.
template <class Interface>
class TSelfReleasingFilter : public Interface {
public:
    bool Release() override {
        delete this;
        return true;
    }
};

// A new `Representation` when `type` is its id, else null.
template <class Representation>
IPacketFilter* NewRepresentationOf(const std::string& type) {
    return type == Representation::IdString ? std::make_unique<Representation>().release() : nullptr;
}

// The two representations a filter class can offer. A filter class derives from one of
// them and supplies its content as statics (CRTP): `Self::Program` and
// `Self::ProgramLength` for BPF, `Self::Expression` for pcap. Each class offers exactly
// one representation; asked for another one it answers null.
template <class Self>
class TBpfInstrFilter : public TSelfReleasingFilter<IPacketFilter> {
public:
    class CBpfInstrFilter : public TSelfReleasingFilter<IPacketFilterBpfInstructions> {
    public:
        IPacketFilter* GetFilterByType(const std::string& type) const override {
            return NewRepresentationOf<CBpfInstrFilter>(type);
        }
        const platform::BpfInstruction* GetBpfInstructions(unsigned long* count) const override {
            *count = Self::ProgramLength;
            return Self::Program;
        }
    };

    IPacketFilter* GetFilterByType(const std::string& type) const override {
        return NewRepresentationOf<CBpfInstrFilter>(type);
    }
};

template <class Self>
class TPcapStringFilter : public TSelfReleasingFilter<IPacketFilter> {
public:
    class CPcapStringFilter : public TSelfReleasingFilter<IPacketFilterPcapString> {
    public:
        IPacketFilter* GetFilterByType(const std::string& type) const override {
            return NewRepresentationOf<CPcapStringFilter>(type);
        }
        std::string GetPcapString() const override { return Self::Expression; }
    };

    IPacketFilter* GetFilterByType(const std::string& type) const override {
        return NewRepresentationOf<CPcapStringFilter>(type);
    }
};
