// Every process a test starts is ended on every way out of the test. Each
// child leads a process group of its own and is killed by the kernel when
// the test process dies, however it dies (a time-out's SIGKILL included);
// while it runs, its group is listed, and a test process that ends by a
// fatal signal or exit() first kills every group still listed. Destructors
// (a failed assertion, an exception) end their own children as before.
#pragma once

#include <sys/types.h>

// In the child, between fork and exec: a group of its own, and SIGKILL once
// the process that forked it (parent) is gone.
void PrepareChildProcess(pid_t parent);
// In the test process: a group to kill on the way out, and one that has
// ended (or was killed) and is no longer to be.
void ListChildGroup(pid_t group);
void UnlistChildGroup(pid_t group);
// SIGKILL to a group and its leader reaped; unlisted.
void KillChildGroup(pid_t group);

// A child's group from fork on: listed, and killed when the guard goes
// unless the child has been reaped by then.
class ChildGroup {
public:
    explicit ChildGroup(pid_t leader) : leader_(leader) { ListChildGroup(leader); }
    ~ChildGroup() {
        if (reaped_) UnlistChildGroup(leader_);
        else KillChildGroup(leader_);
    }
    ChildGroup(const ChildGroup&) = delete;
    ChildGroup& operator=(const ChildGroup&) = delete;

    void Reaped() { reaped_ = true; }

private:
    pid_t leader_;
    bool reaped_ = false;
};
