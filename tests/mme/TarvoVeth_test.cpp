// A WhoIsThere built here crosses a veth pair into a namespace made by the test, where an
// ordinary UDP socket receives it (so the kernel accepted both checksums); that socket's
// answer comes back over the wire and reaches OnTarvoHello.
#include "TarvoTestFrames.h"
#include "mme/TarvoDispatcher.h"
#include "support/NetNamespace.h"
#include "support/TempDir.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <linux/ethtool.h>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool Readable(int fd, int milliseconds) {
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, milliseconds) == 1;
}

class HelloCatcher : public Tarvo::CDispatcher {
public:
    int hellos = 0;
    CMACAddress from = CMACAddress::Null();
    uint32_t ip = 0;
    unsigned short port = 0;
    bool server = false;
    unsigned char channel = 0;
    std::string name;

    void OnTarvoHello(const CMACAddress&, const Tarvo::CHello& hello) override {
        ++hellos;
        from = hello.GetAddress();
        ip = hello.GetIpAddress();
        port = hello.GetStreamingPort();
        server = hello.IsServer();
        channel = hello.GetChannel();
        name = hello.GetStreamingFileName();
    }
};

// veth hands on datagrams whose UDP checksum is left for the hardware to fill; with
// transmit checksumming off, the kernel computes it as it would for a real adapter's wire.
bool TransmitChecksumInSoftware(const vxtest::NetNamespace& ns, const std::string& interface) {
    bool done = false;
    ns.Run([&] {
        Fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        ifreq request = {};
        std::strncpy(request.ifr_name, interface.c_str(), IFNAMSIZ - 1);
        ethtool_value value = {ETHTOOL_STXCSUM, 0};
        request.ifr_data = reinterpret_cast<char*>(&value);
        done = fd.get() >= 0 && ioctl(fd.get(), SIOCETHTOOL, &request) == 0;
    });
    return done;
}

} // namespace

TEST(TarvoVeth, WhoIsThereReachesAUdpSocketAndItsHelloComesBack) {
    VX_REQUIRE_ROOT();
    vxtest::NetNamespace nearNs, farNs;
    vxtest::VethPair veth(&nearNs, &farNs);
    veth.FarIp("addr add 10.77.0.2/24 brd + dev " + veth.FarName());
    ASSERT_TRUE(TransmitChecksumInSoftware(farNs, veth.FarName()));
    const CMACAddress nearMac(veth.NearMac()), farMac(veth.FarMac());
    ASSERT_TRUE(nearMac);

    // An ordinary UDP socket on port 15472 in the far namespace.
    Fd udp(farNs.Socket(AF_INET, SOCK_DGRAM, 0));
    ASSERT_GE(udp.get(), 0);
    int on = 1;
    ASSERT_EQ(setsockopt(udp.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on), 0);
    ASSERT_EQ(setsockopt(udp.get(), SOL_SOCKET, SO_BINDTODEVICE, veth.FarName().c_str(),
                         static_cast<socklen_t>(veth.FarName().size())),
              0);
    sockaddr_in any = {};
    any.sin_family = AF_INET;
    any.sin_port = htons(15472);
    ASSERT_EQ(bind(udp.get(), reinterpret_cast<sockaddr*>(&any), sizeof any), 0);

    // A plain raw socket on the near end stands in for the service's raw port.
    Fd raw(nearNs.Socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL)));
    ASSERT_GE(raw.get(), 0);
    int ifindex = 0;
    nearNs.Run([&] { ifindex = static_cast<int>(if_nametoindex(veth.NearName().c_str())); });
    sockaddr_ll link = {};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ALL);
    link.sll_ifindex = ifindex;
    ASSERT_EQ(bind(raw.get(), reinterpret_cast<sockaddr*>(&link), sizeof link), 0);

    Tarvo::CWhoIsThere request(CMACAddress::Broadcast(), nearMac, htonl(INADDR_BROADCAST), htonl(INADDR_ANY));
    ASSERT_EQ(send(raw.get(), request.Data(), request.Size(), 0), static_cast<ssize_t>(request.Size()));

    ASSERT_TRUE(Readable(udp.get(), 2000)) << "the WhoIsThere did not reach the UDP socket";
    unsigned char datagram[64];
    sockaddr_in sender = {};
    socklen_t senderLength = sizeof sender;
    ssize_t n = recvfrom(udp.get(), datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&sender),
                         &senderLength);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(std::vector<unsigned char>(datagram, datagram + 5),
              (std::vector<unsigned char>{0x8B, 0x30, 0xB6, 1, 1}));
    EXPECT_EQ(ntohs(sender.sin_port), 15472);
    EXPECT_EQ(sender.sin_addr.s_addr, htonl(INADDR_ANY));

    // A corrupted UDP checksum is dropped by the same kernel.
    std::vector<unsigned char> corrupted(request.Data(), request.Data() + request.Size());
    corrupted[40] ^= 0x01;
    ASSERT_EQ(send(raw.get(), corrupted.data(), corrupted.size(), 0), static_cast<ssize_t>(corrupted.size()));
    EXPECT_FALSE(Readable(udp.get(), 300));

    // The answer from that socket, broadcast back over the wire.
    std::vector<unsigned char> hello = vxtest::HelloPayload(1, 4, 8080, "live.mp3");
    sockaddr_in all = {};
    all.sin_family = AF_INET;
    all.sin_port = htons(15472);
    all.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    ASSERT_EQ(sendto(udp.get(), hello.data(), hello.size(), 0, reinterpret_cast<sockaddr*>(&all), sizeof all),
              static_cast<ssize_t>(hello.size()));

    HelloCatcher catcher;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (catcher.hellos == 0 && std::chrono::steady_clock::now() < deadline) {
        if (!Readable(raw.get(), 100))
            continue;
        unsigned char frame[2048];
        sockaddr_ll from = {};
        socklen_t fromLength = sizeof from;
        ssize_t size =
            recvfrom(raw.get(), frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (size <= 0 || from.sll_pkttype == PACKET_OUTGOING)
            continue;
        InPacket packet(frame, static_cast<unsigned long>(size));
        catcher.Dispatch(nearMac, packet);
    }
    ASSERT_EQ(catcher.hellos, 1);
    EXPECT_EQ(catcher.from, farMac);
    EXPECT_EQ(catcher.ip, htonl(0x0A4D0002));
    EXPECT_TRUE(catcher.server);
    EXPECT_EQ(catcher.channel, 4);
    EXPECT_EQ(catcher.port, 8080);
    EXPECT_EQ(catcher.name, "live.mp3");
}
