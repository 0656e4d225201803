/*
 * Forks and executes programs and looks after each child from a detached thread. Start prepares
 * all memory before fork, the child goes through RunChild up to execve, and a close-on-exec pipe
 * carries back the step that failed. From then on Watch reads the output, enforces the deadline
 * and reaps, while the owner's object and the thread share a State with one wake pipe in each
 * direction. The shared pointer keeps that State alive for whichever side finishes last.
 */
#include "platform/CChildProcess.h"

#include "platform/CFileDescriptor.h"
#include "platform/CWakePipe.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <mutex>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform {

// `lock` guards output, abandoned, killRequested and result; `cap` stays as constructed. The wake
// pipes are used outside the lock.
struct CChildProcess::State {
    explicit State(size_t outputCap) : cap(outputCap) {}

    std::mutex lock;
    std::condition_variable ended;
    std::string output;
    size_t cap;
    bool abandoned = false;
    bool killRequested = false;
    // Empty until the child has been reaped, which is what Finished and Wait test.
    std::optional<Result> result;
    CWakePipe news;    // tells the owner
    CWakePipe control; // tells the watcher
};

namespace {

using Clock = std::chrono::steady_clock;
// Without a process descriptor the watcher looks for the child's end this often.
constexpr int kReapPollMs = 100;

// What the child reports through the error pipe when a step before execv fails.
struct ChildFailure {
    int step;
    int error;
};
// The values index kStepText, so a new step needs its text at the same position there.
enum Step { kSession, kDescriptors, kGroups, kGroup, kUser, kFolder, kExec };
const char* const kStepText[] = {"session", "descriptors",    "groups", "group",
                                 "user",    "working folder", "exec"};

// Everything the child needs, prepared before fork: after fork only async-signal-safe
// calls are made.
struct Prepared {
    std::vector<std::string> arguments;
    // Points into `arguments`, as `envp` does into `environment`: the strings must not change or
    // move once these are filled. Both end with a null pointer, as execve requires.
    std::vector<char*> argv;
    std::vector<std::string> environment;
    std::vector<char*> envp;
    std::string workdir;
    bool switchUser = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    // Matters only where close_range is not available and CloseFrom goes through the descriptors
    // one by one.
    int maxFd = 1024;
};

bool LookUpUser(uint32_t uid, Prepared& prepared, std::string& error) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        error = "no such user " + std::to_string(uid);
        return false;
    }
    prepared.switchUser = true;
    prepared.uid = found->pw_uid;
    prepared.gid = found->pw_gid;
    int count = 32;
    for (int attempt = 0; attempt < 8; ++attempt) {
        prepared.groups.resize(static_cast<size_t>(count));
        int wanted = count;
        // A negative return means the array was too small, with the number needed left in
        // `wanted`. A user with 40 groups fails at 32 and is retried with max(40, 64) = 64 places.
        if (getgrouplist(found->pw_name, found->pw_gid, prepared.groups.data(), &wanted) >= 0) {
            // Cut to the true count, because the child passes the vector's size to setgroups.
            prepared.groups.resize(static_cast<size_t>(wanted));
            return true;
        }
        count = std::max(wanted, count * 2);
    }
    error = "cannot read the groups of user " + std::to_string(uid);
    return false;
}

[[noreturn]] void ReportAndExit(int errorFd, Step step) {
    // errno is taken before write can change it. The record is far below the size up to which pipe
    // writes are atomic, so the parent sees all of it or nothing.
    ChildFailure failure{step, errno};
    ssize_t ignored = write(errorFd, &failure, sizeof failure);
    (void)ignored;
    // Not exit, which would run the service's exit handlers and flush its copied stdio buffers
    // from the child.
    _exit(127);
}

// Closes every descriptor from `first` on except `keep`.
void CloseFrom(int first, int keep, int maxFd) {
    // With `first` 3 and `keep` 7 this closes 3 to 6 and the next call 8 upwards. With `keep` 3
    // the lower range is empty, which close_range would reject, so it is skipped.
    bool done = keep <= first || close_range(first, keep - 1, 0) == 0;
    if (done && close_range(keep + 1, ~0u, 0) == 0)
        return;
    // Kernels before close_range: one by one up to the descriptor limit.
    for (int fd = first; fd < maxFd; ++fd)
        if (fd != keep)
            close(fd);
}

[[noreturn]] void RunChild(const Prepared& p, const char* program, int input, int output, int errorFd) {
    // Signals as a fresh process has them: the service blocks and ignores some.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    // Handlers go back to the default before the mask is cleared; the other way round, a signal
    // arriving in between would run the service's handler in the child. The calls for SIGKILL and
    // SIGSTOP fail, which does no harm.
    for (int number = 1; number < NSIG; ++number)
        sigaction(number, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    // Out of the way of 0 to 2 first, then into place; the copies in place are inherited.
    int in = fcntl(input, F_DUPFD_CLOEXEC, 3);
    // Were `output` itself descriptor 0, dup2(in, 0) would overwrite it before it had been copied
    // to 1 and 2.
    int out = fcntl(output, F_DUPFD_CLOEXEC, 3);
    int report = fcntl(errorFd, F_DUPFD_CLOEXEC, 3);
    if (report < 0)
        _exit(127);
    // A session of its own: no controlling terminal (nothing to push input into), and a
    // process group of its own that a kill of the group ends.
    if (setsid() < 0)
        ReportAndExit(report, kSession);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0)
        ReportAndExit(report, kDescriptors);
    CloseFrom(3, report, p.maxFd); // the report pipe itself closes at execv

    if (p.switchUser) {
        // Groups, then group, then user: after setuid the process no longer has the privilege for
        // the other two.
        if (setgroups(p.groups.size(), p.groups.data()) != 0)
            ReportAndExit(report, kGroups);
        if (setgid(p.gid) != 0)
            ReportAndExit(report, kGroup);
        if (setuid(p.uid) != 0)
            ReportAndExit(report, kUser);
    }
    // Comes after the switch of user, so the folder must be accessible to that user, not just to
    // the service.
    if (!p.workdir.empty() && chdir(p.workdir.c_str()) != 0)
        ReportAndExit(report, kFolder);
    execve(program, p.argv.data(), p.envp.data());
    ReportAndExit(report, kExec);
}

void Append(CChildProcess::State& state, const char* data, size_t size) {
    {
        std::lock_guard<std::mutex> lock(state.lock);
        if (state.abandoned || state.output.size() >= state.cap)
            return;
        // With a cap of 10 and 8 bytes held, 5 new ones leave 2 kept and 3 dropped. Later calls
        // return early, without a wake, until TakeOutput has emptied the buffer.
        state.output.append(data, std::min(size, state.cap - state.output.size()));
    }
    state.news.Wake();
}

// Reads what the pipe holds, a bounded amount per call so that a chatty child cannot
// keep the watcher from its other duties; closes the pipe at its end.
void ReadOutput(CChildProcess::State& state, CFileDescriptor& pipe) {
    char buffer[16384];
    // At most 16 reads of 16 KiB, 256 KiB in all; whatever is left makes the next poll return at
    // once.
    for (int round = 0; round < 16 && pipe.IsOpen(); ++round) {
        ssize_t got = read(pipe.Get(), buffer, sizeof buffer);
        if (got > 0) {
            Append(state, buffer, static_cast<size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            // EAGAIN means empty for now, so the pipe stays open. At its end it has to be closed,
            // or poll would report the hang-up again and again.
            if (got == 0 || errno != EAGAIN)
                pipe.Reset();
            return;
        }
    }
}

// Each round polls, reads output, looks for a kill request, checks the deadline and tries to reap.
// It does all of that whichever descriptor woke it, so a needless wake costs only one round.
void Watch(std::shared_ptr<CChildProcess::State> state, pid_t pid, CFileDescriptor pidfd,
           CFileDescriptor output, std::optional<Clock::time_point> deadline) {
    bool killed = false;
    bool timedOut = false;
    int status = 0;
    bool reaped = false;
    while (!reaped) {
        std::vector<pollfd> fds{{state->control.ReadFd(), POLLIN, 0}};
        if (output.IsOpen())
            fds.push_back({output.Get(), POLLIN, 0});
        if (pidfd.IsOpen())
            fds.push_back({pidfd.Get(), POLLIN, 0});
        int timeout = pidfd.IsOpen() ? -1 : kReapPollMs;
        // Once the kill is sent the deadline no longer shortens the wait; a passed one would give
        // timeout 0 and a busy loop until the child is reaped.
        if (deadline && !killed) {
            // Rounded up: 0.4 ms left becomes 1, where rounding down would give 0 and spin until
            // the deadline.
            long long left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            int leftMs = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
            // A negative timeout means no limit and gives way to the deadline; otherwise the
            // shorter wait counts, such as 100 against 5000.
            timeout = timeout < 0 ? leftMs : std::min(timeout, leftMs);
        }
        // Should poll itself keep failing, this pause stops the loop from spinning.
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            std::this_thread::sleep_for(std::chrono::milliseconds(kReapPollMs));
        ReadOutput(*state, output);

        // Drained before the flag is read. In the reverse order a Kill landing between the two
        // would lose its wake-up.
        state->control.Drain();
        bool killNow = false;
        {
            std::lock_guard<std::mutex> lock(state->lock);
            killNow = state->killRequested;
        }
        if (!killed && deadline && Clock::now() >= *deadline)
            killNow = timedOut = true;
        if (killNow && !killed) {
            kill(-pid, SIGKILL); // the whole group: helpers the program started go too
            killed = true;
        }
        pid_t done = waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for; without this case the loop would
        // never end.
        reaped = done == pid || (done < 0 && errno == ECHILD);
    }
    // What the child wrote last; a descendant that keeps the pipe open is not waited for.
    ReadOutput(*state, output);

    CChildProcess::Result result;
    result.exited = WIFEXITED(status);
    // A program that calls exit(3) gives exited and 3; one ended by SIGKILL gives not exited and
    // 9.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.timedOut = timedOut;
    {
        std::lock_guard<std::mutex> lock(state->lock);
        state->result = result;
    }
    // The result is stored before either signal goes out, so a woken owner finds it in Finished.
    state->ended.notify_all();
    state->news.Wake();
}

int OpenProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    // Without a process descriptor Watch falls back to looking every kReapPollMs.
    return -1;
#endif
}

} // namespace

std::unique_ptr<CChildProcess> CChildProcess::Start(const Spec& spec, std::string& error) {
    Prepared prepared;
    prepared.arguments = spec.arguments.empty() ? std::vector<std::string>{spec.program} : spec.arguments;
    for (std::string& argument : prepared.arguments)
        prepared.argv.push_back(argument.data());
    prepared.argv.push_back(nullptr);
    prepared.environment = spec.environment;
    for (std::string& variable : prepared.environment)
        prepared.envp.push_back(variable.data());
    prepared.envp.push_back(nullptr);
    prepared.workdir = spec.workdir;
    if (spec.user && !LookUpUser(*spec.user, prepared, error))
        return nullptr;
    rlimit limit{};
    // Capped at 1 << 20 to bound the closing loop; with no limit set, or none readable, the
    // default stays.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        prepared.maxFd = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));

    int ends[2];
    // Close-on-exec from the start, so a program started by another thread at this moment does not
    // inherit the ends.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return nullptr;
    }
    CFileDescriptor outputRead(ends[0]), outputWrite(ends[1]);
    if (pipe2(ends, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return nullptr;
    }
    CFileDescriptor reportRead(ends[0]), reportWrite(ends[1]);
    CFileDescriptor devNull(open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!devNull.IsOpen()) {
        error = std::string("cannot open /dev/null: ") + std::strerror(errno);
        return nullptr;
    }
    if (spec.discardOutput)
        outputRead.Reset();
    // Made before fork: an exception here leaves no child behind.
    auto state = std::make_shared<State>(spec.outputCap);

    pid_t pid = fork();
    if (pid < 0) {
        error = std::string("cannot fork: ") + std::strerror(errno);
        return nullptr;
    }
    if (pid == 0)
        RunChild(prepared, spec.program.c_str(), devNull.Get(),
                 spec.discardOutput ? devNull.Get() : outputWrite.Get(), reportWrite.Get());

    // The child makes its own session (a process group leader could not), before execve
    // and so before the report pipe below closes.
    outputWrite.Reset();
    // The parent's copy must go before the read below, which sees the end of the pipe only when no
    // writer is left.
    reportWrite.Reset();
    devNull.Reset();
    // The report pipe closes unread when execv succeeded.
    ChildFailure failure{};
    ssize_t got = 0;
    while ((got = read(reportRead.Get(), &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof failure)) {
        // No watcher exists yet, so the failed child is reaped here.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        error = "cannot start " + spec.program + ": " + kStepText[failure.step] + ": " +
                std::strerror(failure.error);
        return nullptr;
    }

    // ReadOutput relies on EAGAIN to stop. The flag belongs to the read end alone, so the child's
    // writes still block as usual.
    if (outputRead.IsOpen())
        fcntl(outputRead.Get(), F_SETFL, O_NONBLOCK);
    CFileDescriptor pidfd(OpenProcessDescriptor(pid));
    // The limit starts to run after the report pipe has been read, not at fork.
    std::optional<Clock::time_point> deadline;
    if (spec.timeLimit.count() > 0)
        deadline = Clock::now() + spec.timeLimit;
    try {
        std::thread(Watch, state, pid, std::move(pidfd), std::move(outputRead), deadline).detach();
    } catch (const std::exception& e) {
        // The child is running but nobody would reap it or enforce its limit, so it is ended and
        // collected here.
        kill(-pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        error = std::string("cannot watch the child: ") + e.what();
        return nullptr;
    }
    return std::unique_ptr<CChildProcess>(new CChildProcess(pid, std::move(state)));
}

CChildProcess::~CChildProcess() {
    std::lock_guard<std::mutex> lock(m_state->lock);
    // From now on Append discards everything, yet the watcher goes on emptying the pipe, so the
    // child does not stall on a full one.
    m_state->abandoned = true;
    m_state->output.clear();
}

int CChildProcess::WakeFd() const {
    return m_state->news.ReadFd();
}

std::string CChildProcess::TakeOutput() {
    // Drained before the output is taken: text that arrives in between leaves a fresh wake, at
    // worst one that finds nothing.
    m_state->news.Drain();
    std::lock_guard<std::mutex> lock(m_state->lock);
    std::string taken;
    taken.swap(m_state->output);
    return taken;
}

std::optional<CChildProcess::Result> CChildProcess::Finished() const {
    std::lock_guard<std::mutex> lock(m_state->lock);
    return m_state->result;
}

// Only leaves a request; the signal is sent by the watcher, which also does the reaping. Once the
// child has been reaped a call has no effect, so a reused process number is not hit.
void CChildProcess::Kill() {
    {
        std::lock_guard<std::mutex> lock(m_state->lock);
        m_state->killRequested = true;
    }
    m_state->control.Wake();
}

bool CChildProcess::Wait(std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(m_state->lock);
    // The predicate also covers a child that ended before the call; false means that the time ran
    // out first.
    return m_state->ended.wait_for(lock, limit, [this] { return m_state->result.has_value(); });
}

} // namespace platform
