#pragma once

#include "messages/CIPAddress.h"
#include "support/LogCapture.h"
#include "support/NetNamespace.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "util/OsTime.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>

namespace iptest {

// A home network of the test's own for device requests: the service's side in one
// namespace (10.66.0.1/24), the devices in another (10.66.0.2/24), joined by a veth pair,
// and the service log captured. The HTTP client refuses loopback, so fake devices live
// on the far side.
class DeviceHttpNet : public ::testing::Test {
protected:
    static constexpr const char* kClientAddress = "10.66.0.1";
    static constexpr const char* kDeviceAddress = "10.66.0.2";

    void SetUp() override {
        VX_REQUIRE_ROOT();
        m_client = std::make_unique<vxtest::NetNamespace>();
        m_devices = std::make_unique<vxtest::NetNamespace>();
        m_link = std::make_unique<vxtest::VethPair>(m_client.get(), m_devices.get());
        m_link->NearIp(std::string("addr add ") + kClientAddress + "/24 brd + dev %s");
        m_link->FarIp(std::string("addr add ") + kDeviceAddress + "/24 brd + dev %s");
    }

    static unsigned long DeviceIp() { return CIPAddress(kDeviceAddress); }

    // A scripted device server on the device's address (an ephemeral port unless given).
    std::unique_ptr<vxtest::CTestHttpServer> Serve(vxtest::CTestHttpServer::Behaviour behaviour,
                                                   unsigned short port = 0) {
        std::unique_ptr<vxtest::CTestHttpServer> server;
        m_devices->Run([&] {
            server = std::make_unique<vxtest::CTestHttpServer>(std::move(behaviour), kDeviceAddress, port);
        });
        return server;
    }

    // Runs `request` on the service's side and waits for it.
    void OnClient(const std::function<void()>& request) const { m_client->Run(request); }

    // Runs `request` on the service's side while the stop flag is set after `stopAfterMs`;
    // returns how long the request took in milliseconds.
    uint64_t RunStoppedAfter(const std::function<void(const std::atomic<bool>& stop)>& request,
                             uint32_t stopAfterMs) const {
        std::atomic<bool> stop{false};
        const uint64_t start = util::osGetTickCount();
        std::thread worker([&] { m_client->Run([&] { request(stop); }); });
        util::osSleep(stopAfterMs);
        stop = true;
        worker.join();
        return util::osGetTickCount() - start;
    }

    // A device that sends the start of an answer and then one byte every 50 ms, forever.
    static vxtest::CTestHttpServer::Behaviour Trickle() {
        return [](int fd, const std::string&, const std::atomic<bool>& stop) {
            vxtest::CTestHttpServer::SendAll(fd, "HTTP/1.0 200 OK\r\n");
            while (!stop && vxtest::CTestHttpServer::SendAll(fd, "X"))
                util::osSleep(50);
        };
    }

    static std::string Ok(const std::string& body) { return "HTTP/1.0 200 OK\r\n\r\n" + body; }

    vxtest::CLogCapture m_log;
    std::unique_ptr<vxtest::NetNamespace> m_client;
    std::unique_ptr<vxtest::NetNamespace> m_devices;
    std::unique_ptr<vxtest::VethPair> m_link;
};

// The text form of a protocol-buffer body of package device.api, decoded by the protobuf
// compiler from the service's schema.
inline std::string ProtocDecode(const std::string& type, const std::string& schema, const std::string& body) {
    const char* root = std::getenv("VX_SOURCE_DIR");
    const std::string dir = std::string(root ? root : "../../..") + "/source/protobuf";
    vxtest::TempDir temp;
    temp.Write("body.bin", body);
    int status = -1;
    const std::string text = vxtest::RunCommand("protoc --decode=device.api." + type + " -I " + dir + " " +
                                                    schema + " < " + temp.File("body.bin"),
                                                &status);
    EXPECT_EQ(status, 0) << type;
    return text;
}

} // namespace iptest
