/*
 * Checks the device requests of DeviceAPI at both ends: the exact HTTP text that reaches a fake
 * device, and what the caller and the service log get back. The feature and mode tests call static
 * functions on plain records and need no network. The others run on the DeviceAPITest fixture: a
 * scripted server is started on the device's side, the call is made through OnClient on the
 * service's side, and then the result, the recorded request and m_log are compared. The server has
 * to be started first, because its port goes into the record and into the expected Host header.
 */
#include "ipdevices/DeviceAPI.h"

#include "ipdevices/DeviceHttpNet.h"
#include "protobuf/interferencemitigation.pb.h"
#include "protobuf/support.pb.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace api = device::api;
using Settings = CIPDeviceMonitor::InterferenceMitigationSettings;
using vxtest::CTestHttpServer;

namespace {

DeviceAPI::Record RecordWith(const std::string& features, unsigned long address = 0, uint16_t port = 80,
                             const std::string& path = "api") {
    DeviceAPI::Record record;
    record.address = address;
    record.port = port;
    // The literal is split because a hex escape takes in as many hex digits as follow it: written
    // in one piece, \x017 would be a single character. The serial number is thus S, N, the control
    // byte 1 and the digit 7, and the log lines expected below show that byte escaped, as SN\x017.
    record.serialNumber = "SN\x01"
                          "7";
    record.path = path;
    record.features = features;
    return record;
}

template <typename Message>
std::string Encoded(const Message& message) {
    std::string bytes;
    message.SerializeToString(&bytes);
    return bytes;
}

class DeviceAPITest : public iptest::DeviceHttpNet {
protected:
    // Lists all three features, so that a request is not turned down for lack of support and its
    // outcome depends on the server's answer alone.
    DeviceAPI::Record Device(uint16_t port, const std::string& path = "api") const {
        return RecordWith("reset,intmtg,support", DeviceIp(), port, path);
    }
    std::string Host(uint16_t port) const { return std::string(kDeviceAddress) + ":" + std::to_string(port); }
};

} // namespace

TEST(DeviceAPIFeatures, WholeTokensOfTheFeatureListDecide) {
    struct Case {
        const char* features;
        bool reset, vdsl, support;
    };
    // The second row is the one that rules out a substring search: "intmtg10,resets" contains both
    // "intmtg1" and "reset", yet neither feature may be reported. Both "intmtg" and "intmtg1"
    // count as VDSL compatibility, and the position in the list does not matter.
    const Case cases[] = {
        {"reset,intmtg1", true, true, false},
        {"intmtg10,resets", false, false, false},
        {"support,intmtg", false, true, true},
        {"", false, false, false},
        {"update,intmtg1,support,reset", true, true, true},
    };
    for (const Case& c : cases) {
        const DeviceAPI::Record record = RecordWith(c.features);
        EXPECT_EQ(DeviceAPI::IsFactoryResetSupported(record), c.reset) << c.features;
        EXPECT_EQ(DeviceAPI::IsVDSLCompatibilitySupported(record), c.vdsl) << c.features;
        EXPECT_EQ(DeviceAPI::IsSupportInfoDumpSupported(record), c.support) << c.features;
    }
}

// Numbers outside 0 to 2 do not fail: 3 and -1 both fall back to the profile mode, the same as 0.
TEST(DeviceAPIFeatures, RequestModesMapToSettingsModes) {
    EXPECT_EQ(DeviceAPI::SettingsModeOf(0), Settings::eModeProfile);
    EXPECT_EQ(DeviceAPI::SettingsModeOf(1), Settings::eModeAutomatic);
    EXPECT_EQ(DeviceAPI::SettingsModeOf(2), Settings::eModeStatic);
    EXPECT_EQ(DeviceAPI::SettingsModeOf(3), Settings::eModeProfile);
    EXPECT_EQ(DeviceAPI::SettingsModeOf(-1), Settings::eModeProfile);
}

TEST_F(DeviceAPITest, FactoryResetIsOneGetJudgedByItsStatus) {
    struct Case {
        const char* what;
        std::string response, path;
        DeviceRequestResult result;
        std::string logLine;
    };
    // Only the status decides, so the body "ignored" is harmless. An empty path still leaves its
    // slash, which gives "GET //v0/FactoryResetStart". An answer without a status line is logged
    // with status 0.
    const Case cases[] = {
        {"200", Ok("ignored"), "api", DeviceRequestResult::ok,
         "[deviceapi] SN\\x017: FactoryResetStart OK\n"},
        {"empty path", Ok(""), "", DeviceRequestResult::ok, "[deviceapi] SN\\x017: FactoryResetStart OK\n"},
        {"404", "HTTP/1.0 404 Not Found\r\n\r\n", "api", DeviceRequestResult::failed,
         "[deviceapi] SN\\x017: FactoryResetStart FAILED (404)\n"},
        {"no status line", "garbage\r\n", "api", DeviceRequestResult::failed,
         "[deviceapi] SN\\x017: FactoryResetStart FAILED (0)\n"},
    };
    for (const Case& c : cases) {
        auto server = Serve(CTestHttpServer::Reply(c.response));
        // Starts with a value that no case expects, so a call that never assigned its result would
        // be noticed.
        DeviceRequestResult result = DeviceRequestResult::action_not_supported;
        OnClient([&] { result = DeviceAPI::FactoryReset(Device(server->Port(), c.path)); });
        EXPECT_EQ(result, c.result) << c.what;
        // Has to be an ASSERT: it leaves the test when no request came in, before Requests()[0] is
        // read from an empty list. It also shows that a failed request is not repeated.
        ASSERT_EQ(server->Requests().size(), 1u) << c.what;
        EXPECT_EQ(server->Requests()[0], "GET /" + c.path + "/v0/FactoryResetStart HTTP/1.0\r\nHost: " +
                                             Host(server->Port()) + "\r\n\r\n")
            << c.what;
        EXPECT_TRUE(m_log.Has("[deviceapi] SN\\x017: http://" + Host(server->Port()) + "/" + c.path +
                              "/v0/FactoryResetStart\n"))
            << c.what;
        EXPECT_TRUE(m_log.Has(c.logLine)) << c.what << m_log.Text();
    }
    // Nobody listening.
    DeviceRequestResult result = DeviceRequestResult::ok;
    OnClient([&] { result = DeviceAPI::FactoryReset(Device(1)); });
    EXPECT_EQ(result, DeviceRequestResult::failed);
}

// The profile mode has a message of its own, InterferenceMitigationProfileSet; the other modes
// share InterferenceMitigationSettingsSet, which also carries the mode.
TEST_F(DeviceAPITest, VDSLCompatibilitySendsTheMessageOfItsMode) {
    api::InterferenceMitigationSettingsSetResponse badProfile;
    badProfile.set_result(api::InterferenceMitigationSettingsSetResponse::BAD_PROFILE);
    api::InterferenceMitigationProfileSetResponse undeclared;
    // The cast puts a bare number into the result field; the "p4" case expects such an answer to
    // count as failed although the HTTP status is 200.
    undeclared.set_result(static_cast<api::InterferenceMitigationProfileSetResponse::Result>(7));
    api::InterferenceMitigationSettingsSetResponse success;
    success.set_result(api::InterferenceMitigationSettingsSetResponse::SUCCESS);
    struct Case {
        Settings::eMode mode;
        std::string profile, message, decoded, response;
        DeviceRequestResult result;
    };
    // An answer succeeds with status 200 and a body that is empty or says SUCCESS. The three 0xff
    // bytes of "p5" cannot be parsed, since each announces a further byte of a number that never
    // ends. For the unknown mode the message is still sent, but without a mode field, so its
    // decoded text holds the profile only.
    const Case cases[] = {
        {Settings::eModeProfile, "mimo_vdsl35b", "InterferenceMitigationProfileSet",
         "selected_profile: \"mimo_vdsl35b\"\n", Ok(""), DeviceRequestResult::ok},
        {Settings::eModeAutomatic, "p1", "InterferenceMitigationSettingsSet",
         "mode: AUTOMATIC_MITIGATION\nselected_profile: \"p1\"\n", Ok(Encoded(badProfile)),
         DeviceRequestResult::failed},
        {Settings::eModeStatic, "p2", "InterferenceMitigationSettingsSet",
         "mode: STATIC_PROFILE\nselected_profile: \"p2\"\n", Ok(Encoded(success)), DeviceRequestResult::ok},
        {Settings::eModeUnknown, "p3", "InterferenceMitigationSettingsSet", "selected_profile: \"p3\"\n",
         Ok(Encoded(success)), DeviceRequestResult::ok},
        {Settings::eModeProfile, "p4", "InterferenceMitigationProfileSet", "selected_profile: \"p4\"\n",
         Ok(Encoded(undeclared)), DeviceRequestResult::failed},
        {Settings::eModeProfile, "p5", "InterferenceMitigationProfileSet", "selected_profile: \"p5\"\n",
         Ok("\xff\xff\xff"), DeviceRequestResult::failed},
        {Settings::eModeStatic, "p6", "InterferenceMitigationSettingsSet",
         "mode: STATIC_PROFILE\nselected_profile: \"p6\"\n", "HTTP/1.0 500 Oops\r\n\r\n",
         DeviceRequestResult::failed},
    };
    for (const Case& c : cases) {
        auto server = Serve(CTestHttpServer::Reply(c.response));
        DeviceRequestResult result = DeviceRequestResult::action_not_supported;
        OnClient(
            [&] { result = DeviceAPI::SetVDSLCompatibility(Device(server->Port()), c.mode, c.profile); });
        EXPECT_EQ(result, c.result) << c.profile;
        ASSERT_EQ(server->Requests().size(), 1u) << c.profile;
        const std::string request = server->Requests()[0];
        const std::string body = CTestHttpServer::BodyOf(request);
        // The length is taken from the body that arrived, so this comparison covers the request
        // line, the headers and the framing; what the body means is checked next.
        EXPECT_EQ(request, "POST /api/v0/" + c.message + " HTTP/1.0\r\nHost: " + Host(server->Port()) +
                               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body)
            << c.profile;
        // protoc reads the bytes from the schema, independently of the message classes linked into
        // the test.
        EXPECT_EQ(iptest::ProtocDecode(c.message, "interferencemitigation.proto", body), c.decoded)
            << c.profile;
        // The failure text stops at the bracket because the status differs between cases: 200 for
        // "p1", 500 for "p6".
        const std::string outcome = c.result == DeviceRequestResult::ok ? " OK\n" : " FAILED (";
        EXPECT_TRUE(m_log.Has("[deviceapi] SN\\x017: " + c.message + outcome)) << c.profile;
    }
    EXPECT_TRUE(m_log.Has("/api/v0/InterferenceMitigationSettingsSet: p1\n")) << m_log.Text();
    // Status 200 in a failure line means that the device answered but its message was refused, as
    // with "p4" and "p5".
    EXPECT_TRUE(m_log.Has("[deviceapi] SN\\x017: InterferenceMitigationProfileSet FAILED (200)\n"));
}

TEST_F(DeviceAPITest, AnEmptyProfileGoesOutWithoutBody) {
    auto server = Serve(CTestHttpServer::Reply(Ok("")));
    DeviceRequestResult result = DeviceRequestResult::failed;
    OnClient([&] {
        result = DeviceAPI::SetVDSLCompatibility(Device(server->Port()), Settings::eModeProfile, "");
    });
    EXPECT_EQ(result, DeviceRequestResult::ok);
    ASSERT_EQ(server->Requests().size(), 1u);
    // The whole request is compared, so not even a Content-Length of 0 may appear after the Host
    // line.
    EXPECT_EQ(server->Requests()[0], "POST /api/v0/InterferenceMitigationProfileSet HTTP/1.0\r\nHost: " +
                                         Host(server->Port()) + "\r\n\r\n");
}

TEST_F(DeviceAPITest, SupportDumpFillsTheMapOnlyWhenItSucceeded) {
    api::SupportInfoDumpResponse dump;
    auto* first = dump.mutable_info()->add_items();
    first->set_label("pib");
    // The explicit length is needed because the content begins with a zero byte, where a plain C
    // string would end.
    first->set_content(std::string("\0\x01\xff", 3));
    auto* second = dump.mutable_info()->add_items();
    // Repeats the label of the first item on purpose. The map keeps the later content, while the
    // log line lists both with their sizes, in message order: pib(3) pib(5).
    second->set_label("pib");
    second->set_content("later");
    auto* third = dump.mutable_info()->add_items();
    third->set_label("configlayer");
    third->set_content("abc");
    api::SupportInfoDumpResponse empty;
    // Calling the accessor is enough to make the info part present, here with no items in it.
    empty.mutable_info();
    api::SupportInfoDumpResponse failed;
    failed.set_result(api::SupportInfoDumpResponse::UNKNOWN_ERROR);
    // The failed answer carries an item too, so the test can tell that the item is left out
    // because of the result.
    failed.mutable_info()->add_items()->set_label("pib");

    struct Case {
        const char* what;
        std::string response;
        bool ok;
        std::map<std::string, std::string> items;
        std::string logLine;
    };
    // The "keep" entry is in the map before the call and stays in all cases: a success adds to the
    // map without clearing it, a failure leaves it as it was. The 503 answer holds a complete,
    // valid dump, so there the status alone must stop it from being used.
    const Case cases[] = {
        {"two items under one label",
         Ok(Encoded(dump)),
         true,
         {{"configlayer", "abc"}, {"keep", "old"}, {"pib", "later"}},
         "[deviceapi] SN\\x017: SupportInfoDump OK: pib(3) pib(5) configlayer(3)\n"},
        {"no items",
         Ok(Encoded(empty)),
         true,
         {{"keep", "old"}},
         "[deviceapi] SN\\x017: SupportInfoDump OK: (zero items)\n"},
        {"result not SUCCESS",
         Ok(Encoded(failed)),
         false,
         {{"keep", "old"}},
         "[deviceapi] SN\\x017: SupportInfoDump FAILED (200)\n"},
        {"status 503",
         "HTTP/1.0 503 Busy\r\n\r\n" + Encoded(dump),
         false,
         {{"keep", "old"}},
         "[deviceapi] SN\\x017: SupportInfoDump FAILED (503)\n"},
    };
    for (const Case& c : cases) {
        auto server = Serve(CTestHttpServer::Reply(c.response));
        std::map<std::string, std::string> items{{"keep", "old"}};
        // Starts as the opposite of what is expected, so the call has to set it.
        bool ok = !c.ok;
        OnClient([&] { ok = DeviceAPI::GetSupportInfoDump(Device(server->Port()), items); });
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(items, c.items) << c.what;
        ASSERT_EQ(server->Requests().size(), 1u) << c.what;
        EXPECT_EQ(server->Requests()[0],
                  "GET /api/v0/SupportInfoDump HTTP/1.0\r\nHost: " + Host(server->Port()) + "\r\n\r\n")
            << c.what;
        EXPECT_TRUE(m_log.Has(c.logLine)) << c.what << m_log.Text();
    }
}

// The device sends a byte every 50 ms and never ends its headers, so a timeout that starts anew
// with each byte received would not end the request. The first half ends it by the stop flag after
// 300 ms, the second by a limit of 400 ms without a flag. The bound of 2000 ms leaves room for a
// slow machine.
TEST_F(DeviceAPITest, ATricklingDeviceIsLeftAtTheStopFlagOrTheDeadline) {
    auto server = Serve(Trickle());
    DeviceRequestResult result = DeviceRequestResult::ok;
    const uint64_t stopped = RunStoppedAfter(
        [&](const std::atomic<bool>& stop) {
            result = DeviceAPI::FactoryReset(Device(server->Port()), DeviceRequestLimits{&stop, 0});
        },
        300);
    EXPECT_EQ(result, DeviceRequestResult::failed);
    EXPECT_LT(stopped, 2000u);

    bool ok = true;
    std::map<std::string, std::string> items;
    const uint64_t start = util::osGetTickCount();
    OnClient([&] {
        ok = DeviceAPI::GetSupportInfoDump(Device(server->Port()), items, DeviceRequestLimits{nullptr, 400});
    });
    EXPECT_FALSE(ok);
    EXPECT_LT(util::osGetTickCount() - start, 2000u);
}
