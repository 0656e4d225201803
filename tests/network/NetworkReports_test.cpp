// The statistics snapshot and the support document through the network layer, with the
// real monitor discovering simulated adapters, in virtual time.
#include "LayerFixture.h"
#include "report/CDataCollectionEvent.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sstream>

using nettest::LayerFixture;

namespace {

const CMACAddress kNic(std::string("02:00:00:00:00:01"));
const CMACAddress kLiving(std::string("00:B0:52:10:00:01"));

// Both adapters share a password, so the living room adapter has the kitchen as its remote device.
// Its tone-maps line provides for the tone map the snapshot is checked for.
const char* const kWire = R"(
adapter living
  family thunder
  mac 00:B0:52:10:00:01
  local
  firmware INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B
  user-name Living room
  password Living-Secret
  station 00:B0:52:10:00:02 160 150 0x21
  tone-maps 2
adapter kitchen
  family thunder
  mac 00:B0:52:10:00:02
  firmware INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B
  user-name Kitchen
  password Living-Secret
  station 00:B0:52:10:00:01 150 160 0x21
)";

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(NetworkReports, SnapshotAndSupportDocumentCoverTheAdaptersTheLayerKnows) {
    LayerFixture f;
    f.port.Simulate(kNic, kWire);
    std::string snapshot, history;
    // Set before Start, so the layer cannot deliver an event while the hook is being assigned. The
    // two strings are written on the delivering thread and read here after the wait for the
    // collection.
    f.sink.during = [&](const INetworkEvent& event) {
        // What the hub does with a collection: both writers, on the delivering thread.
        if (const auto* collection = dynamic_cast<const CDataCollectionEvent*>(&event)) {
            std::ostringstream s, h;
            collection->WriteCollectedData(s, "{inst}", "vorlix");
            collection->WriteSupportHistory(h);
            snapshot = s.str();
            history = h.str();
        }
    };
    f.Start();
    // The reports show what the monitor knows when they are asked for, so a request made too early
    // could miss the kitchen or one of the names.
    ASSERT_TRUE(f.WaitLocked([](CNetwork::Detail& layer) {
        // Found, and their names read.
        const auto& locals = layer.Monitor().GetLocalDevices();
        return !locals.empty() && !locals.front().GetUserDeviceName().empty() &&
               locals.front().GetRemoteDevices().size() == 1 &&
               !locals.front().GetRemoteDevices().front().GetUserDeviceName().empty();
    })) << f.log.Text();

    f.layer->DataCollection();
    ASSERT_TRUE(f.sink.WaitForMore(INetworkEvent::eDataCollection, 0)) << f.log.Text();
    EXPECT_TRUE(Has(snapshot, "    <localdevice>\n")) << snapshot;
    EXPECT_TRUE(Has(snapshot, "      <nmkstate>secure</nmkstate>\n      <txlinkstats>")) << snapshot;
    EXPECT_TRUE(Has(snapshot, "      <remotedevice>\n")) << snapshot;
    EXPECT_TRUE(Has(snapshot, "        <txtonemap>")) << snapshot;
    // An adapter's line is its MAC, two spaces and its name. The match spans both lines and so
    // fixes their order too, the local adapter first.
    EXPECT_TRUE(Has(history, "\n00:B0:52:10:00:01  Living room\n00:B0:52:10:00:02  Kitchen\n")) << history;

    vxtest::TempDir dir;
    CSupportInfoGenerateParams params;
    params.htmlFile = dir.File("support.html");
    params.zipFile = dir.File("support.zip");
    params.installationId = "{inst}";
    f.layer->SupportInfoGenerate(params);
    ASSERT_TRUE(f.sink.WaitForMore(INetworkEvent::eSupportInfoGenerate, 0)) << f.log.Text();
    const std::string status = f.sink.Of(INetworkEvent::eSupportInfoGenerate).front().body;
    EXPECT_TRUE(Has(status, "<status>complete</status>") && Has(status, "<result>ok</result>") &&
                Has(status, params.zipFile))
        << status;
    EXPECT_TRUE(Has(dir.Read("support.html"), "<td>00:B0:52:10:00:02</td>"));
    int result = -1;
    // zipinfo -1 prints the bare member names, one on a line. A parameter block is named by its
    // adapter's MAC without the colons: 00:B0:52:10:00:01 gives 00B052100001.pib.
    const std::string members = vxtest::RunCommand("zipinfo -1 " + params.zipFile, &result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Has(members, "00B052100001.pib\n00B052100002.pib\n")) << members;
}
