// The host front's two outputs. stdout carries the program's console bytes
// exactly (as UTF-8 when asked); stderr carries the host's own messages,
// "hakobu: ..." each on a line of its own, even when the program's output on
// the same screen or file has stopped in the middle of a line.
#pragma once

#include <cstddef>
#include <string>

#include "host/console_encoding.h"

// Writes all of bytes to fd, going on after interrupted writes.
void WriteAll(int fd, const std::string& bytes);

// A message of the host's own on stderr, "hakobu: text" and a newline.
void HostMessage(const std::string& text);

class HostConsole {
public:
    explicit HostConsole(bool utf8);

    // The program's console bytes, to stdout.
    void Program(const char* bytes, size_t length);
    // Writes what the UTF-8 conversion still holds back.
    void Finish();
    // A host message, on a line of its own.
    void Message(const std::string& text);

private:
    bool utf8_;
    bool shared_;  // stdout and stderr are the same screen, pipe or file
    bool midLine_ = false;
    SjisStreamDecoder decoder_;
};
