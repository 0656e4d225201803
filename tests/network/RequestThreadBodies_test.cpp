/*
 * Runs device operations on the client side of a test network and compares the reports they leave
 * with exact lists. Each test starts servers with prepared replies through Serve, makes its calls
 * inside OnClient, and only then reads the journal in m_sink. Comparing the whole list catches a
 * missing, repeated or misplaced report as well as a wrong text.
 */
#include "network/RequestThreadBodies.h"

#include "ipdevices/DeviceHttpNet.h"
#include "messages/CDeviceOperationStatus.h"
#include "messages/INetworkEvent.h"
#include "network/INetworkEventSink.h"
#include "protobuf/interferencemitigation.pb.h"

#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

using vxtest::CTestHttpServer;

namespace {

const CMACAddress kMac(0x02, 0x11, 0x22, 0x33, 0x44, 0x55);

// Writes every report as "TYPE STATUS RESULT MAC" into one journal, beside the refreshes.
class JournalSink : public INetworkEventSink {
public:
    // An event of another type fails the test and leaves no line: ASSERT_NE returns from this
    // function before the null pointer is used. That return is also why the checks need a function
    // returning void.
    void Notify(const INetworkEvent& event) override {
        const auto* status = dynamic_cast<const CDeviceOperationStatus*>(&event);
        ASSERT_NE(status, nullptr);
        // An empty result keeps its separating space, so a running report reads "6 running
        // 02:11:22:33:44:55" with two spaces. The expected "running " ends in a space for the same
        // reason.
        Write(std::to_string(event.GetType()) + " " + status->getStatus() + " " + status->getResult() + " " +
              status->getMACAddress().ToString(":"));
    }
    void Write(const std::string& line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
    }
    // Hands out a copy made under the lock, so the caller can compare it while other threads may
    // still write.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

class RequestThreadBodiesTest : public iptest::DeviceHttpNet {
protected:
    // Only the port differs between records, so the port decides which server, and so which reply,
    // a call meets.
    DeviceAPI::Record Record(uint16_t port) const {
        DeviceAPI::Record record;
        record.address = DeviceIp();
        record.port = port;
        record.serialNumber = "SN9";
        record.path = "api";
        return record;
    }
    // Without the active patch entry the VDSL call is answered as not supported. No LED entries
    // are set here, so a test that wants LED actions adds them itself.
    CFaqDevice Faq(bool activePatch) const {
        CFaqDevice device("plug", "02:11:22:33:44:55", static_cast<uint32_t>(CIPAddress(kClientAddress)),
                          static_cast<uint32_t>(CIPAddress("255.255.255.0")));
        device.m_uIpAddress = static_cast<uint32_t>(DeviceIp());
        if (activePatch)
            device.m_StatusObject["status.homeplug.active-patch"] = "1";
        return device;
    }

    JournalSink m_sink;
};

// Must spell the same address as kMac with colons, or no expected line matches the journal.
const char kMacText[] = "02:11:22:33:44:55";

std::string Line(int type, const std::string& statusAndResult) {
    return std::to_string(type) + " " + statusAndResult + " " + kMacText;
}

} // namespace

TEST_F(RequestThreadBodiesTest, DeviceAPICallsReportRunningThenTheirResult) {
    // The same call meets a success and a 404. The HTTP error still ends in a complete report,
    // with the result "failed".
    auto ok = Serve(CTestHttpServer::Reply(Ok("")));
    auto notFound = Serve(CTestHttpServer::Reply("HTTP/1.0 404 No\r\n\r\n"));
    OnClient([&] {
        DeviceAPI::FactoryReset(m_sink, kMac, Record(ok->Port()), nullptr);
        DeviceAPI::FactoryReset(m_sink, kMac, Record(notFound->Port()), nullptr);
    });
    EXPECT_EQ(m_sink.Lines(), (std::vector<std::string>{Line(6, "running "), Line(6, "complete ok"),
                                                        Line(6, "running "), Line(6, "complete failed")}));
}

TEST_F(RequestThreadBodiesTest, TheDeviceApiVDSLCallRefreshesBeforeItsResultWhateverTheOutcome) {
    // The refusal travels inside a successful HTTP reply, so "failed" here can only come from
    // reading the message in the body. The empty body of the other server counts as accepted.
    device::api::InterferenceMitigationSettingsSetResponse badProfile;
    badProfile.set_result(device::api::InterferenceMitigationSettingsSetResponse::BAD_PROFILE);
    std::string body;
    badProfile.SerializeToString(&body);
    auto refusing = Serve(CTestHttpServer::Reply(Ok(body)));
    auto accepting = Serve(CTestHttpServer::Reply(Ok("")));
    OnClient([&] {
        // The refresh writes into the same journal as the reports, which fixes its place between
        // "running" and the final result, for the refusal as for the success.
        const auto refresh = [this] { m_sink.Write("refresh"); };
        DeviceAPI::SetVDSLCompatibility(m_sink, refresh, kMac, Record(refusing->Port()),
                                        DeviceAPI::SettingsModeOf(2), "p", nullptr);
        DeviceAPI::SetVDSLCompatibility(m_sink, refresh, kMac, Record(accepting->Port()),
                                        DeviceAPI::SettingsModeOf(0), "p", nullptr);
    });
    EXPECT_EQ(m_sink.Lines(),
              (std::vector<std::string>{Line(16, "running "), "refresh", Line(16, "complete failed"),
                                        Line(16, "running "), "refresh", Line(16, "complete ok")}));
}

TEST_F(RequestThreadBodiesTest, FaqActionsTheDeviceDoesNotDescribeAreAnsweredOnce) {
    auto server = Serve(CTestHttpServer::Reply(Ok("")));
    // This server needs the fixed port, because the device built by Faq names no port for the VDSL
    // call.
    auto vdsl = Serve(CTestHttpServer::Reply(Ok("")), FaqManagement::kVDSLPort);
    // Describes "leds-enable" with a method that is never sent, and "leds-disable" in full.
    CFaqDevice leds = Faq(true);
    const std::string port = std::to_string(server->Port());
    leds.m_StatusObject["status.management.leds-enable.field"] = "on";
    leds.m_StatusObject["status.management.leds-enable.method"] = "TRACE";
    leds.m_StatusObject["status.management.leds-enable.port"] = port;
    // No method is given for this action, and the request still goes out as a POST. Field and
    // value become the body "off=1".
    leds.m_StatusObject["status.management.leds-disable.field"] = "off";
    leds.m_StatusObject["status.management.leds-disable.value"] = "1";
    leds.m_StatusObject["status.management.leds-disable.url"] = "/leds";
    leds.m_StatusObject["status.management.leds-disable.port"] = port;
    OnClient([&] {
        FaqManagement::DisableLEDs(m_sink, kMac, Faq(true), true, nullptr);
        // Passing false asks for the LEDs to be on, so the leds-enable entries with the unusable
        // method are the ones read. The refusal comes as a single report, without "running" before
        // it.
        FaqManagement::DisableLEDs(m_sink, kMac, leds, false, nullptr);
        FaqManagement::DisableLEDs(m_sink, kMac, leds, true, nullptr);
        FaqManagement::SetVDSLCompatibility(m_sink, kMac, Faq(false), "siso_full", nullptr);
        // The patch is active here, so it is the unknown mode name that gets the call refused.
        FaqManagement::SetVDSLCompatibility(m_sink, kMac, Faq(true), "vdsl_unknown", nullptr);
        FaqManagement::SetVDSLCompatibility(m_sink, kMac, Faq(true), "siso_full", nullptr);
    });
    EXPECT_EQ(m_sink.Lines(),
              (std::vector<std::string>{
                  Line(12, "complete action_not_supported"), Line(12, "complete action_not_supported"),
                  Line(12, "running "), Line(12, "complete ok"), Line(16, "complete action_not_supported"),
                  Line(16, "complete action_not_supported"), Line(16, "running "), Line(16, "complete ok")}));
    // One request on each server shows that the four refused calls sent nothing to either of them.
    ASSERT_EQ(server->Requests().size(), 1u);
    const std::string request = server->Requests()[0];
    EXPECT_EQ(request.substr(0, 16), "POST /leds HTTP/");
    // The last nine characters are the blank line (four) and "off=1" (five), so the body is
    // checked to hold nothing else.
    EXPECT_EQ(request.substr(request.size() - 9), "\r\n\r\noff=1") << request;
    EXPECT_EQ(vdsl->Requests().size(), 1u);
}

TEST_F(RequestThreadBodiesTest, TheTvSatSequenceReportsFailedForAnAddressThatDoesNotParse) {
    // The last part of the address, 300, is above 255. "running" is reported before the address is
    // found to be bad, so the failure shows as a pair of reports, unlike the single refusals of
    // the FAQ actions.
    OnClient(
        [&] { KwelTvSat_SetIpConfig(m_sink, 0xFF424D0A, kMac, "10.66.0.300", "255.255.255.0", nullptr); });
    EXPECT_EQ(m_sink.Lines(), (std::vector<std::string>{Line(10, "running "), Line(10, "complete failed")}));
}
