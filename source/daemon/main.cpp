// Entry of vorlixnetsvc: the hub, its pid file, and an orderly end on SIGINT or SIGTERM.
#include "glue/CFileAccess.h"
#include "glue/CNetworkGlue.h"
#include "log/debug.h"
#include "platform/CWakePipe.h"
#include "platform/ProcessMemory.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// The signal that ended the run, 0 while none came.
std::atomic<int> sig{0};

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void SetAction(int number, void (*action)(int)) {
    struct sigaction setting {};
    setting.sa_handler = action;
    sigemptyset(&setting.sa_mask);
    sigaction(number, &setting, nullptr);
}

// SIGINT and SIGTERM are blocked in every thread (each inherits the mask of main) and
// taken in this one place: a thread of their own records the number and wakes the hub's
// event loop through the pipe. The shutdown itself then runs on the main thread. The
// pipe is never freed, so that a signal during the process's exit finds it intact.
bool ReceiveStopSignals(const platform::CWakePipe& wake) {
    try {
        std::thread([&wake] {
            const sigset_t set = StopSignals();
            for (;;) {
                int number = 0;
                if (sigwait(&set, &number) == 0) {
                    sig = number;
                    wake.Wake();
                }
            }
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// Written once the port is ours, so that a second instance, which cannot bind it,
// leaves the running one's file alone. The folder may be one that users can write.
bool WritePidFile(const char* path) {
    if (!path || std::string(path) == "-")
        return false;
    // A pid file that cannot be written is skipped.
    return CFileAccess::ReplaceWhole(path, std::to_string(static_cast<long>(getpid())));
}

std::string InterfaceText(int argc, char** argv) {
    std::string text;
    for (int i = 2; i < argc; ++i) {
        if (!text.empty())
            text += ' ';
        text += argv[i];
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    // What the service creates (its cache above all, whose programs it runs as root) is
    // never writable by others, whatever mask it was started with.
    umask(022);
    platform::MapLargeAllocations();
    set_debug_file(stdout);
    // Before any thread exists.
    const sigset_t stop = StopSignals();
    bool receiving = pthread_sigmask(SIG_BLOCK, &stop, nullptr) == 0;
    // A peer that went away shows as a failed write, never as the end of the process.
    SetAction(SIGPIPE, SIG_IGN);
    const char* pidFile = argc > 1 ? argv[1] : nullptr;
    std::string interfaces = InterfaceText(argc, argv);

    static const platform::CWakePipe* const pipe = new platform::CWakePipe;
    receiving = receiving && pipe->IsOpen() && ReceiveStopSignals(*pipe);
    if (!receiving)
        pthread_sigmask(SIG_UNBLOCK, &stop, nullptr); // the default action ends the process

    std::unique_ptr<CNetworkGlue> png;
    try {
        png = std::make_unique<CNetworkGlue>(true, interfaces);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorlixnetsvc: cannot serve on the loopback port: %s\n", e.what());
        return 1;
    }
    const bool pidWritten = WritePidFile(pidFile);
    if (receiving)
        png->StopWhenReadable(pipe->ReadFd());

    png->Run();
    const bool failed = png->Failed();
    png.reset();
    if (pidWritten)
        unlink(pidFile);

    SetAction(SIGINT, SIG_DFL);
    SetAction(SIGTERM, SIG_DFL);
    if (int number = sig.load()) {
        pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
        raise(number);
        return 128 + number; // reached only when the signal does not end the process
    }
    return failed ? 1 : 0;
}
