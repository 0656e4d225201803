// vx_adapter_sim: plays powerline adapters on one network interface for tests.
//
//   vx_adapter_sim CONFIG [--control PATH] [--verbose]
//   vx_adapter_sim --tell PATH     (sends standard input to a running simulator's
//                                  control socket and prints the reply)
//
// SIGHUP re-reads CONFIG (every adapter starts afresh); SIGINT and SIGTERM end it.

#include "CSimulator.h"
#include "SimSockets.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <sstream>
#include <time.h>
#include <unistd.h>

namespace {

// The handler writes signal numbers to end 1 and the main loop polls end 0, so the real work
// happens outside signal context.
int g_signalPipe[2] = {-1, -1};

// Only async-signal-safe work is done here. errno is restored because the signal may land between
// a failed call in the main loop and its check of errno.
void OnSignal(int sig) {
    unsigned char b = static_cast<unsigned char>(sig);
    int saved = errno;
    if (write(g_signalPipe[1], &b, 1) < 0) {
        // nothing to do: the pipe is full and a wake-up is pending anyway
    }
    errno = saved;
}

// The monotonic clock keeps due times right when the wall clock is set. For example, 12 s and
// 345678901 ns give 12345.
uint64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// An unopenable file returns false and leaves `text` as it was; an empty file counts as read.
bool ReadConfig(const std::string& path, std::string& text) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::ostringstream out;
    out << in.rdbuf();
    text = out.str();
    return true;
}

// Used at start and on SIGHUP. `error` is filled here for an unreadable file, otherwise by the
// simulator.
bool Load(sim::CSimulator& simulator, const std::string& path, std::string& error) {
    std::string text;
    if (!ReadConfig(path, text)) {
        error = "cannot read " + path;
        return false;
    }
    return simulator.Load(text, error);
}

// Exit status 2 marks a wrong command line, while 1 stands for failures at run time.
int Usage() {
    std::fprintf(stderr, "usage: vx_adapter_sim CONFIG [--control PATH] [--verbose]\n"
                         "       vx_adapter_sim --tell PATH < LINES\n");
    return 2;
}

// Client side of the control socket: standard input out, the reply to standard output.
int Tell(const std::string& path) {
    std::ostringstream lines;
    lines << std::cin.rdbuf();
    std::string reply;
    if (!sim::SendControl(path, lines.str(), reply, 0)) {
        std::fprintf(stderr, "vx_adapter_sim: %s\n", reply.c_str());
        return 1;
    }
    std::fputs(reply.c_str(), stdout);
    // Success is judged by the end of the reply. The length test comes first because size() - 3
    // would wrap around on a shorter one.
    return reply.size() >= 3 && reply.compare(reply.size() - 3, 3, "ok\n") == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::string configPath;
    std::string controlPath;
    bool verbose = false;
    if (argc == 3 && std::string(argv[1]) == "--tell")
        return Tell(argv[2]);
    // A --control without a value, a second configuration path or an unknown option falls through
    // to the usage text.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--control" && i + 1 < argc)
            controlPath = argv[++i];
        else if (arg == "--verbose")
            verbose = true;
        else if (configPath.empty() && arg[0] != '-')
            configPath = arg;
        else
            return Usage();
    }
    if (configPath.empty())
        return Usage();

    sim::CSimulator simulator;
    std::string error;
    if (!Load(simulator, configPath, error)) {
        std::fprintf(stderr, "vx_adapter_sim: %s\n", error.c_str());
        return 1;
    }
    // The command line wins over the path in the configuration. Both this path and the interface
    // are used once, before the loop, so a reload does not reopen them.
    if (controlPath.empty())
        controlPath = simulator.ControlPath();

    sim::CSimRawSocket raw;
    if (!raw.Open(simulator.Interface(), error)) {
        std::fprintf(stderr, "vx_adapter_sim: %s\n", error.c_str());
        return 1;
    }
    sim::CSimControlServer control;
    if (!controlPath.empty() && !control.Open(controlPath, error)) {
        std::fprintf(stderr, "vx_adapter_sim: %s\n", error.c_str());
        return 1;
    }

    // The pipe must exist before the handlers are installed. Non-blocking mode keeps the handler
    // from hanging on a full pipe and lets the loop below drain it without getting stuck.
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGHUP, SIGINT, SIGTERM})
        sigaction(sig, &action, nullptr);

    std::printf("vx_adapter_sim: ready on %s with %zu adapters\n", simulator.Interface().c_str(),
                simulator.Adapters().size());
    // Flushed at once because stdout is block-buffered when it goes to a pipe or file, where a
    // waiting parent would not see the line.
    std::fflush(stdout);

    for (;;) {
        for (auto& frame : simulator.TakeDue(NowMs()))
            raw.Send(frame);
        // A negative result means that no frame is pending, and poll then waits without a time
        // limit.
        long wait = simulator.NextDue(NowMs());
        // Entries 0 and 1 are fixed and tested by index below; control sockets start at 2. The
        // list is rebuilt in each pass since clients come and go.
        std::vector<pollfd> fds = {{raw.Fd(), POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}};
        if (control.ListenFd() >= 0)
            fds.push_back({control.ListenFd(), POLLIN, 0});
        for (int fd : control.ClientFds())
            fds.push_back({fd, POLLIN, 0});
        int n = poll(fds.data(), fds.size(), wait < 0 ? -1 : static_cast<int>(wait));
        // After EINTR the pass goes on with revents still zero and does nothing; the next poll
        // then finds the signal byte in the pipe.
        if (n < 0 && errno != EINTR) {
            std::perror("vx_adapter_sim: poll");
            return 1;
        }
        if (fds[1].revents & POLLIN) {
            unsigned char sig = 0;
            // Pending signals are handled in order of arrival, so a SIGHUP queued before a SIGTERM
            // still reloads first.
            while (read(g_signalPipe[0], &sig, 1) == 1) {
                if (sig == SIGHUP) {
                    if (Load(simulator, configPath, error))
                        std::printf("vx_adapter_sim: configuration reloaded\n");
                    else
                        std::printf("vx_adapter_sim: reload failed: %s\n", error.c_str());
                    std::fflush(stdout);
                } else {
                    return 0;
                }
            }
        }
        if (fds[0].revents & POLLIN) {
            sim::Bytes frame;
            while (raw.Read(frame)) {
                if (verbose && frame.size() >= 17)
                    std::printf("rx type %04x from %s\n", sim::Get16Be(frame, 12),
                                sim::GetMac(frame, 6).ToString(":").c_str());
                simulator.Receive(frame, NowMs());
            }
            std::fflush(stdout);
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            // POLLHUP counts too: a client that hung up without data would otherwise make poll
            // return at once, over and over.
            if (!(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            if (fds[i].fd == control.ListenFd())
                control.Accept();
            else
                control.Read(fds[i].fd, [&](const std::string& text) { return simulator.Control(text); });
        }
    }
}
