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
#include <stdexcept>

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

[[noreturn]] void ExecChild(const std::vector<std::string>& args, const HakobuRunOptions& options, const Pipe& in,
                            const Pipe& out, const Pipe& err) {
    // A group of its own, so that a hung run is killed with whatever it started.
    ::setpgid(0, 0);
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

// Feeds stdin and drains stdout and stderr together, so that neither side
// blocks on a full pipe.
void Exchange(pid_t child, int inFd, int outFd, int errFd, const HakobuRunOptions& options, HakobuRun& run) {
    size_t written = 0;
    if (options.stdinBytes.empty() && !options.stdinHeldOpen) ::close(inFd), inFd = -1;
    const int heldFd = options.stdinHeldOpen ? inFd : -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    while (outFd >= 0 || errFd >= 0) {
        pollfd fds[3] = {{inFd, POLLOUT, 0}, {outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0 || ::poll(fds, 3, left) == 0) {
            ::kill(-child, SIGKILL);
            break;
        }
        if (inFd >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = ::write(inFd, options.stdinBytes.data() + written, options.stdinBytes.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if (n < 0 || written == options.stdinBytes.size()) {
                if (inFd != heldFd) ::close(inFd);
                inFd = -1;
            }
        }
        char buffer[4096];
        int* fdsOut[2] = {&outFd, &errFd};
        std::string* sinks[2] = {&run.out, &run.err};
        for (int i = 0; i < 2; ++i) {
            if (*fdsOut[i] < 0 || !(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(*fdsOut[i], buffer, sizeof buffer);
            if (n > 0) sinks[i]->append(buffer, static_cast<size_t>(n));
            else ::close(*fdsOut[i]), *fdsOut[i] = -1;
        }
    }
    for (int fd : {heldFd, inFd == heldFd ? -1 : inFd, outFd, errFd})
        if (fd >= 0) ::close(fd);
}

// The child's exit status. A killed child that is traced by another process
// (wine's server traces its processes) is reaped only once its tracer lets go:
// that wait is bounded, and a child still not reaped counts as killed.
int Reap(pid_t child) {
    constexpr auto REAP_WAIT = std::chrono::seconds(10);
    const auto deadline = std::chrono::steady_clock::now() + REAP_WAIT;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) return 128 + SIGKILL;
        ::usleep(1000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

HakobuRun RunHakobu(const std::vector<std::string>& args, const HakobuRunOptions& options) {
    const Pipe in = MakePipe(), out = MakePipe(), err = MakePipe();
    // A child that stops reading its stdin must not kill the test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) ExecChild(args, options, in, out, err);
    ::close(in.read);
    ::close(out.write);
    ::close(err.write);
    HakobuRun run;
    Exchange(child, in.write, out.read, err.read, options, run);
    run.exitCode = Reap(child);
    return run;
}
