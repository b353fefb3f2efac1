// Runs the built hakobu as a user would: arguments, bytes on stdin, a working
// directory and extra environment; returns what it printed and how it ended.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The test executables are built with the binary's path; this fallback only
// serves a support file compiled on its own.
#ifndef HAKOBU_BINARY
#define HAKOBU_BINARY "build/hakobu"
#endif

struct HakobuRun {
    std::string out;    // stdout bytes, exactly
    std::string err;    // stderr bytes
    int exitCode = -1;  // the exit status, or 128 + signal when killed
};

struct HakobuRunOptions {
    std::string stdinBytes;      // closed after these bytes
    bool stdinHeldOpen = false;  // stdin stays open after its bytes, silent, until the run ends
    bool stdinClosed = false;    // no stdin at all, as with <&-
    std::string workDir;         // empty: the test's own directory
    std::vector<std::pair<std::string, std::string>> env;  // set on top of the test's environment
    int timeoutSeconds = 120;                              // a hung run is killed and reported as 128 + SIGKILL
    std::string binary = HAKOBU_BINARY;                    // the built hakobu
};

HakobuRun RunHakobu(const std::vector<std::string>& args, const HakobuRunOptions& options = {});

// Shorthand for the common case: arguments, stdin bytes, working directory.
inline HakobuRun RunHakobu(const std::vector<std::string>& args, const std::string& stdinBytes,
                           const std::string& workDir = {}) {
    HakobuRunOptions options;
    options.stdinBytes = stdinBytes;
    options.workDir = workDir;
    return RunHakobu(args, options);
}

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return path_; }
    // Writes a file (bytes as given) under the directory, making parent folders.
    std::string Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;
    void MakeDir(const std::string& name) const;

private:
    std::string path_;
};
