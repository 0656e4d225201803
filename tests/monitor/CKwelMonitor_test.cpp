// The monitor as an object: its modes, timings, observer contract, password store and
// destruction, and its life as a task among others in a scheduler.
#include "MonitorRig.h"
#include "packet/CFunctionTask.h"
#include "packet/CPacketTaskScheduler.h"
#include "packet/TestTasks.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace monitortest;

namespace {

const CMACAddress kStation(0x00, 0xB0, 0x52, 0x10, 0x00, 0x01);

// A boot loader answers only its version and is taken as local at once.
Bytes BootLoader(const CMACAddress& nic, const CMACAddress& station) {
    return VersionConfirm(nic, station, 6, "BootLoader");
}

} // namespace

// Each row gets a fresh rig, so no device carries over from one mode to the next. The rows that
// hear hold 0x400, 0x100 and 0x40, first all together as 0x540 and then one at a time, so a single
// one of them is enough; the bits in the other rows are not.
TEST(CKwelMonitor, ModesDecideWhichFamiliesAreHeard) {
    struct Case {
        CKwelMonitor::Mode mode;
        bool hearsHomePlugAv;
    } cases[] = {
        {0x540, true}, {0x400, true}, {0x100, true}, {0x40, true},
        {0x20, false}, {0x08, false}, {0x10, false}, {0x80 | 0x200, false},
    };
    for (const Case& c : cases) {
        MonitorRig rig(c.mode);
        // The monitor knows its NICs only from its first beat on, so the beat has to come before
        // the frame.
        rig.Beat();
        rig.Deliver(kNic1, vxtest::MmeFrame(BootLoader(kNic1, kStation)));
        // A boot loader becomes a local device on its version alone, so finding the station here
        // shows that the frame was heard, without any further exchange.
        EXPECT_EQ(rig.Local(kStation) != nullptr, c.hearsHomePlugAv) << std::hex << c.mode;
    }
}

TEST(CKwelMonitor, TimingsHaveTheDefaultThresholdsAndRejectWhatWouldDivideByZero) {
    const CKwelMonitor::Timings timings(250, 20);
    EXPECT_EQ(timings.period, 250u);
    EXPECT_EQ(timings.pace, 20u);
    EXPECT_EQ(timings.localVanish, 60);
    EXPECT_EQ(timings.remotePoll, 60);
    EXPECT_EQ(timings.remoteVanish, 120);
    EXPECT_EQ(timings.audioVanish, 160);
    EXPECT_EQ(timings.refreshAge, 240);
    EXPECT_EQ(timings.expireAge, 300);

    // The pace may be at most four times the period: 4 x 250 = 1000 passes and 1001 throws. Zero
    // throws for either value.
    EXPECT_NO_THROW(CKwelMonitor::Timings(250, 1000)) << "four periods is the most";
    EXPECT_THROW(CKwelMonitor::Timings(250, 1001), std::invalid_argument);
    EXPECT_THROW(CKwelMonitor::Timings(250, 0), std::invalid_argument);
    EXPECT_THROW(CKwelMonitor::Timings(0, 20), std::invalid_argument);

    // The fields stay writable after their constructor has checked them, so the monitor's
    // constructor checks them again and refuses the period that was set to 0 in between.
    CKwelMonitor::Timings changed(250, 20);
    changed.period = 0;
    FakePort port;
    CountingObserver observer;
    EXPECT_THROW(CKwelMonitor(port, observer, 0x540, changed, CMACAddress::Null(), {}),
                 std::invalid_argument);
}

TEST(CKwelMonitor, AnObserverAnsweringTrueStopsTheMonitorForGood) {
    MonitorRig rig(CKwelMonitor::eThunder);
    EXPECT_GT(rig.Beat(), 0u);
    EXPECT_FALSE(rig.monitor->Complete());
    // The answer counts at the next update, which the version frame below causes by publishing a
    // device; the beat before it left the monitor running.
    rig.observer.stop = true;
    rig.Deliver(kNic1, vxtest::MmeFrame(BootLoader(kNic1, kStation)));
    EXPECT_EQ(rig.observer.calls, 1);
    EXPECT_TRUE(rig.monitor->Complete());
    EXPECT_TRUE(rig.monitor->Successful());
    EXPECT_TRUE(rig.monitor->WaitSatisfied());
    // The next frame asks the scheduler for a beat at once, so that it retires the task.
    EXPECT_TRUE(
        rig.monitor->GetReceiver().PacketIndication(kNic1, vxtest::MmeFrame(BootLoader(kNic1, kStation))));
    // Empties the record of sent frames, so that the check after the loop sees only what the beats
    // after the stop would add.
    rig.TakeSent();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rig.monitor->Drumbeat(), 0u);
    EXPECT_TRUE(rig.TakeSent().empty());
    EXPECT_EQ(rig.observer.calls, 1);
}

TEST(CKwelMonitor, PasswordsAreStoredPerDeviceAndReplacedWhole) {
    MonitorRig rig(0x540);
    // The null address is a key like the others: the three calls leave two entries, since the
    // second password for the station replaces the first and leaves this one alone.
    rig.monitor->SetDevicePassword(CMACAddress::Null(), "everyone");
    rig.monitor->SetDevicePassword(kStation, "first");
    rig.monitor->SetDevicePassword(kStation, "second");
    EXPECT_EQ(rig.monitor->GetDevicePasswords(),
              (CKwelMonitor::PasswordMap{{CMACAddress::Null(), "everyone"}, {kStation, "second"}}));
    rig.monitor->SetDevicePasswords({});
    EXPECT_TRUE(rig.monitor->GetDevicePasswords().empty());
}

TEST(CKwelMonitor, DestructionDropsEveryNicWithItsQueueUnsent) {
    vxtest::CLogCapture log;
    auto rig = std::make_unique<MonitorRig>(0x540, std::set<CMACAddress>{kNic1, kNic2});
    rig->Beat(); // three broadcasts queued per NIC, one sent
    rig->Deliver(kNic1, vxtest::MmeFrame(BootLoader(kNic1, kStation)));
    const int calls = rig->observer.calls;
    const size_t sent = rig->port.sent.size();
    // One frame per NIC, so two in all; the version frame delivered to the first NIC caused no
    // further send.
    EXPECT_EQ(sent, 2u);
    // Only the monitor is destroyed. The port and the observer stay with the rig, so their counts
    // can still be compared with those taken before.
    rig->monitor.reset();
    EXPECT_EQ(rig->port.sent.size(), sent);
    EXPECT_EQ(rig->observer.calls, calls);
    const std::string text = log.TextWithoutTimes();
    // Both lines are searched as one text, so they must follow each other directly and in address
    // order; that is why the times are left out.
    EXPECT_NE(text.find("[kwel] ## adapter removed: 020000000001\n[kwel] ## adapter removed: 020000000002\n"),
              std::string::npos)
        << text;
}

// The observer adds and stops tasks of the scheduler that is running the monitor, both
// while the scheduler beats it and while it hands it a frame.
TEST(CKwelMonitor, AnObserverMayAddAndStopTasksOfTheRunningScheduler) {
    using Handle = std::shared_ptr<IPacketTask>;
    vxtest::FakeClock clock;
    CPacketTaskScheduler<vxtest::FakeCounter, Handle> scheduler(vxtest::FakeCounter{&clock});
    FakePort port;
    port.adapters = {kNic1};
    CountingObserver observer;
    auto monitor =
        std::make_shared<CKwelMonitor>(port, observer, CKwelMonitor::eThunder, CKwelMonitor::Timings(250, 20),
                                       CMACAddress::Null(), CKwelMonitor::PasswordMap());
    auto victim = std::make_shared<vxtest::ScriptedTask>("victim", nullptr, 10);
    int added = 0;
    // Everything is captured by reference, so the callback stops whichever task `victim` points to
    // when it runs. The same callback therefore serves the second half, after `victim` has been
    // replaced.
    observer.during = [&] {
        scheduler.AddTask(std::make_shared<CFunctionTask>([&] {
            ++added;
            return true;
        }));
        scheduler.StopTask(victim);
    };
    scheduler.AddTask(monitor);
    scheduler.AddTask(victim);
    scheduler.Drumbeat();
    EXPECT_EQ(victim->beats, 1);

    // From a frame: the version answer publishes a device.
    scheduler.PacketIndication(kNic1, vxtest::MmeFrame(BootLoader(kNic1, kStation)));
    // The count covers the first beat too, so that beat published nothing and the frame alone ran
    // the callback.
    EXPECT_EQ(observer.calls, 1);
    EXPECT_EQ(scheduler.GetFirstCompletedTask(), victim) << "stopped at once";
    scheduler.Drumbeat();
    EXPECT_EQ(added, 1) << "the added task joins after the pass";
    EXPECT_EQ(victim->beats, 1);

    // From a beat: the NIC goes and its device with it.
    victim = std::make_shared<vxtest::ScriptedTask>("second victim", nullptr, 10);
    scheduler.AddTask(victim);
    port.adapters.clear();
    clock.Advance(250);
    scheduler.Drumbeat();
    EXPECT_EQ(observer.calls, 2);
    EXPECT_TRUE(monitor->GetLocalDevices().empty());
    const int beats = victim->beats;
    // The pass may beat the new victim once or not at all, depending on whether its turn comes
    // before the monitor stops it. What matters is that the number no longer grows in the next
    // pass.
    EXPECT_LE(beats, 1);
    clock.Advance(250);
    scheduler.Drumbeat();
    // Each run of the callback adds one task, and that task runs once because it returns true, so
    // two updates give two.
    EXPECT_EQ(added, 2);
    EXPECT_EQ(victim->beats, beats) << "not beaten once stopped";
    EXPECT_FALSE(scheduler.Complete()) << "the monitor itself runs on";
}
