#include "tests/support/child_processes.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

constexpr size_t MAX_GROUPS = 64;
// Slots a signal handler reads: 0 is free.
std::atomic<pid_t> groups[MAX_GROUPS];

// The signals whose default action ends the test process.
constexpr int FATAL_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGABRT, SIGBUS,  SIGFPE,
                                 SIGSEGV, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};

void KillListed() {
    for (std::atomic<pid_t>& slot : groups) {
        const pid_t group = slot.exchange(0);
        if (group > 0) ::kill(-group, SIGKILL);
    }
}

void OnFatalSignal(int signal) {
    KillListed();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void InstallOnce() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = OnFatalSignal;
        ::sigemptyset(&action.sa_mask);
        for (const int signal : FATAL_SIGNALS) {
            struct sigaction before {};
            // A signal the test process ignores, or handles itself, stays so.
            if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_DFL)
                ::sigaction(signal, &action, nullptr);
        }
        std::atexit(KillListed);
        return true;
    }();
    (void)installed;
}

}  // namespace

void PrepareChildProcess(pid_t parent) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the request above.
    if (::getppid() != parent) ::_exit(126);
}

void ListChildGroup(pid_t group) {
    InstallOnce();
    // As the child does: a kill that comes first finds the group.
    ::setpgid(group, group);
    for (std::atomic<pid_t>& slot : groups) {
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, group)) return;
    }
}

void UnlistChildGroup(pid_t group) {
    for (std::atomic<pid_t>& slot : groups) {
        pid_t listed = group;
        if (slot.compare_exchange_strong(listed, 0)) return;
    }
}

void KillChildGroup(pid_t group) {
    UnlistChildGroup(group);
    ::kill(-group, SIGKILL);
    ::waitpid(group, nullptr, 0);
}
