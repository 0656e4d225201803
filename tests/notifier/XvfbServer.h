/*
 * Forks an Xvfb child and reads the display number it reports through a pipe; the constructor
 * returns only once that number is known. The destructor ends the child and reaps it.
 */
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vxtest {

// A private X server (Xvfb) for one test, on a display number that the server picks for
// itself, so tests running in parallel never share one. Killed when the object goes.
class XvfbServer {
public:
    XvfbServer() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        m_pid = fork();
        if (m_pid < 0)
            throw std::runtime_error("fork failed");
        if (m_pid == 0) {
            dup2(fds[1], 3); // clears close-on-exec on the copy
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            // Reached only if exec failed. _exit skips the exit handlers and buffered output
            // inherited from the test process.
            _exit(127);
        }
        // While the parent held this end open, a server that died early would not cause end of
        // file, and ReadDisplay would wait its full ten seconds.
        close(fds[1]);
        m_display = ReadDisplay(fds[0]);
        close(fds[0]);
        if (m_display.empty())
            throw std::runtime_error("Xvfb did not report its display");
    }
    ~XvfbServer() {
        kill(m_pid, SIGTERM);
        // Gives the server about two seconds (200 times 10 ms) to end by itself before it is
        // killed.
        for (int i = 0; i < 200; ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N"
    const std::string& Display() const { return m_display; }

    static bool Installed() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

private:
    // Collects digits up to the newline: "99\n" becomes ":99". End of file or the deadline gives
    // an empty string, even if some digits had arrived, because the number could be incomplete.
    static std::string ReadDisplay(int fd) {
        std::string number;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            // The short timeout brings the loop back to check its deadline even when nothing
            // arrives.
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c;
            if (read(fd, &c, 1) != 1)
                break;
            if (c == '\n')
                return ":" + number;
            number += c;
        }
        return "";
    }

    pid_t m_pid = -1;
    std::string m_display;
};

} // namespace vxtest
