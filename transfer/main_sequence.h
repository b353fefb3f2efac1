// The program entry: names from the command line, validation, and the
// per-file loop of header block, prompt and transfer.
#pragma once

#include <cstddef>

// Prints a bell, the message and a newline, and ends with EXIT_FATAL.
[[noreturn]] void FatalExit(const char* message);

// Fills TransferJob.files from the arguments, last first, adding ".QDK" to a
// name without a dot; returns only when every name exists.
void CollectFileNames(int argc, char** argv);

// Opens the link, sends TransferJob.files[index] (its header shown, so
// that TransferJob holds its category and add-in list) and closes the
// link; 1 when delivered.
int SendFile(size_t index);

// Exit codes: every file offered was sent or skipped, or the user stopped at
// a prompt; a fatal condition (FatalExit, a file that is not valid); a
// transfer that failed or was aborted, which also ends the loop.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_FATAL = 1;
constexpr int EXIT_TRANSFER_FAILED = 3;

// Returns the exit code: EXIT_DONE, EXIT_FATAL or EXIT_TRANSFER_FAILED.
int TransferMain(int argc, char** argv);
