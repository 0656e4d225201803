/*
 * Checks how the user at the console is chosen, with functions in place of the system's sources.
 * Each test fills a Sources object with answers for logind, the active terminal, the logins and
 * the name lookup, and passes it to Query.
 */
#include "platform/CConsoleUser.h"

#include <gtest/gtest.h>
#include <map>

using platform::CConsoleUser;

namespace {

// Sources where logind has no answer. The lambdas hold copies of the arguments, so the result may
// outlive them, and the user table is static for the same reason.
CConsoleUser::Sources Without(const std::string& active, const std::vector<CConsoleUser::Login>& logins) {
    static const std::map<std::string, uint32_t> users = {{"ada", 1000}, {"bob", 1001}, {"eve", 1002}};
    return {[] { return std::optional<uint32_t>(); }, [active] { return active; },
            [logins] { return logins; },
            [](const std::string& name) {
                auto found = users.find(name);
                return found == users.end() ? std::nullopt : std::optional<uint32_t>(found->second);
            }};
}

} // namespace

TEST(CConsoleUser, LogindAnswersFirst) {
    CConsoleUser::Sources sources = Without("tty2", {{"bob", "tty2"}});
    // The other sources point to bob, 1001, so 1000 can only come from logind.
    sources.logind = [] { return std::optional<uint32_t>(1000); };
    EXPECT_EQ(CConsoleUser::Query(sources), 1000u);
}

TEST(CConsoleUser, WithoutLogindTheFrontTerminalOrTheOnlyDisplayUserCounts) {
    // An unknown name on the front terminal settles the matter: mallory on tty2 gives no user,
    // although ada is on :0.
    struct Case {
        const char* what;
        std::string active;
        std::vector<CConsoleUser::Login> logins;
        std::optional<uint32_t> uid;
    } cases[] = {
        {"login on the terminal in front", "tty2", {{"eve", "tty1"}, {"bob", "tty2"}, {"ada", ":0"}}, 1001u},
        {"terminals in the background only", "tty3", {{"eve", "tty1"}, {"bob", "tty2"}}, std::nullopt},
        {"remote logins only", "tty1", {{"eve", "pts/0"}, {"bob", "pts/1"}}, std::nullopt},
        {"graphical session: the one display user", "tty7", {{"eve", "pts/0"}, {"ada", ":0"}}, 1000u},
        {"the same display user twice", "", {{"ada", ":0"}, {"ada", ":1"}}, 1000u},
        {"two display users", "tty7", {{"ada", ":0"}, {"bob", ":1"}}, std::nullopt},
        {"a remote display is no local display", "", {{"eve", "host:0"}, {"eve", ":0.0x"}}, std::nullopt},
        {"unknown user on the front terminal", "tty2", {{"mallory", "tty2"}, {"ada", ":0"}}, std::nullopt},
        {"a console line is not the front terminal", "tty1", {{"eve", "console"}}, std::nullopt},
        {"nobody logged in", "tty1", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CConsoleUser::Query(Without(c.active, c.logins)), c.uid);
    }
}
