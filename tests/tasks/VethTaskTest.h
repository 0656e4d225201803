#pragma once

#include "CSimTestBed.h"
#include "TaskDevices.h"
#include "TaskLoop.h"
#include "packet/CKwelBpfInstrFilter.h"
#include "packet/IPacketInterfaceFactory.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>

namespace tasktest {

// Tasks over a real raw Ethernet port: the adapter simulator plays the adapters of the
// configuration on the far end of a veth pair, and the tasks run in a CTaskLoop on the
// near end's port, behind the service's frame filter. Needs root.
class CVethTaskTest : public ::testing::Test {
protected:
    explicit CVethTaskTest(std::string adapters) : m_adapters(std::move(adapters)) {}

    void SetUp() override {
        VX_REQUIRE_ROOT();
        bed = std::make_unique<simtest::CSimTestBed>();
        ASSERT_TRUE(bed->Start(m_adapters)) << bed->Output();
        bed->InNear([&] { port.reset(PacketInterfaceFactory().CreatePacketInterface(bed->NearName())); });
        ASSERT_TRUE(port && port->GetAdapters().size() == 1);
        host = *port->GetAdapters().begin();
        port->SetPacketFilter(CKwelBpfInstrFilter());
        loop = std::make_unique<CTaskLoop>(*port);
    }

    // The value of one line of the simulator's "show" for an adapter; with `expected`,
    // polled until it is that (for at most 2 s).
    std::string Shown(const std::string& adapter, const std::string& key, const std::string& expected = "") {
        std::string value;
        vxtest::WaitUntil(
            [&] {
                const std::string shown = bed->Control("show " + adapter + "\n");
                const size_t at = shown.find("\n" + key + " ");
                value = at == std::string::npos ? "" : shown.substr(at + key.size() + 2);
                value = value.substr(0, value.find('\n'));
                return expected.empty() || value == expected;
            },
            std::chrono::seconds(2), std::chrono::milliseconds(20));
        return value;
    }

    std::unique_ptr<simtest::CSimTestBed> bed;
    std::unique_ptr<IPacketInterface, PacketInterfaceReleaser> port;
    CMACAddress host = CMACAddress::Null();
    std::unique_ptr<CTaskLoop> loop;

private:
    const std::string m_adapters;
};

} // namespace tasktest
