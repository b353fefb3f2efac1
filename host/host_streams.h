// The standard streams as the host front uses them, by their POSIX numbers
// (STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO) on every host.
#pragma once

#include <cstddef>
#include <string>

#include <unistd.h>

// Makes the streams fit for a run: one that is closed is opened on the null
// device, so a closed stdin is an input that has ended and nothing else is
// taken for one.
void PrepareStandardStreams();

// Whether a stream is a terminal (on Windows: a console).
bool IsTerminal(int fd);
// Whether two streams are the same screen, pipe or file.
bool SameStream(int a, int b);
// The width of the terminal on fd, 80 when it says none.
size_t TerminalColumns(int fd);
// Writes all of bytes, going on after interrupted writes; false (errno
// set) when the stream took not all of them.
bool WriteAll(int fd, const std::string& bytes);
