// The user operations over a real raw Ethernet port against the adapter simulator on the
// far end of a veth pair, driven by a scheduler loop like the network worker's: each ends
// with the status the client expects.

#include "VethTaskTest.h"
#include "messages/CDeviceOperationStatus.h"
#include "messages/CSetNetworkPasswordStatus.h"
#include "tasks/CIdentifyDeviceTask.h"
#include "tasks/CRemoveAdapterTask.h"
#include "tasks/CResetAdapterToFactoryDefaultsTask.h"
#include "tasks/CSetAdapterNameTask.h"
#include "tasks/CSetNetworkPasswordTask.h"
#include "tasks/CSpiritSetPairingPassword.h"

#include <gtest/gtest.h>
#include <memory>

using namespace tasktest;

namespace {

const CMACAddress kRemote(0x00, 0xB0, 0x52, 0x10, 0x00, 0x09);
const CMACAddress kGhn(0x02, 0x47, 0x48, 0x00, 0x00, 0x01);
const CMACAddress kGhnRemote(0x02, 0x47, 0x48, 0x00, 0x00, 0x02);
const std::string kGhnPassword = "Cellar door";

// The ghn-password lines must stay equal to kGhnPassword, because the fixture derives the key it
// hands to the tasks from that constant. Each family has one adapter marked local and one that is
// not.
const char* const kAdapters = R"(
adapter thunder
  family thunder
  mac 00:B0:52:10:00:01
  local
  password HomePlugAV
  user-name Hall
  reboot-ms 600
adapter remote
  family thunder
  mac 00:B0:52:10:00:09
  password HomePlugAV
  reboot-ms 600
adapter ghn
  family ghn
  mac 02:47:48:00:00:01
  local
  ghn-password Cellar door
  reboot-ms 600
adapter ghnremote
  family ghn
  mac 02:47:48:00:00:02
  ghn-password Cellar door
  reboot-ms 600
)";

// Both tests drain one shared event queue. Result() and Counts() each run a task, insist on
// exactly one event and take it off again, so several operations can follow one another in a test
// without seeing each other's events.
class OperationsVeth : public CVethTaskTest {
protected:
    OperationsVeth() : CVethTaskTest(kAdapters) {}
    // Runs the operation to its end; the result word of its one event.
    std::string Result(IPacketTask& task) {
        EXPECT_TRUE(loop->Run(task, std::chrono::seconds(30)));
        EXPECT_EQ(events.size(), 1u);
        // EXPECT_EQ does not stop the function, so an empty queue has to be caught here before
        // front() is called. The text returned matches no expected result word.
        if (events.empty())
            return "no event";
        const auto status = events.front()->GetXmlMessage().getMessage<CDeviceOperationStatus>();
        // Taking the event off leaves the queue empty for the next operation, whose run is again
        // checked for exactly one event.
        events.pop();
        EXPECT_EQ(status->getStatus(), "complete");
        return status->getResult();
    }
    // Counts of a network password run: (success, failed).
    std::pair<int, int> Counts(IPacketTask& task) {
        EXPECT_TRUE(loop->Run(task, std::chrono::seconds(30)));
        EXPECT_EQ(events.size(), 1u);
        // The pair (-1, -1) can equal no real count, so the caller's comparison fails too when the
        // event is missing.
        if (events.empty())
            return {-1, -1};
        const auto status = events.front()->GetXmlMessage().getMessage<CSetNetworkPasswordStatus>();
        events.pop();
        EXPECT_EQ(status->getStatus(), "complete");
        return {status->getSuccessCount(), status->getFailedCount()};
    }
    NetworkEventQueue events;
    // Addresses passed to the drop callback, in call order. Removing and resetting both append
    // here, so one test collects the calls of both.
    std::vector<CMACAddress> dropped;
    // Built from kGhnPassword, the password the simulated ghn adapters start with. The password
    // tasks get it through a lambda that returns this same key whatever address is asked for.
    const GhnTools::CfgLayerKey ghnKey{kGhnPassword};
};

} // namespace

TEST_F(OperationsVeth, HomePlugAvAdapter) {
    const CKwelDevice thunder = Device(kThunder, CKwelDevice::eTypeThunder);
    auto rename = std::make_shared<CSetAdapterNameTask>(events, *port, host, thunder, ghnKey, "Attic");
    EXPECT_EQ(Result(*rename), "ok");
    EXPECT_EQ(Shown("thunder", "user-name", "Attic"), "Attic");

    auto password = std::make_shared<CSetNetworkPasswordTask>(
        events, nullptr, *port, host,
        std::vector<CKwelDevice>{Device(kRemote, CKwelDevice::eTypeThunder), thunder},
        [this](const CMACAddress&) { return ghnKey; }, "Fresh network", CMACAddress::Null());
    // Two devices are listed, the remote one first and the local one last, and both must take the
    // new password: 2 succeeded, 0 failed.
    EXPECT_EQ(Counts(*password), std::make_pair(2, 0));

    auto drop = [this](const CMACAddress& mac) { dropped.push_back(mac); };
    auto remove = std::make_shared<CRemoveAdapterTask>(events, drop, *port, host, thunder, ghnKey);
    EXPECT_EQ(Result(*remove), "ok");
    auto reset =
        std::make_shared<CResetAdapterToFactoryDefaultsTask>(events, drop, *port, host, thunder, ghnKey);
    EXPECT_EQ(Result(*reset), "ok");
    EXPECT_EQ(Shown("thunder", "factory-resets", "1"), "1");
    // One entry from the removal and one from the reset: each operation must call the drop
    // callback exactly once, with the address of the adapter it worked on.
    EXPECT_EQ(dropped, (std::vector<CMACAddress>{kThunder, kThunder}));
}

TEST_F(OperationsVeth, GhnAdapter) {
    const CKwelDevice ghn = Device(kGhn, CKwelDevice::eTypeSpirit);
    auto rename = std::make_shared<CSetAdapterNameTask>(events, *port, host, ghn, ghnKey, "Attic");
    EXPECT_EQ(Result(*rename), "ok");
    // The simulator shows the name as hex digits of its bytes: 41 74 74 69 63 is "Attic" in ASCII.
    EXPECT_EQ(Shown("ghn", "ghn-param NODE.GENERAL.DEVICE_NAME", "4174746963"), "4174746963");

    auto identify = std::make_shared<CIdentifyDeviceTask>(events, *port, host, ghn, ghnKey);
    EXPECT_EQ(Result(*identify), "ok");
    EXPECT_EQ(Shown("ghn", "gpio-events", "1"), "1");

    // The remote adapter is the domain master; it answers again once the local adapter
    // has joined its new domain.
    auto password = std::make_shared<CSetNetworkPasswordTask>(
        events, nullptr, *port, host,
        std::vector<CKwelDevice>{Device(kGhnRemote, CKwelDevice::eTypeSpirit), ghn},
        [this](const CMACAddress&) { return ghnKey; }, "Fresh network", kGhnRemote);
    EXPECT_EQ(Counts(*password), std::make_pair(2, 0));
    // The expected domain comes from the same password by the service's own calculation, so this
    // checks that the remote adapter took over that name, not how the name is calculated.
    const std::string domain = GhnTasks::CSpiritSetPairingPassword::CalcDomainName("Fresh network");
    EXPECT_EQ(Shown("ghnremote", "network", domain), domain);

    auto drop = [this](const CMACAddress& mac) { dropped.push_back(mac); };
    auto remove = std::make_shared<CRemoveAdapterTask>(events, drop, *port, host, ghn, ghnKey);
    EXPECT_EQ(Result(*remove), "ok");
    // After a removal the simulator shows "left:" and the adapter's own address without colons,
    // here that of kGhn.
    EXPECT_EQ(Shown("ghn", "network", "left:024748000001"), "left:024748000001");
    auto reset = std::make_shared<CResetAdapterToFactoryDefaultsTask>(events, drop, *port, host, ghn, ghnKey);
    EXPECT_EQ(Result(*reset), "ok");
    EXPECT_EQ(Shown("ghn", "factory-resets", "1"), "1");
    EXPECT_EQ(dropped, (std::vector<CMACAddress>{kGhn, kGhn}));
}
