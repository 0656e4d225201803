// Entry of vorlixnetsvc: pid file, interface selection, the hub, and an orderly end on
// SIGINT or SIGTERM.
#include "daemon/debug.h"
#include "glue/CFileAccess.h"
#include "glue/CNetworkGlue.h"
#include "platform/CWakePipe.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// The signal that ended the run, 0 while none came.
volatile sig_atomic_t sig = 0;
// The handler only records the signal and pokes the hub's event loop through this pipe.
const platform::CWakePipe* wake = nullptr;

void sighandler(int number) {
    sig = number;
    if (wake)
        wake->Wake();
}

void WritePidFile(const char* path) {
    if (!path || std::string(path) == "-")
        return;
    // Never through a link planted at the path: the service runs as root. A pid file
    // that cannot be written is skipped.
    CFileAccess::ReplaceWhole(path, std::to_string(static_cast<long>(getpid())));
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

void Handle(int number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    set_debug_file(stdout);
    WritePidFile(argc > 1 ? argv[1] : nullptr);
    std::string interfaces = InterfaceText(argc, argv);

    static platform::CWakePipe pipe;
    std::unique_ptr<CNetworkGlue> png;
    try {
        png = std::make_unique<CNetworkGlue>(true, interfaces);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorlixnetsvc: cannot serve on the loopback port: %s\n", e.what());
        return 1;
    }
    wake = &pipe;
    Handle(SIGINT, sighandler);
    Handle(SIGTERM, sighandler);
    png->StopWhenReadable(pipe.ReadFd());

    png->Run();
    png.reset();

    Handle(SIGINT, SIG_DFL);
    Handle(SIGTERM, SIG_DFL);
    if (sig != 0) {
        raise(sig);
        return 128 + sig; // reached only when the signal does not end the process
    }
    return 0;
}
