/*
 * Sends management requests to a real HTTP server on the test link and compares what arrives byte
 * for byte. The fixture builds a device as heard on the client's interface; a test starts a
 * server, makes the call inside OnClient and then reads the server's recorded requests. The result
 * tells three outcomes apart: ok for a 200 answer, failed for a refused destination, a bad answer
 * or a stop, and action_not_supported for a request that is not attempted. Where nothing may be
 * sent, the server listens all the same, so that a stray request would show up in its list.
 */
#include "network/FaqManagementRequests.h"

#include "ipdevices/DeviceHttpNet.h"

#include <gtest/gtest.h>
#include <string>

using vxtest::CTestHttpServer;

namespace {

// Expected with every method, GET included, because the action's parameters travel in the body and
// not in the URL.
const char kFormType[] = "Content-Type: application/x-www-form-urlencoded\r\n";
const char kVDSLBody[] = "version=1&type=sync&target=HomePlug&key=ActiveNotchSet&value=";

class FaqManagementTest : public iptest::DeviceHttpNet {
protected:
    // A device heard on the client's interface, at the device address.
    CFaqDevice Device(const char* address = kDeviceAddress, bool activePatch = true) const {
        CFaqDevice device("plug", "00:11:22:33:44:55", static_cast<uint32_t>(CIPAddress(kClientAddress)),
                          static_cast<uint32_t>(CIPAddress("255.255.255.0")));
        device.m_uIpAddress = static_cast<uint32_t>(CIPAddress(address));
        // VDSL compatibility depends on this entry; without it SetVDSLCompatibility gives up
        // before sending.
        if (activePatch)
            device.m_StatusObject["status.homeplug.active-patch"] = "vdsl";
        return device;
    }
    // The port is part of the Host header even when it is 80.
    static std::string Host(uint16_t port) {
        return std::string(kDeviceAddress) + ":" + std::to_string(port);
    }
};

} // namespace

// Covers the request format and how the answer's status becomes a result. A listen value of 0 lets
// the server choose a port, which is copied into the action; the row that listens on 80 leaves the
// action's port at 0 to show that 0 is sent to port 80.
TEST_F(FaqManagementTest, AnActionGoesOutAsTheDeviceDescribesIt) {
    struct Case {
        const char* what;
        FaqManagement::Action action;
        uint16_t listen;
        std::string response;
        DeviceRequestResult result;
    };
    const Case cases[] = {
        {"POST answered 200",
         {"/cgi-bin/leds", 0, "POST", "a=1&b=%2F"},
         0,
         Ok("done"),
         DeviceRequestResult::ok},
        {"GET answered 403",
         {"/x?y", 0, "GET", "off=1"},
         0,
         "HTTP/1.0 403 No\r\n\r\n",
         DeviceRequestResult::failed},
        {"PUT on port 80 for port 0", {"/", 0, "PUT", "=v"}, 80, Ok(""), DeviceRequestResult::ok},
    };
    for (const Case& c : cases) {
        auto server = Serve(CTestHttpServer::Reply(c.response), c.listen);
        FaqManagement::Action action = c.action;
        if (c.listen == 0)
            action.port = server->Port();
        // Starts at a value that no row expects, so a call that never assigned the result would
        // fail the check.
        DeviceRequestResult result = DeviceRequestResult::action_not_supported;
        OnClient([&] { result = FaqManagement::SendAction(Device(), action); });
        EXPECT_EQ(result, c.result) << c.what;
        // Has to stop the test here, since the next check indexes the first request.
        ASSERT_EQ(server->Requests().size(), 1u) << c.what;
        // Content-Length counts the encoded body as it stands: "a=1&b=%2F" gives 9, with %2F as
        // three bytes.
        EXPECT_EQ(server->Requests()[0],
                  action.method + " " + action.url + " HTTP/1.0\r\nHost: " + Host(server->Port()) + "\r\n" +
                      kFormType + "Content-Length: " + std::to_string(action.body.size()) + "\r\n\r\n" +
                      action.body)
            << c.what;
    }
}

// Each row breaks one rule: a body that is not empty, a method spelled exactly GET, POST or PUT,
// and a path that starts with a slash and holds no blank or line break. A line break in the path
// would otherwise end the request line and start a header of its own.
TEST_F(FaqManagementTest, ActionsThatCannotBeSentAreNotDescribed) {
    auto server = Serve(CTestHttpServer::Reply(Ok("")));
    struct Case {
        const char* what;
        FaqManagement::Action action;
    };
    const Case cases[] = {
        {"empty body", {"/", 0, "POST", ""}},
        {"method outside GET, POST, PUT", {"/", 0, "DELETE", "a=1"}},
        {"lower-case method", {"/", 0, "post", "a=1"}},
        {"path without leading slash", {"cgi", 0, "POST", "a=1"}},
        {"path with a blank", {"/a b", 0, "POST", "a=1"}},
        {"path with a line break", {"/a\r\nX-Forged: 1", 0, "POST", "a=1"}},
        {"empty path", {"", 0, "POST", "a=1"}},
    };
    for (const Case& c : cases) {
        FaqManagement::Action action = c.action;
        // With a working port in place, the port cannot be the reason for the refusal.
        action.port = server->Port();
        EXPECT_FALSE(FaqManagement::IsActionDescribed(action)) << c.what;
        DeviceRequestResult result = DeviceRequestResult::ok;
        OnClient([&] { result = FaqManagement::SendAction(Device(), action); });
        EXPECT_EQ(result, DeviceRequestResult::action_not_supported) << c.what;
    }
    EXPECT_TRUE(server->Requests().empty());
}

// The action itself is valid here, so the result is failed and not action_not_supported: the fault
// lies with the destination.
TEST_F(FaqManagementTest, DevicesWithoutAUsableAddressFailUnsent) {
    auto server = Serve(CTestHttpServer::Reply(Ok("")));
    const FaqManagement::Action action{"/", server->Port(), "POST", "a=1"};
    // Not reachable (no address) and the directed broadcast of the interface that heard it.
    for (const char* address : {"0.0.0.0", "10.66.0.255"}) {
        DeviceRequestResult result = DeviceRequestResult::ok;
        OnClient([&] { result = FaqManagement::SendAction(Device(address), action); });
        EXPECT_EQ(result, DeviceRequestResult::failed) << address;
    }
    EXPECT_TRUE(server->Requests().empty());
    EXPECT_TRUE(m_log.Has("[http] error: refused destination (10.66.0.255)\n")) << m_log.Text();
}

// Profile names are matched with their case, so "MIMO_VDSL35B" has no value although
// "mimo_vdsl35b" maps to "9". A name without a value must not lead to a request.
TEST_F(FaqManagementTest, VDSLCompatibilityIsAFixedPutOnItsOwnPort) {
    struct Case {
        const char* profile;
        const char* value; // null: not sent
    };
    const Case cases[] = {
        {"mimo_vdsl17a", "0"},     {"mimo_vdsl35b", "9"}, {"siso_full", "8"},
        {"MIMO_VDSL35B", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases) {
        // The port is fixed, so the server lives for one round only and gives the port back before
        // the next one starts. Its request list is therefore empty at the start of each profile.
        auto server = Serve(CTestHttpServer::Reply(Ok("")), FaqManagement::kVDSLPort);
        const char* value = FaqManagement::VDSLProfileValue(c.profile);
        // A null value is compared as "-", because a std::string must not be built from a null
        // pointer.
        EXPECT_EQ(value ? std::string(value) : "-", c.value ? std::string(c.value) : "-") << c.profile;
        // Neither branch below accepts failed, so the call has to set the result itself.
        DeviceRequestResult result = DeviceRequestResult::failed;
        OnClient([&] { result = FaqManagement::SetVDSLCompatibility(Device(), c.profile); });
        if (!c.value) {
            EXPECT_EQ(result, DeviceRequestResult::action_not_supported) << c.profile;
            EXPECT_TRUE(server->Requests().empty()) << c.profile;
            continue;
        }
        EXPECT_EQ(result, DeviceRequestResult::ok) << c.profile;
        // The fixed part has 61 characters and the value one, so Content-Length is 62 for the
        // three known profiles.
        const std::string body = kVDSLBody + std::string(c.value);
        ASSERT_EQ(server->Requests().size(), 1u) << c.profile;
        EXPECT_EQ(server->Requests()[0],
                  "PUT / HTTP/1.0\r\nHost: " + Host(FaqManagement::kVDSLPort) + "\r\n" + kFormType +
                      "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body)
            << c.profile;
    }
}

// Two calls, but one request: without the patch nothing is sent, and the second call reaches the
// server, whose 500 turns into failed.
TEST_F(FaqManagementTest, VDSLCompatibilityNeedsAnActivePatchAndAnAnswer) {
    auto server = Serve(CTestHttpServer::Reply("HTTP/1.0 500 Busy\r\n\r\n"), FaqManagement::kVDSLPort);
    EXPECT_FALSE(FaqManagement::IsVDSLCompatibilitySupported(Device(kDeviceAddress, false)));
    DeviceRequestResult withoutPatch = DeviceRequestResult::ok;
    DeviceRequestResult refused = DeviceRequestResult::ok;
    OnClient([&] {
        withoutPatch = FaqManagement::SetVDSLCompatibility(Device(kDeviceAddress, false), "siso_full");
        refused = FaqManagement::SetVDSLCompatibility(Device(), "siso_full");
    });
    EXPECT_EQ(withoutPatch, DeviceRequestResult::action_not_supported);
    EXPECT_EQ(refused, DeviceRequestResult::failed);
    EXPECT_EQ(server->Requests().size(), 1u);
}

// A device that keeps sending a little at a time must not hold the caller. The flag is raised
// after 300 ms, and the call has to come back as failed within 2000 ms in all.
TEST_F(FaqManagementTest, ATricklingDeviceIsLeftAtTheStopFlag) {
    auto server = Serve(Trickle());
    const FaqManagement::Action action{"/", server->Port(), "POST", "a=1"};
    DeviceRequestResult result = DeviceRequestResult::ok;
    const uint64_t took = RunStoppedAfter(
        [&](const std::atomic<bool>& stop) {
            result = FaqManagement::SendAction(Device(), action, DeviceRequestLimits{&stop, 0});
        },
        300);
    EXPECT_EQ(result, DeviceRequestResult::failed);
    EXPECT_LT(took, 2000u);
}
