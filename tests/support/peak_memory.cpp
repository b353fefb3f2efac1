/*
 * Spawns the built program, waits for it and turns the peak the kernel accounted to that child
 * into MiB. The wait both reaps the child and fills in its usage.
 */
#include "tests/support/peak_memory.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr double KIB_PER_MIB = 1024;

}  // namespace

double PeakMib(const std::vector<std::string>& args, const ScratchDir& dir, int expected) {
    const std::string binary = std::string(HAKOBU_BINARY_DIR) + "/hakobu";
    // These pointers borrow from binary and args, which outlive the spawn.
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The folder changes before the program is executed, so a relative binary path would be looked
    // up from there.
    posix_spawn_file_actions_addchdir_np(&actions, dir.Path().c_str());
    pid_t pid = -1;
    const bool spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) return -1;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    // Death by a signal is reported too, and the peak is still returned.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expected)
        std::fprintf(stderr, "hakobu did not end with %d\n", expected);
    // Linux gives ru_maxrss in KiB: 51200 becomes 50.
    return static_cast<double>(usage.ru_maxrss) / KIB_PER_MIB;
}
