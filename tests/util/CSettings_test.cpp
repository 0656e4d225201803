/*
 * Pins what the settings reader returns for given XML: each test writes a small file into a
 * temporary directory, builds a CSettings on it and asks its getters. The path under /nonexistent
 * stands for a missing file and so shows the defaults. A number that is malformed or out of range
 * is expected to give the default, not the nearest limit, and it leaves the other values of the
 * same file in force.
 */
#include "util/CSettings.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

TEST(CSettings, DefaultsWithoutFile) {
    util::CSettings settings("/nonexistent/settings.xml");
    EXPECT_EQ(settings.InstallRoot(), "/opt/vorlix");
    EXPECT_EQ(settings.TriggerFile(), "/opt/vorlix/share/vorlixnetsvc/trigger/notify");
    EXPECT_EQ(settings.HttpResponseCap(), 16u * 1024 * 1024);
    EXPECT_TRUE(settings.ExtraGuiUids().empty());
    // The placeholder comes back as written; filling it in is left to the caller.
    EXPECT_EQ(settings.RemovalPasswordTemplate(), "%MAC%");
}

TEST(CSettings, ValuesFromFileAndMalformedOnesIgnored) {
    vxtest::TempDir dir;
    dir.Write("settings.xml", "<?xml version=\"1.0\"?>\n<settings>\n"
                              "  <install_root>/tmp/root</install_root>\n"
                              "  <gui_extra_uids>1000, 1001 x</gui_extra_uids>\n"
                              "  <http_response_cap>12x</http_response_cap>\n"
                              "  <key>00:11 22aB</key><shortkey>001</shortkey>\n"
                              "  <nested><value> 7 </value></nested>\n"
                              "  <removal_password>gone-%MAC%</removal_password>\n"
                              "</settings>\n");
    util::CSettings settings(dir.File("settings.xml"));
    EXPECT_EQ(settings.InstallRoot(), "/tmp/root");
    // The file sets no trigger path of its own: the path is derived from the install root and
    // moves with it.
    EXPECT_EQ(settings.TriggerFile(), "/tmp/root/share/vorlixnetsvc/trigger/notify");
    // The stray x at the end costs nothing but itself: the two numbers before it are kept.
    EXPECT_EQ(settings.ExtraGuiUids(), (std::vector<uint64_t>{1000, 1001}));
    // 12x is not read as 12. Trailing characters spoil the whole number, so the default of 16 MiB
    // stands.
    EXPECT_EQ(settings.HttpResponseCap(), 16u * 1024 * 1024);
    // Colons and blanks between the digits are skipped and both cases of hex letters are read, so
    // 00:11 22aB gives four bytes.
    EXPECT_EQ(settings.Bytes("key", {}), (std::vector<uint8_t>{0x00, 0x11, 0x22, 0xAB}));
    // With 3 as the third argument the four bytes of the file are refused as a whole: the fallback
    // comes back, not the first three bytes.
    EXPECT_EQ(settings.Bytes("key", {9}, 3), (std::vector<uint8_t>{9}));
    // Three hex digits do not make whole bytes. The odd digit is neither padded nor dropped; the
    // fallback is returned.
    EXPECT_EQ(settings.Bytes("shortkey", {9}), (std::vector<uint8_t>{9}));
    // The dot in the name steps into the nested element, and the blanks around the 7 are ignored.
    // After the name come the fallback, the least and the most allowed.
    EXPECT_EQ(settings.Number("nested.value", 1, 0, 10), 7u);
    // Now 7 lies below the least of 8, so the fallback is returned. The fallback itself is not
    // held to the range: 1 is outside 8 to 10 as well.
    EXPECT_EQ(settings.Number("nested.value", 1, 8, 10), 1u);
    EXPECT_EQ(settings.Text("absent", "fallback"), "fallback");
    EXPECT_EQ(settings.RemovalPasswordTemplate(), "gone-%MAC%");
}

TEST(CSettings, UnreadableFileGivesDefaults) {
    vxtest::TempDir dir;
    // The closing settings tag is left out, so the document is not well-formed. Even the install
    // root, complete before the error, must not be taken over.
    dir.Write("settings.xml", "<settings><install_root>/x</install_root>");
    util::CSettings settings(dir.File("settings.xml"));
    EXPECT_EQ(settings.InstallRoot(), "/opt/vorlix");
}

TEST(CSettings, SupportDocumentLimits) {
    EXPECT_EQ(util::CSettings("/nonexistent/settings.xml").SupportLogTail(), 16u * 1024 * 1024);
    EXPECT_EQ(util::CSettings("/nonexistent/settings.xml").SupportSendCap(), 256u * 1024 * 1024);
    vxtest::TempDir dir;
    dir.Write("settings.xml", "<settings><support_log_tail>4096</support_log_tail>"
                              "<support_send_cap>12</support_send_cap></settings>\n");
    util::CSettings settings(dir.File("settings.xml"));
    // The two limits are judged apart: the refused send cap does not spoil the log tail beside it.
    EXPECT_EQ(settings.SupportLogTail(), 4096u);
    EXPECT_EQ(settings.SupportSendCap(), 256u * 1024 * 1024); // below the least allowed
}

TEST(CSettings, LogLimitsFromFileWithinTheirRanges) {
    util::CSettings defaults("/nonexistent/settings.xml");
    EXPECT_EQ(defaults.LogLimits().outsideLines, 256u);
    EXPECT_EQ(defaults.LogLimits().outsideWindowMs, 10000u);
    EXPECT_EQ(defaults.LogLimits().rotateSize, 104857600u);
    EXPECT_EQ(defaults.LogLimits().sourceLines, 512u);
    vxtest::TempDir dir;
    dir.Write("settings.xml", "<settings><log_outside_lines>64</log_outside_lines>"
                              "<log_interface_lines>20000</log_interface_lines>"
                              "<log_outside_window_ms>2000</log_outside_window_ms>"
                              "<log_rotate_size>100</log_rotate_size></settings>");
    // The key log_interface_lines sets the field sourceLines; the two names differ.
    const CLogLimits limits = util::CSettings(dir.File("settings.xml")).LogLimits();
    EXPECT_EQ(limits.outsideLines, 64u);
    EXPECT_EQ(limits.sourceLines, 512u); // above the most: the default
    EXPECT_EQ(limits.outsideWindowMs, 2000u);
    EXPECT_EQ(limits.rotateSize, 104857600u); // below the least size: the default
}

TEST(CSettings, ParameterBlockCacheTreeLinksRequestThreadsAndQueryDeadline) {
    util::CSettings defaults("/nonexistent/settings.xml");
    EXPECT_EQ(defaults.PibCacheBudget(), 32u * 1024 * 1024);
    EXPECT_EQ(defaults.PibRefreshPause(), 60000u);
    EXPECT_EQ(defaults.TreeRemoteLinkBudget(), 8192u);
    EXPECT_EQ(defaults.RequestThreadCap(), 16u);
    EXPECT_EQ(defaults.DeviceQueryDeadlineMs(), 10000u);
    vxtest::TempDir dir;
    dir.Write("settings.xml", "<settings><pib_cache_budget>65536</pib_cache_budget>"
                              "<pib_refresh_pause_ms>2000</pib_refresh_pause_ms>"
                              "<tree_remote_link_budget>0</tree_remote_link_budget>"
                              "<request_thread_cap>0</request_thread_cap>"
                              "<device_query_deadline_ms>2500</device_query_deadline_ms></settings>");
    util::CSettings settings(dir.File("settings.xml"));
    EXPECT_EQ(settings.PibCacheBudget(), 65536u);
    EXPECT_EQ(settings.PibRefreshPause(), 2000u);
    // Zero is a valid budget here and is kept, while the zero for the thread cap in the same file
    // is refused.
    EXPECT_EQ(settings.TreeRemoteLinkBudget(), 0u);
    EXPECT_EQ(settings.RequestThreadCap(), 16u) << "at least one thread";
    EXPECT_EQ(settings.DeviceQueryDeadlineMs(), 2500u);
    dir.Write("settings.xml", "<settings><device_query_deadline_ms>0</device_query_deadline_ms></settings>");
    EXPECT_EQ(util::CSettings(dir.File("settings.xml")).DeviceQueryDeadlineMs(), 10000u)
        << "below the least allowed";
    dir.Write("settings.xml", "<settings><pib_refresh_pause_ms>0</pib_refresh_pause_ms></settings>");
    EXPECT_EQ(util::CSettings(dir.File("settings.xml")).PibRefreshPause(), 60000u) << "no pause: the default";
}

TEST(CSettings, GuiClientCapPerUidWithinItsRange) {
    EXPECT_EQ(util::CSettings("/nonexistent/settings.xml").GuiClientCapPerUid(), 32u);
    vxtest::TempDir dir;
    const struct {
        const char* value;
        uint64_t cap;
    } cases[] = {{"4", 4}, {"0", 32}, {"4097", 32}, {"x", 32}};
    // Only 4 is taken. 0 is too small, 4097 too large and x no number, and all three give 32; 4097
    // is not lowered to the most allowed.
    for (const auto& c : cases) {
        dir.Write("settings.xml", std::string("<settings><gui_client_cap_per_uid>") + c.value +
                                      "</gui_client_cap_per_uid></settings>");
        EXPECT_EQ(util::CSettings(dir.File("settings.xml")).GuiClientCapPerUid(), c.cap) << c.value;
    }
}
