#include "support/NetNamespace.h"
#include "support/ServiceProcess.h"
#include "support/TempDir.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

using namespace std::chrono_literals;

TEST(Service, StartsLogsAndEndsBySigterm) {
    VX_REQUIRE_ROOT();
    vxtest::NetNamespace ns;
    vxtest::TempDir dir;
    vxtest::ServiceProcess service(vxtest::BuiltProgram("source/vorlixnetsvc"), {"-"}, dir.Path(), &ns);
    for (int i = 0; i < 200 && service.Output().find("vorlix Network Service") == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(service.Running()) << service.Output();
    service.Signal(SIGTERM);
    ASSERT_TRUE(service.Wait(5s));
    EXPECT_TRUE(WIFSIGNALED(service.Status()));
    EXPECT_EQ(WTERMSIG(service.Status()), SIGTERM);
}
