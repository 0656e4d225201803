/*
 * Checks how CPeerUid::Lookup turns a TCP connection into the user id that owns the peer's socket,
 * or into no value. Most tests feed it canned input: helpers build socket table rows and netlink
 * replies for the one fixed connection, and small lambdas hand them over as its two sources. The
 * addresses and ports in those helpers must agree with that connection, or a case would pass for
 * want of a match. The last two tests need root and use the real kernel sources, with a forked
 * child of another user as the peer.
 */
#include "platform/CFileDescriptor.h"
#include "platform/CPeerUid.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::CPeerUid;

namespace {

const uint32_t kLoopback = 0x7f000001;
const CPeerUid::Connection kConnection{kLoopback, 50000, kLoopback, 24271};
// The title line alone stands for a table that was read but lists no socket; it is also what
// Canned gives when a case names no table.
const char* const kTitles =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// One row of the socket table for the peer's socket of kConnection (or our own end).
std::string Row(const char* state, const char* uid, const char* inode, bool ourEnd = false) {
    const char* local = ourEnd ? "0100007F:5ECF" : "0100007F:C350";
    const char* remote = ourEnd ? "0100007F:C350" : "0100007F:5ECF";
    return std::string("   1: ") + local + " " + remote + " " + state +
           " 00000000:00000000 00:00000000 00000000 " + uid + "        0 " + inode + " 1\n";
}

// The netlink source returns false, so the answer can come from the table alone.
CPeerUid::Sources TableOnly(const std::string& table) {
    return {[](const std::string&, std::string&) { return false; },
            [table](std::string& out) {
                out = table;
                return true;
            }};
}

CPeerUid::Sources Canned(const std::string& reply, const std::string& table = kTitles) {
    return {[reply](const std::string&, std::string& out) {
                out = reply;
                return true;
            },
            [table](std::string& out) {
                out = table;
                return true;
            }};
}

// The length field counts header and payload without padding, while the bytes are padded to the
// netlink alignment. That keeps a second message appended to the reply at the offset where a
// reader looks for it.
std::string Message(uint16_t type, const void* payload, size_t size) {
    nlmsghdr header{};
    header.nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(size));
    header.nlmsg_type = type;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes.append(static_cast<const char*>(payload), size);
    bytes.resize(NLMSG_ALIGN(bytes.size()));
    return bytes;
}

// The entry describes the peer's socket, so the peer's port is its source and 24271 its
// destination. Ports and addresses are in network order; state, uid and inode stay in host order.
// Another peerPort makes an entry for a different socket.
std::string DiagEntry(uint8_t state, uint32_t uid, uint32_t inode, uint16_t peerPort = 50000) {
    inet_diag_msg message{};
    message.idiag_family = AF_INET;
    message.idiag_state = state;
    message.id.idiag_sport = htons(peerPort);
    message.id.idiag_dport = htons(24271);
    message.id.idiag_src[0] = htonl(kLoopback);
    message.id.idiag_dst[0] = htonl(kLoopback);
    message.idiag_uid = uid;
    message.idiag_inode = inode;
    return Message(SOCK_DIAG_BY_FAMILY, &message, sizeof message);
}

// Netlink carries errors as negative errno values, and an error of 0 is a plain acknowledgement.
std::string DiagError(int error) {
    nlmsgerr payload{};
    payload.error = -error;
    return Message(NLMSG_ERROR, &payload, sizeof payload);
}

uint16_t LocalPort(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// Called on the accepted socket, so the remote end is the peer. The local address can be a
// constant because Listener binds to loopback only.
CPeerUid::Connection ConnectionOf(int accepted) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &size);
    return {ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port), kLoopback, LocalPort(accepted)};
}

// A loopback listener of the test.
struct Listener {
    Listener() : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(kLoopback);
        // The port is still 0 here, so the kernel picks a free one. The backlog of 128 exceeds the
        // 60 connections that a child may queue before the test accepts any. On failure the
        // descriptor is reset, which the tests notice through IsOpen.
        if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd.Get(), 128) != 0)
            fd.Reset();
        // Stored for the children, which connect to this address and so must be forked after the
        // constructor has run.
        address.sin_port = htons(LocalPort(fd.Get()));
    }
    platform::CFileDescriptor fd;
    sockaddr_in address{};
};

// Forks a child that becomes user 65534 and then runs `body`; returns its pid.
template <class Body>
pid_t AsNobody(Body body) {
    pid_t child = fork();
    if (child == 0) {
        // The group goes first, since a process that has given up root may no longer change it.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        // Leaves without the exit handlers and buffered output inherited from the test process;
        // the body's result becomes the exit status, with 2 kept for a failed switch of user.
        _exit(body());
    }
    return child;
}

bool ExitedCleanly(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST(CPeerUid, TableGivesOnlyAnEstablishedSocketWithAnInode) {
    struct Case {
        const char* what;
        std::string rows;
        std::optional<uint32_t> uid;
    } cases[] = {
        {"established", Row("01", "1000", "4242"), 1000u},
        {"time-wait, left by a peer that closed at once", Row("06", "0", "0"), std::nullopt},
        {"fin-wait-1", Row("04", "1000", "0"), std::nullopt},
        {"fin-wait-2", Row("05", "0", "0"), std::nullopt},
        {"closing", Row("0B", "1000", "4242"), std::nullopt},
        {"established without an inode", Row("01", "0", "0"), std::nullopt},
        {"a listener at the peer's port", Row("0A", "0", "77"), std::nullopt},
        {"only our own end", Row("01", "0", "4243", true), std::nullopt},
        {"unreadable uid", Row("01", "junk", "4242"), std::nullopt},
        {"time-wait row first, then the live socket", Row("06", "0", "0") + Row("01", "1000", "4242"), 1000u},
        {"live socket first, then a time-wait row", Row("01", "1000", "4242") + Row("06", "0", "0"), 1000u},
        {"nothing", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CPeerUid::Lookup(kConnection, TableOnly(kTitles + c.rows)), c.uid);
    }
    // Not even a title line: this must give no user either.
    EXPECT_FALSE(CPeerUid::Lookup(kConnection, TableOnly("")));
}

// An entry for the peer's socket settles the matter even against the table: in the time-wait case
// the table offers user 1000 and the result is still empty. An error, an empty reply or a cut one
// lets the table answer. The cut entries carry uid 0, so taking one at face value would show up as
// user 0.
TEST(CPeerUid, NetlinkEntryDecidesAndTheTableStandsInWithoutOne) {
    const std::string established = std::string(kTitles) + Row("01", "1000", "4242");
    struct Case {
        const char* what;
        std::string reply;
        std::string table;
        std::optional<uint32_t> uid;
    } cases[] = {
        {"established", DiagEntry(1, 1000, 4242), kTitles, 1000u},
        {"established, acknowledged", DiagEntry(1, 1000, 4242) + DiagError(0), kTitles, 1000u},
        {"time-wait", DiagEntry(6, 0, 0), established, std::nullopt},
        {"fin-wait-2", DiagEntry(5, 1000, 0), established, std::nullopt},
        {"established without an inode", DiagEntry(1, 0, 0), established, std::nullopt},
        {"no such socket", DiagError(ENOENT), kTitles, std::nullopt},
        {"no such socket, table has it", DiagError(ENOENT), established, 1000u},
        {"another socket's entry", DiagEntry(1, 0, 4242, 50001), kTitles, std::nullopt},
        {"refused request", DiagError(EINVAL), established, 1000u},
        {"truncated entry", DiagEntry(1, 0, 4242).substr(0, 30), kTitles, std::nullopt},
        {"length beyond the reply", DiagEntry(1, 0, 4242).substr(0, 60), established, 1000u},
        {"empty reply", "", established, 1000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CPeerUid::Lookup(kConnection, Canned(c.reply, c.table)), c.uid);
    }
}

TEST(CPeerUid, RefusalsAreLogged) {
    vxtest::CLogCapture log;
    EXPECT_FALSE(CPeerUid::Lookup(kConnection, Canned(DiagEntry(6, 0, 0))));
    EXPECT_TRUE(log.Has("[platform] the socket of peer 127.0.0.1:50000 is not an established one (state 6, "
                        "inode 0)\n"))
        << log.Text();
    EXPECT_FALSE(CPeerUid::Lookup(kConnection, Canned(DiagError(ENOENT))));
    EXPECT_TRUE(log.Has("[platform] no socket of peer 127.0.0.1:50000 in the kernel's socket table\n"));
    // Both sources are empty here, which is logged differently from a table that was read and had
    // no match.
    EXPECT_FALSE(CPeerUid::Lookup(kConnection, CPeerUid::Sources{}));
    EXPECT_TRUE(log.Has("[platform] the kernel's socket table cannot be read\n"));
}

TEST(CPeerUid, BothKernelSourcesFindALiveConnectionOfAnotherUser) {
    VX_REQUIRE_ROOT();
    Listener listener;
    ASSERT_TRUE(listener.fd.IsOpen());
    pid_t child = AsNobody([&] {
        // A client of another user: the socket is made after the switch, and it stays
        // connected until the test closes its end.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&listener.address), sizeof listener.address) != 0)
            return 3;
        // Blocks until the test closes the accepted socket, which keeps the connection established
        // during the lookups; end of file gives exit status 0.
        char byte = 0;
        return read(fd, &byte, 1) == 0 ? 0 : 4;
    });
    platform::CFileDescriptor accepted(accept(listener.fd.Get(), nullptr, nullptr));
    ASSERT_GE(accepted.Get(), 0);
    const CPeerUid::Connection connection = ConnectionOf(accepted.Get());
    const CPeerUid::Sources system = CPeerUid::SystemSources();
    EXPECT_EQ(CPeerUid::Lookup(connection, system), 65534u);
    EXPECT_EQ(CPeerUid::Lookup(connection, {system.diag, nullptr}), 65534u) << "netlink alone";
    EXPECT_EQ(CPeerUid::Lookup(connection, {nullptr, system.table}), 65534u) << "table alone";
    // Our own end is not the peer's.
    CPeerUid::Connection reversed{connection.localAddress, connection.localPort, connection.peerAddress,
                                  connection.peerPort};
    // With the ends swapped the lookup asks about the accepted socket, which this root process
    // owns, hence user 0.
    EXPECT_EQ(CPeerUid::Lookup(reversed, system), 0u);
    // Must come before the wait: the child sits in its read until this end closes, and waitpid
    // would block with it.
    accepted.Reset();
    EXPECT_TRUE(ExitedCleanly(child));
}

TEST(CPeerUid, APeerThatClosedBeforeTheCheckIsNeverAdmitted) {
    VX_REQUIRE_ROOT();
    Listener listener;
    ASSERT_TRUE(listener.fd.IsOpen());
    int closed[2];
    ASSERT_EQ(pipe2(closed, O_CLOEXEC), 0);
    const int kRounds = 60;
    pid_t child = AsNobody([&] {
        close(closed[0]);
        for (int round = 0; round < kRounds; ++round) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(fd, reinterpret_cast<const sockaddr*>(&listener.address), sizeof listener.address) !=
                0)
                return 3;
            if (write(fd, "MSGSOCK00000010", 15) != 15)
                return 4;
            close(fd);
            // The first round waits until the test has seen the close; the rest race it.
            if (round == 0 && write(closed[1], "c", 1) != 1)
                return 5;
        }
        return 0;
    });
    // With the parent's copy of the write end gone, a child that dies early makes the read below
    // return 0 and fail the test instead of hanging it.
    close(closed[1]);
    const CPeerUid::Sources system = CPeerUid::SystemSources();
    const CPeerUid::Sources tableOnly{nullptr, system.table};
    int admitted = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (round == 0) {
            char byte = 0;
            ASSERT_EQ(read(closed[0], &byte, 1), 1);
        }
        // The single child connects one round at a time and connections queue in order, so the
        // first accept gets the connection whose close was signalled.
        platform::CFileDescriptor accepted(accept(listener.fd.Get(), nullptr, nullptr));
        ASSERT_GE(accepted.Get(), 0);
        const CPeerUid::Connection connection = ConnectionOf(accepted.Get());
        for (const CPeerUid::Sources* sources : {&system, &tableOnly}) {
            std::optional<uint32_t> uid = CPeerUid::Lookup(connection, *sources);
            if (round == 0) {
                EXPECT_FALSE(uid) << "a closed peer has no owner";
            }
            // After round 0 the lookup races the close, so both outcomes are right: 65534 if the
            // socket was still live, no value if not. The message reads *uid only when the check
            // fails, and then there is a value.
            EXPECT_TRUE(!uid || *uid == 65534u) << "round " << round << " gave user " << *uid;
            // Counts answers of user 0, the uid that sockets left behind by a close can show in
            // the kernel's table, as in the canned time-wait row.
            admitted += uid && *uid == 0;
        }
    }
    close(closed[0]);
    EXPECT_EQ(admitted, 0);
    EXPECT_TRUE(ExitedCleanly(child));
}
