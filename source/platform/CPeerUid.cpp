/*
 * Finds the uid that owns the far end of a TCP connection by looking the peer's socket up in this
 * host's own kernel tables, so it can answer only for a peer in the same network namespace. Lookup
 * asks the netlink socket-diagnosis interface first and reads the text table if that yields no
 * entry. Both ways end in an Answer, and one final test there decides whether its uid may be used.
 * Connection holds addresses and ports in host order; they are converted where requests are built
 * and replies or rows are compared.
 */
#include "platform/CPeerUid.h"

#include "log/debug.h"
#include "platform/CFileDescriptor.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

// The kernel answers a single-socket request while the request is being sent; the wait
// only covers a kernel that is slow to queue it.
constexpr int kReplyWaitMs = 500;
constexpr size_t kReplyBuffer = 16384;

// The table prints an address as the 32-bit value in memory (network) order read as a
// native integer, then ":" and the port in hexadecimal.
std::string Endpoint(uint32_t address, uint16_t port) {
    char text[32];
    std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(htonl(address)), port);
    return text;
}

std::string Dotted(uint32_t address) {
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xff,
                  (address >> 8) & 0xff, address & 0xff);
    return text;
}

// Ten digits at most keep stoull from throwing, and the second check keeps the value within 32
// bits: 4294967295 passes, 4294967296 is refused.
bool ReadDecimal(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long long parsed = std::stoull(text);
    if (parsed > 0xffffffffULL)
        return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

bool ReadHexState(const std::string& text, int& state) {
    if (text.empty() || text.size() > 2 ||
        text.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos)
        return false;
    state = static_cast<int>(std::stoul(text, nullptr, 16));
    return true;
}

// Makes one exchange on a socket of its own, so no earlier reply can be mixed in. False on a
// failed send, a timeout or an empty reply, upon which Lookup turns to the table.
bool SystemDiag(const std::string& request, std::string& reply) {
    CFileDescriptor fd(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd.IsOpen())
        return false;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd.Get(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(request.size()))
        return false;
    pollfd readable{fd.Get(), POLLIN, 0};
    if (poll(&readable, 1, kReplyWaitMs) <= 0)
        return false;
    reply.clear();
    char buffer[kReplyBuffer];
    for (;;) {
        // Only the poll waits. This takes whatever is queued and stops when nothing is left; the
        // datagrams are joined, and ReadDiagReply separates the messages by their lengths.
        ssize_t got = recv(fd.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got <= 0)
            break;
        reply.append(buffer, static_cast<size_t>(got));
    }
    return !reply.empty();
}

bool SystemTable(std::string& table) {
    // The calling thread's namespace, which is where the service's sockets live.
    for (const char* path : {"/proc/thread-self/net/tcp", "/proc/self/net/tcp"}) {
        // The second path is tried only if the first cannot be opened. Once a file is open its
        // outcome is final.
        CFileDescriptor fd(open(path, O_RDONLY | O_CLOEXEC));
        if (!fd.IsOpen())
            continue;
        table.clear();
        char buffer[16384];
        ssize_t got = 0;
        while ((got = read(fd.Get(), buffer, sizeof buffer)) > 0)
            table.append(buffer, static_cast<size_t>(got));
        // Zero is the end of the file; after a read error the partial text must not count, as a
        // missing row would look like a missing socket.
        return got == 0;
    }
    return false;
}

// The kernel describes the socket from its owner's side, so its source is our peer and its
// destination is our end. IPv4 uses only the first word of each address array.
bool SameConnection(const inet_diag_sockid& id, const CPeerUid::Connection& c) {
    return ntohs(id.idiag_sport) == c.peerPort && ntohs(id.idiag_dport) == c.localPort &&
           ntohl(id.idiag_src[0]) == c.peerAddress && ntohl(id.idiag_dst[0]) == c.localAddress;
}

} // namespace

CPeerUid::Sources CPeerUid::SystemSources() {
    return Sources{SystemDiag, SystemTable};
}

std::string CPeerUid::DiagRequest(const Connection& c) {
    // The header takes 16 bytes and the body follows without padding, as netlink expects. The
    // braces zero the fields not set below.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST; // one socket, looked up by its addresses
    request.header.nlmsg_seq = 1;
    request.body.sdiag_family = AF_INET;
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = ~0u;
    // The peer's socket: its own end is the source, ours the destination.
    request.body.id.idiag_sport = htons(c.peerPort);
    request.body.id.idiag_dport = htons(c.localPort);
    request.body.id.idiag_src[0] = htonl(c.peerAddress);
    request.body.id.idiag_dst[0] = htonl(c.localAddress);
    // Tells the kernel that we hold no cookie for the socket; with zeros it would compare them
    // with the real one and refuse the request.
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return std::string(reinterpret_cast<const char*>(&request), sizeof request);
}

// Walks the netlink messages until one describes the connection. Malformed data or an unexpected
// error gives a default Answer, whereas "no such socket" gives NoEntry; Lookup goes on to the
// table in both cases.
CPeerUid::Answer CPeerUid::ReadDiagReply(const std::string& reply, const Connection& c) {
    Answer answer;
    size_t offset = 0;
    while (offset + sizeof(nlmsghdr) <= reply.size()) {
        nlmsghdr header;
        // Copied out because the string's bytes need not be aligned for the structure.
        std::memcpy(&header, reply.data() + offset, sizeof header);
        // Besides keeping the payload inside the reply, this makes sure that the offset moves on:
        // a length of 0 would loop forever.
        if (header.nlmsg_len < sizeof header || header.nlmsg_len > reply.size() - offset)
            return Answer{}; // a broken reply says nothing
        const char* payload = reply.data() + offset + NLMSG_HDRLEN;
        const size_t payloadSize = header.nlmsg_len - std::min<size_t>(header.nlmsg_len, NLMSG_HDRLEN);
        if (header.nlmsg_type == NLMSG_ERROR) {
            nlmsgerr error{};
            if (payloadSize < sizeof error)
                return Answer{};
            std::memcpy(&error, payload, sizeof error);
            // The kernel reports a socket it cannot find as ENOENT. An error of 0 is a plain
            // acknowledgement and is passed over.
            if (error.error == -ENOENT)
                answer.kind = Answer::NoEntry;
            else if (error.error != 0)
                return Answer{};
        } else if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY) {
            inet_diag_msg message{};
            if (payloadSize < sizeof message)
                return Answer{};
            std::memcpy(&message, payload, sizeof message);
            // The addresses are checked again because the kernel's lookup can settle for a
            // listening socket on the same port, whose owner is not the answer.
            if (message.idiag_family == AF_INET && SameConnection(message.id, c)) {
                answer.kind = Answer::Entry;
                answer.state = message.idiag_state;
                answer.uid = message.idiag_uid;
                answer.inode = message.idiag_inode;
                return answer;
            }
        }
        // Messages start at multiples of four: one of 74 bytes moves the offset by 76. The offset
        // may then pass the end, which the loop condition allows for.
        offset += NLMSG_ALIGN(header.nlmsg_len);
    }
    return answer;
}

CPeerUid::Answer CPeerUid::FindInTable(const std::string& table, const Connection& c) {
    // The row wanted is the peer's own, so its local end is our remote one.
    const std::string wantLocal = Endpoint(c.peerAddress, c.peerPort);
    const std::string wantRemote = Endpoint(c.localAddress, c.localPort);
    Answer answer;
    answer.kind = Answer::NoEntry;
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line); // column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // The queue sizes and the timer are pairs joined by a colon, so each reads as one field
        // and the inode is the tenth.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode))
            continue;
        if (local != wantLocal || remote != wantRemote)
            continue;
        Answer row;
        row.kind = Answer::Entry;
        if (!ReadHexState(state, row.state) || !ReadDecimal(uid, row.uid) || !ReadDecimal(inode, row.inode))
            continue;
        // The first matching row is kept unless a live one follows: a row in state 06 with inode 0
        // gives way to one in state 01 with an inode.
        if (answer.kind != Answer::Entry || (row.state == TCP_ESTABLISHED && row.inode != 0))
            answer = row;
        if (answer.state == TCP_ESTABLISHED && answer.inode != 0)
            break;
    }
    return answer;
}

std::optional<uint32_t> CPeerUid::Lookup(uint32_t peerAddress, uint16_t peerPort, uint32_t localAddress,
                                         uint16_t localPort) {
    return Lookup(Connection{peerAddress, peerPort, localAddress, localPort}, SystemSources());
}

// Either source may be left unset and is then skipped. No result means "not known", whatever the
// reason; only the log tells the cases apart.
std::optional<uint32_t> CPeerUid::Lookup(const Connection& c, const Sources& sources) {
    Answer answer;
    std::string text;
    if (sources.diag && sources.diag(DiagRequest(c), text))
        answer = ReadDiagReply(text, c);
    // Without an entry from the netlink interface (none there, or the interface is
    // missing), the table decides; it holds the same sockets.
    if (answer.kind != Answer::Entry && sources.table && sources.table(text))
        answer = FindInTable(text, c);
    const std::string peer = Dotted(c.peerAddress) + ":" + std::to_string(c.peerPort);
    switch (answer.kind) {
    case Answer::Entry:
        // A connection in TIME_WAIT is listed with uid 0 and inode 0, so without this test a
        // closed socket would pass for one of root's.
        if (answer.state == TCP_ESTABLISHED && answer.inode != 0)
            return answer.uid;
        debug_outside("[platform] the socket of peer %s is not an established one (state %d, inode %u)\n",
                      peer.c_str(), answer.state, static_cast<unsigned>(answer.inode));
        break;
    case Answer::NoEntry:
        debug_outside("[platform] no socket of peer %s in the kernel's socket table\n", peer.c_str());
        break;
    case Answer::Unavailable:
        debug_outside("[platform] the kernel's socket table cannot be read\n");
        break;
    }
    return std::nullopt;
}

} // namespace platform
