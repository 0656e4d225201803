// The management actions that devices of the "whoisthere"/"hello" engine describe in their
// status objects: form bodies, defaults of the common section, the older key form, and
// requests that could never be sent.

#include "DeviceTreeFixtures.h"
#include "network/FaqManagement.h"

#include <gtest/gtest.h>

using namespace treetest;

namespace {

CFaqDevice Device(const Pairs& status) {
    return Faq("Box", "02:56:58:00:00:01", "192.168.1.9", status);
}

} // namespace

// The body is the unnumbered pair if there is one, then pairs 1, 2 and so on up to the first
// missing number, then the raw text, joined with "&". The field key alone decides whether a pair
// exists: without a value it gives "led=", while a value without a field gives nothing. Names and
// values are form-encoded, so "off&on=1/2" becomes "off%26on%3D1%2F2", but the raw text is
// appended as it is, and an empty one adds no trailing "&".
TEST(FaqManagement, BodyJoinsTheOptionalUnnumberedPairTheNumberedRunAndTheRawTail) {
    const std::string p = "status.management.leds-disable";
    struct Case {
        const char* what;
        Pairs status;
        std::string body;
    };
    const Case cases[] = {
        {"nothing", {}, ""},
        {"unnumbered, 1 and 3: 3 is past the gap",
         {{p + ".field", "a"},
          {p + ".value", "1"},
          {p + ".field1", "b"},
          {p + ".value1", "2"},
          {p + ".field3", "c"},
          {p + ".value3", "3"}},
         "a=1&b=2"},
        {"1 and 2 without the unnumbered pair",
         {{p + ".field1", "b"}, {p + ".value1", "2"}, {p + ".field2", "c"}, {p + ".value2", "3"}},
         "b=2&c=3"},
        {"a value without its field is no pair", {{p + ".value", "1"}}, ""},
        {"a field without value", {{p + ".field", "led"}}, "led="},
        {"an empty field", {{p + ".field", ""}, {p + ".value", "x"}}, "=x"},
        {"form encoding",
         {{p + ".field", "led mode"}, {p + ".value", "off&on=1/2"}},
         "led+mode=off%26on%3D1%2F2"},
        {"raw tail alone, unchanged", {{p + ".raw", "x=1&y=%20"}}, "x=1&y=%20"},
        {"pairs then the raw tail",
         {{p + ".field", "a"}, {p + ".value", "1"}, {p + ".raw", "z=9"}},
         "a=1&z=9"},
        {"empty raw tail", {{p + ".field", "a"}, {p + ".value", "1"}, {p + ".raw", ""}}, "a=1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FaqManagement::GetActionBody(Device(c.status), p), c.body) << c.what;
    // A single pair can be read by its number regardless of gaps. Pair 3 is found here although
    // the body stops at the missing 2, and a missing pair gives an empty string, which is what
    // ends the run.
    EXPECT_EQ(FaqManagement::GetActionFieldValuePair(Device(cases[1].status), p, 3), "c=3");
    EXPECT_EQ(FaqManagement::GetActionFieldValuePair(Device(cases[1].status), p, 2), "");
}

// URL, port and method are each looked up in the action's own section, then in the common one,
// then set to "/", 80 and "POST". The body differs: the common body does not give way to the
// action's own but is put in front of it, as in "sid=7&led=0".
TEST(FaqManagement, ActionTakesItsOwnKeysThenTheCommonOnesThenTheDefaults) {
    const std::string m = "status.management.";
    struct Case {
        const char* what;
        Pairs status;
        FaqManagement::Action action;
    };
    // A common section alone describes no action, so the result stays empty with port 0 and the
    // defaults are not filled in. The older form, without "management." in its keys, gets nothing
    // from the common section, and it is read only when the newer form gives no body.
    const Case cases[] = {
        {"not described", {{m + "common.field", "sid"}, {m + "common.url", "/x"}}, {"", 0, "", ""}},
        {"own keys win",
         {{m + "leds-disable.field", "led"},
          {m + "leds-disable.value", "0"},
          {m + "leds-disable.url", "/led.cgi"},
          {m + "leds-disable.port", "8080"},
          {m + "leds-disable.method", "PUT"},
          {m + "common.url", "/c"},
          {m + "common.port", "81"},
          {m + "common.method", "GET"}},
         {"/led.cgi", 8080, "PUT", "led=0"}},
        {"common defaults and common body first",
         {{m + "leds-disable.field", "led"},
          {m + "leds-disable.value", "0"},
          {m + "common.url", "/cgi"},
          {m + "common.port", "8081"},
          {m + "common.method", "GET"},
          {m + "common.field", "sid"},
          {m + "common.value", "7"}},
         {"/cgi", 8081, "GET", "sid=7&led=0"}},
        {"built-in defaults", {{m + "leds-disable.raw", "led=0"}}, {"/", 80, "POST", "led=0"}},
        {"older form: no common defaults, no common body",
         {{"status.leds-disable.field", "led"},
          {"status.leds-disable.value", "0"},
          {m + "common.url", "/c"},
          {m + "common.port", "81"},
          {m + "common.field", "sid"}},
         {"/", 80, "POST", "led=0"}},
        {"older form with its own keys",
         {{"status.leds-disable.raw", "led=0"},
          {"status.leds-disable.url", "/old"},
          {"status.leds-disable.port", "8000"},
          {"status.leds-disable.method", "GET"}},
         {"/old", 8000, "GET", "led=0"}},
        {"new form hides the older one",
         {{m + "leds-disable.raw", "new=1"}, {"status.leds-disable.raw", "old=1"}},
         {"/", 80, "POST", "new=1"}},
    };
    for (const Case& c : cases) {
        const FaqManagement::Action action = FaqManagement::GetAction(Device(c.status), "leds-disable");
        EXPECT_EQ(action.url, c.action.url) << c.what;
        EXPECT_EQ(action.port, c.action.port) << c.what;
        EXPECT_EQ(action.method, c.action.method) << c.what;
        EXPECT_EQ(action.body, c.action.body) << c.what;
        // An empty body is the sign of an absent action, so presence has to agree with it in every
        // row.
        EXPECT_EQ(FaqManagement::IsActionPresent(Device(c.status), "leds-disable"), !c.action.body.empty())
            << c.what;
    }
}

// The whole text has to be decimal digits: signs, blanks, letters and hexadecimal are turned down.
// The range applies to the value and not to the number of digits, so "000000081" is 81, while
// "65536" and a number too long for any integer type fall back to 80 instead of wrapping round.
TEST(FaqManagement, PortTextMustBeDigitsFrom1To65535) {
    const std::pair<const char*, uint16_t> cases[] = {
        {"8080", 8080},
        {"65535", 65535},
        {"1", 1},
        {"", 80},
        {"0", 80},
        {"65536", 80},
        {"-1", 80},
        {"+81", 80},
        {"80a", 80},
        {" 81", 80},
        {"0x50", 80},
        {"000000081", 81},
        {"99999999999999999999", 80},
    };
    for (const auto& c : cases) {
        // There is no common section here, so a rejected port can only end at the built-in 80.
        const CFaqDevice device = Device(
            {{"status.management.leds-enable.raw", "x=1"}, {"status.management.leds-enable.port", c.first}});
        EXPECT_EQ(FaqManagement::GetAction(device, "leds-enable").port, c.second) << c.first;
    }
}

TEST(FaqManagement, ActionWhoseRequestCouldNeverBeSentIsAbsent) {
    const std::pair<const char*, const char*> cases[] = {
        {"led.cgi", "POST"},      {"/led cgi", "POST"},   {"/led\r\nX-Forged: 1", "POST"},
        {"http://evil/", "POST"}, {"/led.cgi", "DELETE"}, {"/led.cgi", "post"},
    };
    for (const auto& c : cases) {
        const CFaqDevice device = Device({{"status.management.leds-disable.raw", "led=0"},
                                          {"status.management.leds-disable.url", c.first},
                                          {"status.management.leds-disable.method", c.second}});
        // The raw body "led=0" is valid by itself; it comes back empty because the URL or method
        // beside it is not usable.
        EXPECT_TRUE(FaqManagement::GetAction(device, "leds-disable").body.empty())
            << c.first << " " << c.second;
        EXPECT_FALSE(FaqManagement::IsActionPresent(device, "leds-disable")) << c.first << " " << c.second;
    }
}
