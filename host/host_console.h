// The host front's two outputs. stdout carries the program's console bytes
// exactly (as UTF-8 when asked); stderr carries the host's own messages,
// "hakobu: ..." each on a line of its own, even when the program's output on
// the same screen or file has stopped in the middle of a line, and the
// status line of a transfer. When both go to one terminal, the status line
// sits on the row below the program's cursor and is taken away before the
// program writes again, so the screen shows the program's bytes unchanged.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "host/console_encoding.h"
#include "host/host_streams.h"

// The cells text takes on a terminal (a character beyond ASCII as two), and
// text cut to fit in cells.
size_t CellsOf(const std::string& text);
std::string FitCells(const std::string& text, size_t cells);

// A message of the host's own on stderr, "hakobu: text" and a newline.
void HostMessage(const std::string& text);
// What the message says of a file (or stream) that could not be written
// all, for the reason error (an errno): "cannot write WHAT: ...; it is
// incomplete".
std::string IncompleteWrite(const std::string& what, int error);

class HostConsole {
public:
    explicit HostConsole(bool utf8);

    // The program's console bytes, to stdout.
    void Program(const char* bytes, size_t length);
    // Why the first write to stdout that failed did (an errno), or 0.
    int StdoutError() const { return stdoutError_; }
    // Writes what the UTF-8 conversion still holds back.
    void Finish();
    // A host message, on a line of its own.
    void Message(const std::string& text);
    // Draws the status line (stderr must be a terminal), replacing the last.
    void ShowStatus(const std::string& text);
    void ClearStatus();
    // The cells a status line may take on stderr's terminal.
    size_t StatusWidth() const;

private:
    // Where the program's cursor is on its row (stdout and stderr sharing
    // one terminal), or nothing when it waits to wrap at the row's end.
    std::optional<size_t> CursorColumn(size_t width) const;
    std::string BackToProgram() const;
    bool StaysOnRow(const char* bytes, size_t length) const;
    void ToStdout(const std::string& bytes);
    // Erases the status line, keeping it to be drawn again.
    void HideStatus();
    void DrawStatus();

    bool utf8_;
    bool shared_;          // stdout and stderr are the same screen, pipe or file
    bool sharedTerminal_;  // ... and that is a terminal
    bool midLine_ = false;
    // Cells of the program's current line so far: a Shift-JIS byte takes
    // one cell, so a double-byte character takes two.
    size_t column_ = 0;
    bool statusShown_ = false;
    bool statusWanted_ = false;  // shown since ShowStatus, until ClearStatus
    std::string status_;
    size_t statusColumn_ = 0;
    SjisStreamDecoder decoder_;
    int stdoutError_ = 0;
};
