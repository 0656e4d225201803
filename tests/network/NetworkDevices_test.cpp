// Device lookup, the G.hn key choice and the parameter-block cache, with the real monitor
// discovering simulated adapters behind two host interfaces, in virtual time.
#include "LayerFixture.h"
#include "tasks/CAlwaysFreshPibTask.h"

#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using nettest::CVirtualPort;
using nettest::LayerFixture;
using nettest::Mac;

namespace {

// kNic1 sorts below kNic2, and the lookup test depends on it: the living adapter is behind both
// and has to be reported under kNic1.
const CMACAddress kNic1 = Mac("02:00:00:00:00:01");
const CMACAddress kNic2 = Mac("02:00:00:00:00:02");
const CMACAddress kLiving = Mac("00:B0:52:10:00:01"); // local behind both host interfaces
const CMACAddress kKitchen = Mac("00:B0:52:10:00:02");
const CMACAddress kGarage = Mac("00:B0:52:10:00:03");
const CMACAddress kOffice = Mac("00:B0:52:20:00:01");

// Living is the one local adapter on this wire; kitchen and garage have no "local" line and are
// found as remotes behind it.
const char* const kWire1 = R"(
adapter living
  family thunder
  mac 00:B0:52:10:00:01
  local
  firmware INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B
  station 00:B0:52:10:00:02 160 150 0x21
  station 00:B0:52:10:00:03 300 280 0x00
adapter kitchen
  family panther
  mac 00:B0:52:10:00:02
  firmware MAC-QCA7420-1.1.0.727-04-20130310-CS
  device-id 32
adapter garage
  family thunder
  mac 00:B0:52:10:00:03
  firmware INT7400-MAC-5-2-5203-01-1234-20120101-FINAL-B
)";

// The same adapter seen through the second host interface, and a local of another
// network there.
const char* const kWire2 = R"(
adapter living
  family thunder
  mac 00:B0:52:10:00:01
  local
  firmware INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B
adapter office
  family panther
  mac 00:B0:52:20:00:01
  local
  firmware MAC-QCA7500-2.10.0.0032-00-20190101-CS
  device-id 32
  password Office
)";

using Key = CNetwork::Detail::PibCacheKey;

// Starts each test with both wires simulated and all adapters in the cache. An entry may exist
// before its block has been read, so tests that need the contents wait for BlocksRead first.
class DevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both wires are set up before the layer starts, so that its first scan already finds the
        // adapters.
        f.port.Simulate(kNic1, kWire1);
        f.port.Simulate(kNic2, kWire2);
        f.Start();
        // Three adapters behind kNic1 and two behind kNic2 make five entries; living counts twice
        // because the key includes the host interface.
        ASSERT_TRUE(f.WaitLocked([](CNetwork::Detail& layer) { return layer.PibCacheEntries().size() == 5; }))
            << f.log.Text();
    }

    // Every cache entry holds a block that was read.
    bool BlocksRead() {
        // Tests also call this from WaitLocked predicates, where the thread already holds the
        // layer's lock, so it relies on that lock being re-entrant.
        return f.Locked([](CNetwork::Detail& layer) {
            for (const auto& entry : layer.PibCacheEntries())
                if (entry.second.Task().GetParameterBlock().empty())
                    return false;
            return true;
        });
    }
    // Returns a copy made under the lock, so the caller can compare it after the worker has
    // replaced the task. The key must be in the cache: at() throws otherwise.
    util::CSecureBytes Block(const Key& key) {
        return f.Locked([&](CNetwork::Detail& layer) {
            return layer.PibCacheEntries().at(key).Task().GetParameterBlock();
        });
    }
    // Counts occurrences in the log text captured so far. A shorter text counts more widely:
    // without a MAC, "creating CAlwaysFreshPibTask" covers the tasks of all adapters.
    size_t Count(const std::string& line) const {
        const std::string log = f.log.Text();
        size_t count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++count;
        return count;
    }

    LayerFixture f;
};

} // namespace

TEST_F(DevicesTest, LookupsFindTheFirstListedAdapterAndTheHostInterfaceBehindARemote) {
    f.Locked([](CNetwork::Detail& layer) {
        CMACAddress host = CMACAddress::Null(), cco = CMACAddress::Null();
        CKwelDevice device;
        std::string version;
        // Listed under both host interfaces: found under the lower one.
        std::list<CKwelDevice> remotes = {
            CKwelDevice(Mac("02:56:58:00:00:99"), CKwelDevice::eTypeThunder, CKwelDevice::eTopologyRemote)};
        // The list goes in with one element and comes back with three: the one it held, then
        // kitchen and garage.
        ASSERT_TRUE(layer.FindLocalDevice(kLiving, host, device, cco, &remotes, &version));
        EXPECT_EQ(host, kNic1);
        EXPECT_EQ(device.GetType(), CKwelDevice::eTypeThunder);
        EXPECT_EQ(cco, kLiving);
        EXPECT_EQ(version, "INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B");
        ASSERT_EQ(remotes.size(), 3u); // appended behind what the list held
        EXPECT_EQ(remotes.front().GetAddress(), Mac("02:56:58:00:00:99"));
        EXPECT_EQ(remotes.back().GetAddress(), kGarage);

        // A remote: the host interface of the local adapter it was seen behind.
        host = CMACAddress::Null();
        ASSERT_TRUE(layer.FindDevice(kKitchen, host, device, &version));
        EXPECT_EQ(host, kNic1);
        EXPECT_EQ(device.GetType(), CKwelDevice::eTypePanther);
        EXPECT_EQ(version, "MAC-QCA7420-1.1.0.727-04-20130310-CS");
        // Kitchen was just found as a remote, so the search among local adapters has to fail for
        // it.
        EXPECT_FALSE(layer.FindLocalDevice(kKitchen, host, device));
        ASSERT_TRUE(layer.FindDevice(kOffice, host, device));
        EXPECT_EQ(host, kNic2);

        // Unknown: nothing is touched.
        host = Mac("02:56:58:00:00:77");
        version = "kept";
        EXPECT_FALSE(layer.FindDevice(Mac("02:56:58:00:00:55"), host, device, &version));
        // Living is known, but as a local adapter, so the search among remotes fails as well.
        EXPECT_FALSE(layer.FindRemoteDevice(kLiving, host, device, &version));
        EXPECT_EQ(host, Mac("02:56:58:00:00:77"));
        EXPECT_EQ(version, "kept");
        // The device still holds the office adapter from the last successful lookup, which shows
        // that the two failed ones left it alone.
        EXPECT_EQ(device.GetAddress(), kOffice);
    });
}

TEST_F(DevicesTest, GhnKeyComesFromTheDevicesPasswordThenTheDefaultThenTheBuiltInKeyAndSurvivesARefresh) {
    static_assert(std::is_same<CKwelMonitor::PasswordMap::mapped_type, util::CSecureText>::value,
                  "device passwords are held in memory that is wiped when freed");
    const CMACAddress ghn = Mac("02:56:58:30:00:01"), other = Mac("02:56:58:30:00:02");
    // Fetches the key under the lock and returns its bytes, so keys can be compared by content.
    auto key = [&](const CMACAddress& mac) {
        return f.Locked([&](CNetwork::Detail& layer) { return layer.GetCfgLayerKey(mac).Bytes(); });
    };
    EXPECT_EQ(key(ghn), GhnTools::CfgLayerKey::vorlixDirtySecret().Bytes());
    // The entry under the null address is the default for adapters without a password of their
    // own.
    f.layer->UseEncryptionPasswords({{CMACAddress::Null(), "everyone"}});
    EXPECT_EQ(key(ghn), GhnTools::CfgLayerKey("everyone").Bytes());
    f.Locked([&](CNetwork::Detail& layer) { layer.UseEncryptionPassword(ghn, "own"); });
    EXPECT_EQ(key(ghn), GhnTools::CfgLayerKey("own").Bytes());
    // The password set for one adapter must not leak to another, which stays on the default.
    EXPECT_EQ(key(other), GhnTools::CfgLayerKey("everyone").Bytes());

    f.layer->RefreshNetwork();
    // Waits for the port's refresh count, so that the keys are compared after the refresh has
    // happened and not before.
    ASSERT_TRUE(f.WaitLocked([&](CNetwork::Detail&) { return f.port.Refreshes() >= 2; }));
    EXPECT_EQ(key(ghn), GhnTools::CfgLayerKey("own").Bytes());
    EXPECT_EQ(key(other), GhnTools::CfgLayerKey("everyone").Bytes());

    // The map replaces what was stored. Had the adapter's own password or the default survived,
    // the key would not fall back to the built-in one.
    f.layer->UseEncryptionPasswords({});
    EXPECT_EQ(key(ghn), GhnTools::CfgLayerKey::vorlixDirtySecret().Bytes());
}

TEST_F(DevicesTest, RemovedAdapterIsMissingFromTheNextUpdate) {
    // Garage has to be in the latest update first; otherwise its absence at the end would prove
    // nothing.
    ASSERT_TRUE(f.sink.WaitFor([](const auto& records) {
        return !records.empty() && nettest::FindInTree(records.back().devices, kGarage);
    }));
    // With the clock stopped, virtual time moves through the Advance calls below, so the test
    // decides when the next update is due.
    f.port.SetMode(CVirtualPort::Mode::Stopped);
    // Gone for good: one that still answered would be found again by the next scan.
    f.port.Control(kNic1, "adapter garage\nsilent on\n");
    // Counted before the removal, so that WaitForMore waits for an update that came after it.
    const size_t updates = f.sink.Of(INetworkEvent::eNetworkUpdate).size();
    f.Locked([](CNetwork::Detail& layer) { layer.RemoveAdapterFromMonitor(kGarage); });
    // The worker has to take note of the removal at the current time before the clock is moved on.
    f.AwaitPass();
    f.port.Advance(500);
    ASSERT_TRUE(f.sink.WaitForMore(INetworkEvent::eNetworkUpdate, updates));
    // The copied records live until the end of this statement, which is long enough for the null
    // test of the returned pointer.
    EXPECT_FALSE(nettest::FindInTree(f.sink.Of(INetworkEvent::eNetworkUpdate).back().devices, kGarage));
    // The log writes adapter@host interface without colons, so this line is garage behind kNic1.
    EXPECT_EQ(Count("[network] stopping CAlwaysFreshPibTask for 00B052100003@020000000001\n"), 1u);
}

TEST_F(DevicesTest, EveryThunderAndPantherAdapterHasOneCacheEntryPerHostInterface) {
    // The keys are copied into a set under the lock, which makes the comparison independent of the
    // cache's own order and lets it run unlocked.
    EXPECT_EQ(f.Locked([](CNetwork::Detail& layer) {
        std::set<Key> keys;
        for (const auto& entry : layer.PibCacheEntries())
            keys.insert(entry.first);
        return keys;
    }),
              (std::set<Key>{Key(kNic1, kLiving), Key(kNic1, kKitchen), Key(kNic1, kGarage),
                             Key(kNic2, kLiving), Key(kNic2, kOffice)}));
    EXPECT_EQ(Count("[network] creating CAlwaysFreshPibTask for local 00B052100001@020000000001\n"), 1u);
    EXPECT_EQ(Count("[network] creating CAlwaysFreshPibTask for remote 00B052100002@020000000001\n"), 1u);
    EXPECT_EQ(Count("[network] creating CAlwaysFreshPibTask for local 00B052200001@020000000002\n"), 1u);
    ASSERT_TRUE(f.WaitLocked([this](CNetwork::Detail&) { return BlocksRead(); }));

    // An adapter that vanishes: its entry goes with one log line at the monitor's next change.
    f.port.Control(kNic1, "remove garage");
    ASSERT_TRUE(
        f.WaitLocked([](CNetwork::Detail& layer) { return layer.PibCacheEntries().size() == 4; }, 30s));
    EXPECT_EQ(Count("[network] stopping CAlwaysFreshPibTask for 00B052100003@020000000001\n"), 1u);
    // The others kept their tasks through all the monitor's changes.
    EXPECT_EQ(Count("[network] creating CAlwaysFreshPibTask"), 5u);

    // A refresh drops every entry; the new monitor brings them back, each read afresh.
    f.layer->RefreshNetwork();
    // One stop for the vanished garage plus four for the entries the refresh dropped.
    ASSERT_TRUE(f.WaitLocked(
        [&](CNetwork::Detail&) { return Count("[network] stopping CAlwaysFreshPibTask") == 5; }));
    ASSERT_TRUE(f.WaitLocked([](CNetwork::Detail& layer) { return layer.PibCacheEntries().size() == 4; }));
    // Five creations at the start and four after the refresh; garage is gone and gets none.
    EXPECT_EQ(Count("[network] creating CAlwaysFreshPibTask"), 9u);
}

TEST_F(DevicesTest, AWrittenBlockIsShownAtOnceAndReadAgainAMinuteLaterAnEmptyOneIsReadAtOnce) {
    ASSERT_TRUE(f.WaitLocked([this](CNetwork::Detail&) { return BlocksRead(); }));
    const Key living(kNic1, kLiving);
    const util::CSecureBytes read = Block(living);
    util::CSecureBytes written = read;
    // The changed byte makes the written block differ from what the simulated adapter holds, so a
    // later return to `read` can come from a new read alone.
    written[300] ^= 0xFF;

    // The clock stands still from here, so the minute until the next read passes in the steps the
    // test chooses.
    f.port.SetMode(CVirtualPort::Mode::Stopped);
    f.AwaitPass();
    const size_t updates = f.sink.Of(INetworkEvent::eNetworkUpdate).size();
    const CKwelDevice device(kLiving, CKwelDevice::eTypeThunder, CKwelDevice::eTopologyLocal);
    f.Locked([&](CNetwork::Detail& layer) {
        // The cache alone is updated here; nothing is sent to the adapter, which keeps its old
        // block.
        layer.UpdateCachedPib(kNic1, device, written);
        EXPECT_EQ(layer.PibCacheEntries().at(living).Task().GetParameterBlock(), written);
        EXPECT_TRUE(layer.UpdatePending());
    });
    EXPECT_EQ(Count("[network] replacing CAlwaysFreshPibTask for 00B052100001@020000000001 with freshly "
                    "written pib\n"),
              1u);
    f.AwaitPass();
    f.port.Advance(500);
    ASSERT_TRUE(f.sink.WaitForMore(INetworkEvent::eNetworkUpdate, updates));
    // Together with the 500 ms above this makes 58.5 s, just short of the minute after which the
    // block is read again.
    for (int step = 0; step < 58; ++step)
        f.port.Advance(1000);
    // Gives the worker a whole pass at the new time, in which a read that came due too early would
    // have started.
    f.AwaitPass();
    EXPECT_EQ(Block(living), written);
    f.port.SetMode(CVirtualPort::Mode::Running);
    // With the clock running the minute runs out, and the new read brings back the adapter's
    // unchanged block.
    ASSERT_TRUE(f.WaitLocked([&](CNetwork::Detail&) { return Block(living) == read; }));

    // An adapter that is not cached: nothing happens.
    f.Locked([&](CNetwork::Detail& layer) {
        // Kitchen is behind kNic1 and not behind kNic2, so this key has no entry; the count of
        // "replacing" lines stays at one.
        layer.UpdateCachedPib(kNic2,
                              CKwelDevice(kKitchen, CKwelDevice::eTypePanther, CKwelDevice::eTopologyRemote),
                              util::CSecureBytes());
    });
    EXPECT_EQ(Count("replacing"), 1u);

    // After a network password change the block is read again at once.
    f.port.Control(kNic1, "adapter living\npassword ChangedByTheTest\n");
    // An empty block means that the contents are unknown, so the entry is replaced by one that
    // reads at once.
    f.Locked([&](CNetwork::Detail& layer) { layer.UpdateCachedPib(kNic1, device, util::CSecureBytes()); });
    EXPECT_EQ(
        Count("[network] replacing CAlwaysFreshPibTask for 00B052100001@020000000001 to force refresh\n"),
        1u);
    ASSERT_TRUE(f.WaitLocked([&](CNetwork::Detail&) {
        const util::CSecureBytes now = Block(living);
        // The size check rules out the empty block shown until the read is done; the difference
        // shows that the new password was read.
        return now.size() == read.size() && now != read;
    }));
}

TEST_F(DevicesTest, EachBlockIsDecodedOnceHoweverManyTreesAndRecordsShowIt) {
    ASSERT_TRUE(f.WaitLocked([this](CNetwork::Detail&) { return BlocksRead(); }));
    // Stopping the clock keeps scheduled reads from bringing in new blocks, which would add
    // decodes to the count.
    f.port.SetMode(CVirtualPort::Mode::Stopped);
    f.AwaitPass();
    // The options a decode finds are logged: the log counts the decodes.
    auto trees = [&](int count) {
        // The trees themselves are dropped; building them is what triggers the decoding of blocks
        // not yet decoded.
        for (int i = 0; i < count; ++i)
            f.Locked([](CNetwork::Detail& layer) { return BuildDeviceTree(layer.TreeInput()); });
    };
    trees(1);
    const size_t decoded = Count("[network] expose ");
    // Without at least one logged decode, the equal counts below would hold trivially.
    ASSERT_GT(decoded, 0u) << f.log.Text();
    trees(5);
    // Five more trees from the same blocks must add no log line.
    EXPECT_EQ(Count("[network] expose "), decoded);

    // A block written anew is decoded again, once.
    f.Locked([&](CNetwork::Detail& layer) {
        // Kitchen's block is handed back unchanged, and still the new entry counts as not yet
        // decoded. Block takes the lock a second time on this thread.
        layer.UpdateCachedPib(kNic1,
                              CKwelDevice(kKitchen, CKwelDevice::eTypePanther, CKwelDevice::eTopologyRemote),
                              Block(Key(kNic1, kKitchen)));
    });
    trees(3);
    // Three trees add a single line: the first decodes kitchen's new entry and the other two reuse
    // the result.
    EXPECT_EQ(Count("[network] expose "), decoded + 1);
    const size_t again = Count("[network] expose ");
    trees(3);
    EXPECT_EQ(Count("[network] expose "), again);
}
