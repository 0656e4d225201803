// The newcomer's script: the sample network, the service and the watcher, once.
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <regex>

namespace {

// What is left of a run: its namespaces and its temporary folder, all named after its tag.
std::string Leftovers(const std::string& tag) {
    return vxtest::RunCommand("{ ip netns list; ls /tmp; } | grep -E '^" + tag + "(s|v|\\.)' || true");
}

} // namespace

TEST(TryWithoutAdapters, OnceShowsTheSampleNetworkWithRatesAndLeavesNothingBehind) {
    VX_REQUIRE_ROOT();
    int status = -1;
    const std::string output = vxtest::RunCommand("timeout 120 bash " VX_TRY_SCRIPT
                                                  " --once --no-build --build-dir " VX_TRY_BUILD_DIR " 2>&1",
                                                  &status);
    EXPECT_EQ(status, 0) << output;
    // The Thunder adapter at the host with both remotes and the rates of their links.
    const size_t local = output.find("\n02:56:58:10:00:01  Flux 200 AV  \"Living room\"");
    ASSERT_NE(local, std::string::npos) << output;
    const size_t kitchen = output.find("\n    02:56:58:10:00:02  Flux 500 AV  \"Kitchen\"", local);
    const size_t garage = output.find("\n    02:56:58:10:00:03  Flux 200 AV  \"Garage\"", local);
    ASSERT_NE(kitchen, std::string::npos) << output;
    ASSERT_NE(garage, std::string::npos) << output;
    EXPECT_NE(output.find(" Mbit/s", kitchen), std::string::npos) << output;
    // The run names its folder in the output; nothing carrying its tag is left.
    std::smatch tag;
    ASSERT_TRUE(std::regex_search(output, tag, std::regex("service log: /tmp/(vxtry[0-9]+)\\."))) << output;
    EXPECT_EQ(Leftovers(tag[1]), "");
}
