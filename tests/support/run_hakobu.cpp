#include "tests/support/run_hakobu.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "tests/support/child_processes.h"

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
};

Pipe MakePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    return {fds[0], fds[1]};
}

[[noreturn]] void ExecChild(const std::vector<std::string>& args, const HakobuRunOptions& options, pid_t parent,
                            const Pipe& in, const Pipe& out, const Pipe& err) {
    // A group of its own, so that a hung run is killed with whatever it started.
    PrepareChildProcess(parent);
    if (options.stdinClosed) ::close(STDIN_FILENO);
    else ::dup2(in.read, STDIN_FILENO);
    ::dup2(out.write, STDOUT_FILENO);
    ::dup2(err.write, STDERR_FILENO);
    if (!options.workDir.empty() && ::chdir(options.workDir.c_str()) != 0) ::_exit(126);
    for (const auto& [name, value] : options.env) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(options.binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// The child's exit status once it has ended, without waiting.
std::optional<int> Ended(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) != child) return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The child's exit status once it has ended by the deadline.
std::optional<int> EndedBy(pid_t child, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (const auto status = Ended(child)) return status;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        ::usleep(1000);
    }
}

class Exchange {
public:
    Exchange(int inFd, int outFd, int errFd, const HakobuRunOptions& options)
        : options_(options), inFd_(inFd), heldFd_(options.stdinHeldOpen ? inFd : -1), outFds_{outFd, errFd} {
        if (options.stdinBytes.empty() && !options.stdinHeldOpen) CloseInput();
    }
    ~Exchange() {
        for (int fd : {heldFd_, inFd_ == heldFd_ ? -1 : inFd_, outFds_[0], outFds_[1]})
            if (fd >= 0) ::close(fd);
    }

    // Feeds stdin and drains stdout and stderr together, so that neither
    // side blocks on a full pipe, until the child has ended and its output
    // is read (what it started may hold the pipes open long after: wine's
    // services do), or until the time-out, when the child's group is killed.
    int Run(pid_t child, HakobuRun& run) {
        constexpr int LOOK_MS = 20;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options_.timeoutSeconds);
        while (outFds_[0] >= 0 || outFds_[1] >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            if (const auto status = Ended(child)) {
                while (Step(0, run)) continue;
                return *status;
            }
            Step(static_cast<int>(std::min<long>(left.count(), LOOK_MS)), run);
        }
        // Its output has ended (or the time is up): it ends by the deadline,
        // or it is killed. One traced by another process (wine's server
        // traces its processes) is reaped only once its tracer lets go: that
        // wait is bounded, and a child still not reaped counts as killed.
        if (const auto status = EndedBy(child, deadline)) return *status;
        ::kill(-child, SIGKILL);
        constexpr auto REAP_WAIT = std::chrono::seconds(10);
        return EndedBy(child, std::chrono::steady_clock::now() + REAP_WAIT).value_or(128 + SIGKILL);
    }

private:
    // One poll and what it allows; false when nothing was ready.
    bool Step(int timeoutMs, HakobuRun& run) {
        pollfd fds[3] = {{inFd_, POLLOUT, 0}, {outFds_[0], POLLIN, 0}, {outFds_[1], POLLIN, 0}};
        if (::poll(fds, 3, timeoutMs) <= 0) return false;
        if (inFd_ >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) Feed();
        bool read = false;
        std::string* sinks[2] = {&run.out, &run.err};
        for (int i = 0; i < 2; ++i) {
            if (outFds_[i] < 0 || !(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = ::read(outFds_[i], buffer, sizeof buffer);
            if (n > 0) sinks[i]->append(buffer, static_cast<size_t>(n)), read = true;
            else ::close(outFds_[i]), outFds_[i] = -1;
        }
        return read;
    }
    void Feed() {
        const std::string& bytes = options_.stdinBytes;
        const ssize_t n = ::write(inFd_, bytes.data() + written_, bytes.size() - written_);
        if (n > 0) written_ += static_cast<size_t>(n);
        if (n < 0 || written_ == bytes.size()) CloseInput();
    }
    void CloseInput() {
        if (inFd_ != heldFd_) ::close(inFd_);
        inFd_ = -1;
    }
    const HakobuRunOptions& options_;
    int inFd_;
    const int heldFd_;
    int outFds_[2];
    size_t written_ = 0;
};

}  // namespace

HakobuRun RunHakobu(const std::vector<std::string>& args, const HakobuRunOptions& options) {
    const Pipe in = MakePipe(), out = MakePipe(), err = MakePipe();
    // A child that stops reading its stdin must not kill the test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) ExecChild(args, options, parent, in, out, err);
    ChildGroup group(child);
    ::close(in.read);
    ::close(out.write);
    ::close(err.write);
    HakobuRun run;
    run.exitCode = Exchange(in.write, out.read, err.read, options).Run(child, run);
    group.Reaped();
    return run;
}
