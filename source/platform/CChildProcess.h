#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// Runs a program as a child process: the one way the service starts programs. The child
// gets none of the service's descriptors beyond standard input (/dev/null), output and
// error (both into a pipe, or /dev/null), no blocked or ignored signals, a session of its
// own (so no controlling terminal, and a process group of its own), optionally another
// user (with that user's groups) and a working folder, and then execve with the given
// argument vector and exactly the given environment: nothing of the service's own
// environment reaches it. No shell is involved unless the caller runs one.
//
// A watcher thread per child collects its output, enforces the time limit (the whole
// process group is killed) and reaps it, so the caller never blocks: it polls, or waits
// for WakeFd to turn readable on its event loop. Destroying the object neither kills nor
// waits: the child runs on under its time limit and is still reaped.
class CChildProcess {
public:
    struct Spec {
        std::string program;                    // path handed to execve
        std::vector<std::string> arguments;     // the whole vector, argument 0 first
        std::vector<std::string> environment;   // the whole environment, "NAME=value" each
        std::string workdir;                    // empty: the service's own
        std::optional<uint32_t> user;           // run as this user, with its groups
        std::chrono::milliseconds timeLimit{0}; // 0: none
        size_t outputCap = 1024 * 1024;         // output kept until taken; more is dropped
        // Output goes to /dev/null: for a program that may outlive the service, which a
        // pipe to the gone service would end with SIGPIPE.
        bool discardOutput = false;
    };

    struct Result {
        bool exited = false; // ended by exit (code), else by a signal
        int code = 0;        // exit code, or the signal number
        bool timedOut = false;
    };

    // Starts the child; null with `error` set when it could not be started (the program
    // could not be run, the user or the folder is unusable).
    static std::unique_ptr<CChildProcess> Start(const Spec& spec, std::string& error);

    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // Readable when output arrived or the child ended; TakeOutput clears it.
    int WakeFd() const;
    // The output collected since the last call (standard output and error as they came).
    std::string TakeOutput();
    // The outcome once the child has been reaped.
    std::optional<Result> Finished() const;
    // Kills the child's process group now (it is then reaped as usual).
    void Kill();
    // Blocks until the child has been reaped or the time has passed (tests, tools).
    bool Wait(std::chrono::milliseconds limit) const;

    struct State;

private:
    CChildProcess(pid_t pid, std::shared_ptr<State> state) : m_pid(pid), m_state(std::move(state)) {}

    pid_t m_pid;
    std::shared_ptr<State> m_state;
};

} // namespace platform
