// A program run in the background for the real-time tests: its stdout is
// read line by line, its stderr kept in a file, and it is killed (with its
// process group) at the end if it is still running, however the test ends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_processes.h"

class BackgroundProcess {
public:
    BackgroundProcess(const std::string& binary, const std::vector<std::string>& args, const std::string& workDir,
                      const std::string& errFile)
        : errFile_(errFile) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            PrepareChildProcess(parent);
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = ::open("/dev/null", O_RDONLY);
            ::dup2(in, STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            if (::chdir(workDir.c_str()) != 0) ::_exit(126);
            std::vector<char*> argv{const_cast<char*>(binary.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (pid_ > 0) group_ = std::make_unique<ChildGroup>(pid_);
        ::close(out[1]);
        out_ = out[0];
    }
    ~BackgroundProcess() {
        group_.reset();
        if (out_ >= 0) ::close(out_);
    }

    // The next line on stdout without its line feed; "" after timeoutMs.
    std::string ReadLine(int timeoutMs) {
        std::string line;
        char c = 0;
        pollfd fd{out_, POLLIN, 0};
        while (::poll(&fd, 1, timeoutMs) > 0 && ::read(out_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    // Reads stdout lines until one holds text; false at the end of stdout (the
    // process gone) or when timeoutMs have passed.
    bool WaitForLine(const std::string& text, int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string line;
        char c = 0;
        pollfd fd{out_, POLLIN, 0};
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0 || ::read(out_, &c, 1) != 1) {
                return false;
            }
            if (c != '\n') {
                line += c;
            } else if (line.find(text) != std::string::npos) {
                return true;
            } else {
                line.clear();
            }
        }
    }
    // Reads stdout until the byte c; false after timeoutMs.
    bool WaitFor(char c, int timeoutMs) {
        char got = 0;
        pollfd fd{out_, POLLIN, 0};
        while (::poll(&fd, 1, timeoutMs) > 0 && ::read(out_, &got, 1) == 1)
            if (got == c) return true;
        return false;
    }
    pid_t Pid() const { return pid_; }
    void Signal(int signal) const { ::kill(pid_, signal); }
    // The exit status (128 + N after signal N), or -1 when still running after timeoutMs.
    int Wait(int timeoutMs) {
        const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        pollfd fd{process, POLLIN, 0};
        const bool ended = ::poll(&fd, 1, timeoutMs) > 0;
        ::close(process);
        int status = 0;
        if (!ended || ::wait4(pid_, &status, 0, &usage_) != pid_) return -1;
        group_->Reaped();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string Err() const {
        std::ifstream file(errFile_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // The processor time it used, once Wait has seen it end.
    double CpuSeconds() const {
        const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        return seconds(usage_.ru_utime) + seconds(usage_.ru_stime);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::unique_ptr<ChildGroup> group_;
    rusage usage_{};
    std::string errFile_;
};
