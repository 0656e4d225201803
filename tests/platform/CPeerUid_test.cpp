#include "platform/CFileDescriptor.h"
#include "platform/CPeerUid.h"
#include "support/TempDir.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* kTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:5ECF 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
    "   1: 0100007F:C350 0100007F:5ECF 01 00000000:00000000 00:00000000 00000000  1000        0 2 1\n"
    "   2: 0100007F:5ECF 0100007F:C350 01 00000000:00000000 00:00000000 00000000     0        0 3 1\n"
    "   3: 0100007F:C351 0100007F:5ECF 01 00000000:00000000 00:00000000 00000000  junk        0 4 1\n";

const uint32_t kLoopback = 0x7f000001;

uint16_t LocalPort(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

} // namespace

TEST(CPeerUid, FindsTheOwnerOfTheFarEnd) {
    EXPECT_EQ(platform::CPeerUid::FindInTable(kTable, kLoopback, 50000, kLoopback, 24271), 1000u);
    // Our own end of the same connection is not the peer.
    EXPECT_EQ(platform::CPeerUid::FindInTable(kTable, kLoopback, 24271, kLoopback, 50000), 0u);
    EXPECT_FALSE(platform::CPeerUid::FindInTable(kTable, kLoopback, 50001, kLoopback, 24271));
    EXPECT_FALSE(platform::CPeerUid::FindInTable(kTable, kLoopback, 50002, kLoopback, 24271));
    EXPECT_FALSE(platform::CPeerUid::FindInTable("", kLoopback, 50000, kLoopback, 24271));
}

TEST(CPeerUid, LooksUpLiveConnectionsOfOtherUsers) {
    VX_REQUIRE_ROOT();
    platform::CFileDescriptor listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(kLoopback);
    ASSERT_EQ(bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener.Get(), 4), 0);
    address.sin_port = htons(LocalPort(listener.Get()));

    pid_t child = fork();
    if (child == 0) {
        // A client of another user: the socket is made after the switch.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            _exit(3);
        // Stay connected until the test closes its end.
        char byte = 0;
        _exit(read(fd, &byte, 1) == 0 ? 0 : 4);
    }
    platform::CFileDescriptor accepted(accept(listener.Get(), nullptr, nullptr));
    ASSERT_GE(accepted.Get(), 0);
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    getpeername(accepted.Get(), reinterpret_cast<sockaddr*>(&peer), &size);
    EXPECT_EQ(platform::CPeerUid::Lookup(ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port), kLoopback,
                                         LocalPort(accepted.Get())),
              65534u);
    accepted.Reset();
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
