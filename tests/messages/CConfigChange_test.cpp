/*
 * Checks how the configuration message is written to XML and read back, and how its yes/no getters
 * follow from the key and value map. Save and LoadAs do the conversion and Body builds the
 * expected text, compared in full, so any change of key, order or number breaks the test.
 */
#include "MessageTestSupport.h"
#include "messages/CConfigChange.h"

#include <gtest/gtest.h>

using namespace messagetest;

TEST(CConfigChange, FlagsAndTheirXmlForm) {
    // An undecided allow flag is sent as "0"; the operating-system key only when decided.
    auto fresh = boost::make_shared<CConfigChange>();
    // The count of 2 shows that the undecided third key is left out. Only the first item carries
    // class attributes, as Boost writes them once per class.
    EXPECT_EQ(Save(fresh), Body({"<Message class_id=\"0\" tracking_level=\"0\" version=\"0\">",
                                 "\t<MessageType>Config</MessageType>",
                                 "\t<Config class_id=\"1\" tracking_level=\"0\" version=\"0\">",
                                 "\t\t<count>2</count>", "\t\t<item_version>0</item_version>",
                                 "\t\t<item class_id=\"2\" tracking_level=\"0\" version=\"0\">",
                                 "\t\t\t<first>allow_data_collection</first>", "\t\t\t<second>0</second>",
                                 "\t\t</item>", "\t\t<item>", "\t\t\t<first>ignore_updates</first>",
                                 "\t\t\t<second>0</second>", "\t\t</item>", "\t</Config>", "</Message>"}));
    CConfigChange decided(true, true, false);
    EXPECT_TRUE(decided.getAllowDataCollection());
    EXPECT_TRUE(decided.getIgnoreUpdates());
    EXPECT_FALSE(decided.getWindowsNetworkThrottlingDisabled());
    // A decided false is stored as "0", while a key that is not in the map gives an empty string;
    // the getter alone would not show the difference.
    EXPECT_EQ(decided.getConfigValue("windows_network_throttling_disabled"), "0");
    EXPECT_EQ(decided.getConfigValue("absent"), "");
}

TEST(CConfigChange, LoadingReplacesTheMap) {
    // A received message holds exactly the received keys: a missing key reads as false.
    auto loaded = LoadAs<CConfigChange>(Body(
        {"<Message class_id=\"0\" tracking_level=\"0\" version=\"0\">", "\t<MessageType>Config</MessageType>",
         "\t<Config class_id=\"1\" tracking_level=\"0\" version=\"0\">", "\t\t<count>1</count>",
         "\t\t<item_version>0</item_version>", "\t\t<item class_id=\"2\" tracking_level=\"0\" version=\"0\">",
         "\t\t\t<first>ignore_updates</first>", "\t\t\t<second>1</second>", "\t\t</item>", "\t</Config>",
         "</Message>"}));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->getIgnoreUpdates());
    EXPECT_FALSE(loaded->getAllowDataCollection());
    // A fresh message already has two keys, so a size of 1 shows that loading dropped them and did
    // not merge.
    EXPECT_EQ(loaded->getConfig().size(), 1u);
}
