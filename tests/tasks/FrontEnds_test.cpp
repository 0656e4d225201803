// The chip-family front-ends: which task each family gets, and that the chosen task is
// what runs.

#include "PibFixtures.h"
#include "TaskBench.h"
#include "tasks/CAddRemote.h"
#include "tasks/CReadParameterBlock.h"
#include "tasks/CResetToFactory.h"
#include "tasks/CSaveParameterBlock.h"
#include "tasks/CSetDeviceName.h"
#include "tasks/CSetKey.h"

#include <gtest/gtest.h>
#include <typeindex>

using namespace HomePlugAvTasks;
using namespace tasktest;

namespace {

const CMACAddress kDevice(0x00, 0xB0, 0x52, 0x10, 0x00, 0x01);
typedef TPacketTaskFailure<IPacketTask> Failure;

// Takes a plain int so that a test can loop over raw numbers such as -4 as well as the named
// types.
CKwelDevice Device(int type) {
    return CKwelDevice(kDevice, static_cast<CKwelDevice::teType>(type), CKwelDevice::eTopologyLocal);
}

template <class Selector>
std::type_index Chosen(const Selector& selector) {
    // Dereferencing inside typeid gives the class of the object itself, not of the pointer's
    // declared type. The type_index stays valid after a temporary selector is gone.
    return std::type_index(typeid(*selector.GetSelectedTask()));
}

} // namespace

// Builds each front-end for three families and compares the class of its selected task with a
// table. No task is run here; only the choice made by construction counts.
TEST(FrontEnds, EachChipFamilyGetsItsTask) {
    struct Row {
        int type;
        std::type_index addRemote, setKey, reset, rename, read, save;
    };
    const std::type_index failure(typeid(Failure));
    // Columns follow the Row fields. Panther shares the Thunder reset task, and Gigle expects the
    // failure task for reading and saving a parameter block. A type_index has no default
    // constructor, so a row cannot leave a column out.
    const std::vector<Row> rows = {
        {CKwelDevice::eTypeThunder, typeid(CThunderAddRemote), typeid(CThunderSetKeyViaPib),
         typeid(CThunderResetToFactory), typeid(CThunderSetDeviceName), typeid(CThunderReadParameterBlock),
         typeid(CThunderSaveParameterBlock)},
        {CKwelDevice::eTypePanther, typeid(CPantherAddRemote), typeid(CPantherSetKeyViaPib),
         typeid(CThunderResetToFactory), typeid(CPantherSetDeviceName), typeid(CPantherReadParameterBlock),
         typeid(CPantherSaveParameterBlock)},
        {CKwelDevice::eTypeGigle, typeid(CGigleSetRemoteKey), typeid(CGigleSetKey),
         typeid(CGigleResetToFactory), typeid(CGigleSetDeviceName), failure, failure},
    };
    CTaskBench bench;
    const Bytes key = Key(1);
    for (const Row& row : rows) {
        const CKwelDevice device = Device(row.type);
        EXPECT_EQ(Chosen(CAddRemote(bench, kHost, device, "AAAA-BBBB-CCCC-DDDD", 60000)), row.addRemote);
        EXPECT_EQ(Chosen(CSetKey(bench, kHost, device, std::string("HomePlugAV"), 5000)), row.setKey);
        // A raw key must lead to the same task as the password form above.
        EXPECT_EQ(Chosen(CSetKey(bench, kHost, device, key.data(), 5000)), row.setKey);
        EXPECT_EQ(Chosen(CResetToFactory(bench, kHost, device)), row.reset);
        EXPECT_EQ(Chosen(CSetDeviceName(bench, kHost, device, "Den", true)), row.rename);
        EXPECT_EQ(Chosen(CReadParameterBlock(bench, kHost, device)), row.read);
        EXPECT_EQ(Chosen(CSaveParameterBlock(bench, kHost, device, util::CSecureBytes(), false)), row.save);
    }
}

TEST(FrontEnds, OtherFamiliesFailAtTheFirstBeatWithoutSending) {
    // Each number gets a fresh bench, so frames recorded for one type cannot affect the check for
    // the next.
    for (int type : {0, 1, 2, 6, 7, -4}) {
        CTaskBench bench;
        const CKwelDevice device = Device(type);
        CAddRemote addRemote(bench, kHost, device, "AAAA-BBBB-CCCC-DDDD", 60000);
        CSetKey setKey(bench, kHost, device, std::string("HomePlugAV"), 5000);
        CResetToFactory reset(bench, kHost, device);
        CSetDeviceName rename(bench, kHost, device, "Den", true);
        // The four front-ends run through the common task interface on one bench, so the single
        // check for sent frames after the loop covers them all.
        for (IPacketTask* task : std::initializer_list<IPacketTask*>{&addRemote, &setKey, &reset, &rename}) {
            EXPECT_EQ(bench.Run(*task), 0u) << type;
            EXPECT_FALSE(task->Successful());
        }
        EXPECT_TRUE(bench.sent.empty());
    }
}

TEST(FrontEnds, ChosenTaskRunsWithTheDevicesAddress) {
    CTaskBench bench;
    bench.LoadSim(R"(
adapter panther
  family panther
  mac 00:B0:52:10:00:01
  local
  reboot-ms 500
)");
    // Panther is the telling case: its reset is the Thunder task, so the request expected below is
    // the Thunder one.
    CResetToFactory reset(bench, kHost, Device(CKwelDevice::eTypePanther));
    bench.Run(reset);
    EXPECT_TRUE(reset.Successful());
    // ASSERT ends the test here if nothing was sent, before sent[0] is read.
    ASSERT_EQ(bench.sent.size(), 1u);
    // Offset 15 follows the 14-byte Ethernet header and one further byte.
    EXPECT_EQ(sim::Get16(bench.sent[0].frame, 15), 0xA07Cu) << "the Thunder reset request";
    EXPECT_EQ(sim::GetMac(bench.sent[0].frame, 0), kDevice);
    // The simulator's own counter shows that the adapter acted on the request, beyond the task
    // reporting success.
    EXPECT_EQ(bench.sim.Find("panther")->factoryResets, 1u);
}
