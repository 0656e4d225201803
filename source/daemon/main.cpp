// Placeholder entry: starts, logs and stops on SIGTERM or SIGINT. The real process
// entry (pid file, interface text, hub) replaces it.
#include "daemon/debug.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int, char**) {
    set_debug_file(stdout);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    debug("--- vorlix Network Service %s started ---\n", ServiceVersion());
    int sig = 0;
    sigwait(&signals, &sig);
    debug("--- vorlix Network Service %s stopping on signal %d ---\n", ServiceVersion(), sig);
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    signal(sig, SIG_DFL);
    raise(sig);
    return 0;
}
