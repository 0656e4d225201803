/*
 * Checks how CConfig fills itself from config.xml, what it generates or falls back to, and what it
 * writes back. The constructor takes no path and works in the current directory, so a WorkDir has
 * to exist before the CConfig; the expected file is then read back from disk and compared with the
 * getters. Construction reads the file and may already write it, while setters and update() save
 * again. The later tests cover files that cannot be read, a folder that cannot be written, links
 * in place of the files, and the exchange with CConfigChange messages.
 */
#include "WorkDir.h"
#include "messages/CConfigChange.h"
#include "messages/XmlMessageBody.h"
#include "support/LogCapture.h"

#include "glue/CConfig.h"
#include <boost/make_shared.hpp>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

namespace pt = boost::posix_time;

namespace {

// With an empty inner part this yields a declaration without any element, which the
// unreadable-file test relies on.
std::string ConfigFile(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + inner;
}

// A file that holds everything the service would otherwise generate.
std::string Complete(const std::string& dataCollection, const std::string& autoUpdates = "",
                     const std::string& top = "") {
    // The two groups and top stand side by side without a common root element, as in the files the
    // service writes. The id is deliberately not a real one: it must come back exactly as it
    // stands.
    return ConfigFile("<data_collection><uuid>{id}</uuid><last_submit>2024-Mar-05 10:01:02</last_submit>" +
                      dataCollection +
                      "</data_collection><auto_updates><last_check>2024-Mar-05 10:01:02</last_check>" +
                      autoUpdates + "</auto_updates>" + top);
}

} // namespace

TEST(CConfig, FirstStartWritesIdAndTimes) {
    vxtest::WorkDir dir;
    // Whole seconds, like the stored time. A finer clock could give 10:00:00.7 here against a
    // stored 10:00:00, and the comparison below would fail.
    pt::ptime before = pt::second_clock::universal_time();
    CConfig config(true);
    std::string file = dir.Read("config.xml");
    std::smatch m;
    // regex_match has to cover the whole file, so an additional element, such as a default written
    // out, fails here.
    ASSERT_TRUE(std::regex_match(
        file, m,
        std::regex(
            "<\\?xml version=\"1.0\" encoding=\"utf-8\"\\?>\n"
            "<data_collection><uuid>(\\{[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}\\})</"
            "uuid>"
            "<last_submit>(\\d{4}-[A-Z][a-z]{2}-\\d{2} \\d{2}:\\d{2}:\\d{2})</last_submit></data_collection>"
            "<auto_updates><last_check>(.*)</last_check></auto_updates>")))
        << file;
    EXPECT_EQ(m[1].str(), config.dataCollection.uuid());
    // 32 hex digits, 4 hyphens and 2 braces.
    EXPECT_EQ(config.dataCollection.uuid().size(), 38u);
    EXPECT_EQ(m[2].str(), pt::to_simple_string(config.dataCollection.last_submit()));
    EXPECT_EQ(m[3].str(), pt::to_simple_string(config.autoUpdates.last_check()));
    EXPECT_GE(config.dataCollection.last_submit(), before);
    EXPECT_LE(config.dataCollection.last_submit(), pt::second_clock::universal_time());

    // Defaults.
    EXPECT_FALSE(config.dataCollection.allowed());
    // allowed() gives false for undecided as well as for refused; only allowedState() tells them
    // apart.
    EXPECT_TRUE(boost::logic::indeterminate(config.dataCollection.allowedState()));
    EXPECT_FALSE(config.dataCollection.debug());
    EXPECT_EQ(config.dataCollection.vendor(), "vorlix");
    EXPECT_EQ(config.dataCollection.first_collect(), pt::minutes(10));
    EXPECT_EQ(config.dataCollection.collect_interval(), pt::hours(1));
    EXPECT_EQ(config.dataCollection.submit_interval(), pt::hours(720));
    EXPECT_EQ(config.dataCollection.collect_filename_curr(), "kwelstats.xml");
    EXPECT_EQ(config.dataCollection.history_filename_prev(), "kwelhistory.old.txt");
    EXPECT_EQ(config.dataCollection.submit_url(), "http://stats.vorlix.com/kwelstats.php");
    EXPECT_FALSE(config.autoUpdates.disabled());
    EXPECT_EQ(config.autoUpdates.check_interval(), pt::hours(720));
    EXPECT_EQ(config.autoUpdates.apt().baseUrl, "http://update.vorlix.com/osx/apt");
    EXPECT_EQ(config.autoUpdates.apt().cacheDirectory, "updates");
    // These two names come back with the directory in front, unlike the bare log and statistics
    // names.
    EXPECT_EQ(config.supportDocument.html_filename(), dir.File("support.html"));
    EXPECT_EQ(config.supportDocument.zip_filename(), dir.File("support.zip"));
    EXPECT_EQ(config.supportDocument.submit_url(), "http://support.vorlix.com/supportmail.php");
    EXPECT_TRUE(config.logfile.enabled());
    EXPECT_EQ(config.logfile.curr(), "vorlixnetsvc.log");
    EXPECT_EQ(config.logfile.prev(), "vorlixnetsvc.old.log");
    // With -A, names starting with a dot are listed too, so a hidden leftover would show.
    EXPECT_EQ(vxtest::RunCommand("ls -A " + dir.Path()), "config.xml\n") << "no temporary file is left";
}

TEST(CConfig, ReadsTextForms) {
    // The switches differ in what they accept. allowed takes just the digits here: "true", "2" and
    // "3" leave it undecided. disabled and debug take "1" or "true", and "yes" leaves disabled
    // false. Logging stays on for "no" and goes off for "0".
    struct Case {
        std::string dataCollection, autoUpdates, top;
        int allowed; // 0, 1, 2 undecided
        bool disabled, debug, logging;
        // Ten minutes is the default, so a case that gives first_collect and still expects ten
        // minutes holds a refused value: a bare number, a negative time or 61 minutes. Fractions
        // of a second and more than 24 hours are accepted.
        pt::time_duration firstCollect;
    } cases[] = {
        {"<allowed>1</allowed>", "<disabled>1</disabled>", "", 1, true, false, true, pt::minutes(10)},
        {"<allowed>true</allowed>", "<disabled>true</disabled>", "", 2, true, false, true, pt::minutes(10)},
        {"<allowed>0</allowed><debug>true</debug>", "<disabled>false</disabled>",
         "<logging_enabled>0</logging_enabled>", 0, false, true, false, pt::minutes(10)},
        {"<allowed>2</allowed><debug>1</debug>", "<disabled>yes</disabled>",
         "<logging_enabled>no</logging_enabled>", 2, false, true, true, pt::minutes(10)},
        {"<allowed>3</allowed><first_collect>00:00:01.5</first_collect>", "", "", 2, false, false, true,
         pt::milliseconds(1500)},
        {"<first_collect>720:00:00</first_collect>", "", "", 2, false, false, true, pt::hours(720)},
        {"<first_collect>10</first_collect>", "", "", 2, false, false, true, pt::minutes(10)},
        {"<first_collect>-00:01:00</first_collect>", "", "", 2, false, false, true, pt::minutes(10)},
        {"<first_collect>00:61:00</first_collect>", "", "", 2, false, false, true, pt::minutes(10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataCollection + c.autoUpdates + c.top);
        vxtest::WorkDir dir;
        std::string file = Complete(c.dataCollection, c.autoUpdates, c.top);
        dir.Write("config.xml", file);
        CConfig config(true);
        if (c.allowed == 2)
            EXPECT_TRUE(boost::logic::indeterminate(config.dataCollection.allowedState()));
        else
            EXPECT_EQ(bool(config.dataCollection.allowedState()), c.allowed == 1);
        EXPECT_EQ(config.dataCollection.allowed(), c.allowed == 1);
        EXPECT_EQ(config.autoUpdates.disabled(), c.disabled);
        EXPECT_EQ(config.dataCollection.debug(), c.debug);
        EXPECT_EQ(config.logfile.enabled(), c.logging);
        EXPECT_EQ(config.dataCollection.first_collect(), c.firstCollect);
        EXPECT_EQ(config.dataCollection.uuid(), "{id}");
        EXPECT_EQ(pt::to_simple_string(config.dataCollection.last_submit()), "2024-Mar-05 10:01:02");
        // Nothing was generated, so nothing was written.
        EXPECT_EQ(dir.Read("config.xml"), file);
    }
}

TEST(CConfig, EmptyIdStaysAndBadTimesAreRenewed) {
    vxtest::WorkDir dir;
    // The id is present but empty, one time cannot be parsed, and the auto_updates group is
    // absent, so three different rules apply in one load.
    dir.Write("config.xml",
              ConfigFile("<data_collection><uuid></uuid><last_submit>yesterday</last_submit>"
                         "<vendor>acme</vendor><submit_host>127.0.0.1:8080</submit_host></data_collection>"));
    CConfig config(false);
    EXPECT_EQ(config.dataCollection.uuid(), "");
    EXPECT_EQ(config.dataCollection.vendor(), "acme");
    // submit_host replaces the host of the default address and may carry a port; scheme and path
    // stay.
    EXPECT_EQ(config.dataCollection.submit_url(), "http://127.0.0.1:8080/kwelstats.php");
    // Without a logging_enabled element the constructor's argument decides: false here, true in
    // the first test.
    EXPECT_FALSE(config.logfile.enabled());
    std::string file = dir.Read("config.xml");
    // The empty element has to stay in the file. If it were dropped, the next start would find no
    // id and generate one.
    EXPECT_NE(file.find("<uuid/>"), std::string::npos) << file;
    EXPECT_EQ(file.find("yesterday"), std::string::npos) << file;
    EXPECT_NE(file.find("<last_check>"), std::string::npos) << file;
    // The renewed time reads back as written.
    CConfig again(false);
    // Holds only if the time in memory is no finer than the text in the file.
    EXPECT_EQ(again.dataCollection.last_submit(), config.dataCollection.last_submit());
    EXPECT_EQ(again.autoUpdates.last_check(), config.autoUpdates.last_check());
}

TEST(CConfig, SettersSaveTheWholeFile) {
    vxtest::WorkDir dir;
    dir.Write("config.xml", Complete("", "<disabled>1</disabled>", "<other>kept</other>"));
    CConfig config(true);
    // Each setter saves by itself; there is no separate call to write the file.
    config.dataCollection.allowed(true);
    config.autoUpdates.disabled(false);
    std::string file = dir.Read("config.xml");
    // It must be the digit, since "true" would read back as undecided. disabled is written as a
    // word, which its reader accepts.
    EXPECT_NE(file.find("<allowed>1</allowed>"), std::string::npos) << file;
    EXPECT_NE(file.find("<disabled>false</disabled>"), std::string::npos) << file;
    EXPECT_NE(file.find("<other>kept</other>"), std::string::npos) << file;
    config.dataCollection.allowed(false);
    EXPECT_NE(dir.Read("config.xml").find("<allowed>0</allowed>"), std::string::npos);
    EXPECT_FALSE(config.dataCollection.allowed());
    // An explicit refusal is a decision and must not fall back to undecided.
    EXPECT_FALSE(boost::logic::indeterminate(config.dataCollection.allowedState()));
}

TEST(CConfig, UnreadableFileIsLoggedAndKeptAsideBeforeDefaultsAreWritten) {
    // The 20000 elements are never closed, yet the expected reason is the depth, so the limit has
    // to strike before the missing end tags are noticed.
    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<a>";
    // These are 232 characters, so the half kept below is 116 and ends in "</last_sub", hence
    // "expected >". The id "{id}" lies before the cut, and the 38 characters expected later show
    // that nothing from the readable part is used.
    const std::string good = Complete("<allowed>1</allowed>");
    struct Case {
        const char* what;
        std::string content;
        const char* reason;
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2), "expected >"},
        {"not XML", "allowed=1\n", "expected <"},
        {"empty", "", "no elements"},
        {"a declaration only", ConfigFile(""), "no elements"},
        {"nested far deeper than any configuration", ConfigFile(deep), "nested too deeply"},
        {"larger than any configuration", ConfigFile("<a>" + std::string(2 << 20, 'x') + "</a>"),
         "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vxtest::WorkDir dir;
        // An older kept file must give way to the new one.
        dir.Write("config.xml.bad", "from an earlier start");
        dir.Write("config.xml", c.content);
        // Must exist before the CConfig, because the line is logged during construction.
        vxtest::CLogCapture log;
        CConfig config(true);
        EXPECT_EQ(config.dataCollection.uuid().size(), 38u);
        EXPECT_TRUE(boost::logic::indeterminate(config.dataCollection.allowedState()));
        // A plain comparison instead of EXPECT_EQ, which would print megabytes on failure.
        EXPECT_TRUE(dir.Read("config.xml.bad") == c.content) << "the unreadable file is kept as it was";
        EXPECT_NE(dir.Read("config.xml").find(config.dataCollection.uuid()), std::string::npos);
        const std::string text = log.TextWithoutTimes();
        // rfind with position 0 matches only at the very start, so no other line may come first.
        EXPECT_EQ(text.rfind("[glue] config.xml cannot be read (", 0), 0u) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_NE(text.find("), kept as config.xml.bad; using the defaults\n"), std::string::npos) << text;
    }
}

TEST(CConfig, MissingFileOrUnwritableFolderNeverStopsTheService) {
    {
        // First start: nothing to complain about, nothing kept aside.
        vxtest::WorkDir dir;
        vxtest::CLogCapture log;
        CConfig config(true);
        EXPECT_EQ(log.Text(), "");
        EXPECT_FALSE(dir.Exists("config.xml.bad"));
    }
    {
        // The working directory is gone: nothing can be written, the values stay in memory.
        vxtest::WorkDir dir;
        std::string path = dir.File("gone");
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        // Entering the folder before removing it leaves the process in a directory that no longer
        // exists, where no file can be created.
        ASSERT_EQ(chdir(path.c_str()), 0);
        ASSERT_EQ(rmdir(path.c_str()), 0);
        CConfig config(true);
        EXPECT_EQ(config.dataCollection.uuid().size(), 38u);
        // The save inside the setter fails here too; it must neither throw nor undo the new value.
        config.dataCollection.allowed(true);
        EXPECT_TRUE(config.dataCollection.allowed());
    }
}

TEST(CConfig, SaveFollowsNoLink) {
    vxtest::WorkDir dir;
    dir.Write("target", "precious");
    // Both names lead to the target, so a write that followed either link would destroy its
    // content. That content is not XML either, which makes config.xml unreadable and has it set
    // aside.
    ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File("config.xml.tmp").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File("config.xml").c_str()), 0);
    CConfig config(true);
    EXPECT_EQ(dir.Read("target"), "precious");
    struct stat info {};
    // lstat looks at the link itself; stat would follow it and report a regular file in either
    // case.
    ASSERT_EQ(lstat(dir.File("config.xml").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_NE(dir.Read("config.xml").find(config.dataCollection.uuid()), std::string::npos);
    // The link itself was kept aside, not what it points to.
    ASSERT_EQ(lstat(dir.File("config.xml.bad").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST(CConfig, ConfigMessageBothWays) {
    vxtest::WorkDir dir;
    dir.Write("config.xml", Complete("", "<disabled>1</disabled>"));
    CConfig config(true);
    // Undecided reads as "0" towards the GUI; no operating-system key on this platform.
    auto sent = CXmlMessage(config).getMessage<CConfigChange>();
    ASSERT_TRUE(sent);
    // The whole map is compared, so an additional key fails. ignore_updates carries the value of
    // disabled.
    EXPECT_EQ(sent->getConfig(),
              (CConfigChange::ConfigMap{{"allow_data_collection", "0"}, {"ignore_updates", "1"}}));

    bool reboot = false;
    // The arguments are allow and ignore, in that order: allowed becomes 1 and disabled false.
    config.update(CConfigChange(true, false), reboot);
    EXPECT_FALSE(reboot);
    std::string file = dir.Read("config.xml");
    EXPECT_NE(file.find("<allowed>1</allowed>"), std::string::npos) << file;
    EXPECT_NE(file.find("<disabled>false</disabled>"), std::string::npos) << file;
    sent = CXmlMessage(config).getMessage<CConfigChange>();
    EXPECT_EQ(sent->getConfigValue("allow_data_collection"), "1");
    EXPECT_EQ(sent->getConfigValue("ignore_updates"), "0");

    // Keys missing from a received message read as false.
    CXmlMessage message;
    ASSERT_TRUE(LoadXmlMessageBody(
        SaveXmlMessageBody(CXmlMessage(boost::make_shared<CConfigChange>(true, true))), message));
    // Sets both values to true, so that the false expected at the end can only come from the
    // missing keys.
    config.update(*message.getMessage<CConfigChange>(), reboot);
    EXPECT_TRUE(config.autoUpdates.disabled());
    std::string text = SaveXmlMessageBody(message);
    // The 16 is the length of "<count>2</count>". The count has to agree with the items, which are
    // removed next.
    text.replace(text.find("<count>2</count>"), 16, "<count>0</count>");
    // The 30 is the length of the item_version element, so the cut starts right behind it and ends
    // before the closing Config tag.
    size_t items = text.find("<item_version>0</item_version>") + 30;
    text.erase(items, text.find("</Config>") - items);
    // message still holds the earlier pair of true values; loading has to replace them, not merge
    // into them.
    ASSERT_TRUE(LoadXmlMessageBody(text, message)) << text;
    config.update(*message.getMessage<CConfigChange>(), reboot);
    EXPECT_FALSE(config.dataCollection.allowed());
    EXPECT_FALSE(config.autoUpdates.disabled());
    EXPECT_FALSE(reboot);
}
