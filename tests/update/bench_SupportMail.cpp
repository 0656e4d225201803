// What posting a large support archive costs the event loop that posts it.
//
//   bench_SupportMail [megabytes]      (default 200)
//
// Writes an archive of that size, posts it as support mail (CSupportMailBody through
// CHttpPost) to a loopback server that reads and discards the request, and prints the
// time to the answer, the longest pause of a 1 ms timer on the same event loop, and how
// far the process's peak resident memory grew during the post.
// Targets: pauses of a few milliseconds, peak growth of a few megabytes whatever the size.
#include "support/TempDir.h"
#include "update/CHttpPost.h"
#include "update/CSupportMailBody.h"

#include <arpa/inet.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

namespace {

// Peak resident memory of the process in KiB.
long PeakKib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Accepts one connection, reads until the peer has sent its request (or gone quiet after
// the head), answers "OK" and closes; nothing is kept.
class CDiscardServer {
public:
    CDiscardServer() {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(m_listener, 1) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::perror("listen");
            std::exit(1);
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~CDiscardServer() {
        m_thread.join();
        close(m_listener);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/supportmail.php"; }
    unsigned long long Received() const { return m_received; }

private:
    void Serve() {
        const int fd = accept(m_listener, nullptr, nullptr);
        std::string head;
        unsigned long long need = ~0ull;
        char buffer[65536];
        while (m_received < need) {
            const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
            if (got <= 0)
                break;
            m_received += static_cast<unsigned long long>(got);
            if (need == ~0ull) {
                head.append(buffer, static_cast<size_t>(got));
                const size_t end = head.find("\r\n\r\n");
                const size_t field = head.find("Content-Length: ");
                if (end != std::string::npos && field != std::string::npos)
                    need = end + 4 + std::stoull(head.substr(field + 16));
            }
        }
        const char answer[] = "HTTP/1.0 200 OK\r\n\r\nOK";
        send(fd, answer, sizeof(answer) - 1, MSG_NOSIGNAL);
        close(fd);
    }

    int m_listener = -1;
    unsigned short m_port = 0;
    unsigned long long m_received = 0;
    std::thread m_thread;
};

void Tick(boost::asio::steady_timer& timer, Clock::time_point& last, Clock::duration& longest,
          const bool& done) {
    timer.expires_after(std::chrono::milliseconds(1));
    timer.async_wait([&timer, &last, &longest, &done](const boost::system::error_code& error) {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
        if (!error && !done)
            Tick(timer, last, longest, done);
    });
}

} // namespace

int main(int argc, char** argv) {
    const unsigned long long megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
    vxtest::TempDir dir;
    {
        std::mt19937 random(1);
        std::string block(1 << 20, '\0');
        for (char& c : block)
            c = static_cast<char>(random());
        std::ofstream zip(dir.File("support.zip"), std::ios::binary);
        for (unsigned long long i = 0; i < megabytes; ++i)
            zip.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    EVP_PKEY* key = EVP_RSA_gen(4096);
    CDiscardServer server;
    const long peakBefore = PeakKib();

    boost::asio::io_context io;
    auto mail = std::make_shared<CSupportMailBody>("me", "help", "support", dir.File("support.zip"), key);
    EVP_PKEY_free(key);
    if (!mail->Begin()) {
        std::fprintf(stderr, "encryption failed\n");
        return 1;
    }
    bool done = false;
    std::string answer;
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    Clock::duration longest{};
    boost::asio::steady_timer timer(io);
    Tick(timer, last, longest, done);
    CHttpPost::Start(
        io, server.Url(), "multipart/form-data", std::move(mail),
        [&](const boost::system::error_code& error, const std::string& text) {
            done = true;
            answer = error ? error.message() : text;
        },
        std::chrono::minutes(10));
    io.run();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("archive %llu MiB: answer \"%s\" after %.2f s, %llu bytes sent\n", megabytes, answer.c_str(),
                seconds, server.Received());
    std::printf("longest event-loop pause: %.1f ms\n",
                std::chrono::duration<double, std::milli>(longest).count());
    std::printf("peak resident memory: %ld KiB before the post, %ld KiB after (+%ld KiB)\n", peakBefore,
                PeakKib(), PeakKib() - peakBefore);
    return answer == "OK" ? 0 : 1;
}
